// The set matcher's inside: CRegDfa, one lazily built DFA over a group of
// compiled programs (a shard of a CRegSetMatcher), and the records its files
// share. Only the set matcher's own files include it (RegSet.cpp,
// RegSetSubset.cpp and RegDfa*.cpp); everyone else uses RegSet.h.
//
// Entry points: CRegDfa::regsetmatch and regsetmatchbatch. Cost per subject:
// one table look-up per byte once the states it passes are cached; each state
// or transition not yet cached costs one epsilon closure, linear in the
// shard's NFA.
//
// Where each job lives:
// - RegSet.cpp: the set (cutting a list into shards) and building one shard
//   (CRegDfa's constructor);
// - RegDfaBuild.h, RegDfaTrie.cpp: the trie of the programs' beginnings into
//   which a shard's NFA grows;
// - RegDfaProgram.cpp: translating one node program into NFA states;
// - RegDfaLayout.cpp: the finished NFA laid out as byte code (SNfaCode);
// - RegDfaChain.cpp: a shard that is one chain, walked bit-parallel;
// - RegDfaByteSets.cpp: the byte sets of consume states and the byte classes;
// - RegDfaStep.cpp: the epsilon closure, the step from one DFA state to the
//   next, and what the start states do;
// - RegDfaCache.cpp: the state cache;
// - RegDfaUncached.cpp: finishing a subject without the cache;
// - RegDfaWalk.cpp: the walk of one subject;
// - RegDfaBatch.cpp: the walk of several subjects in lock step.
//
// Invariants every one of them relies on:
// - The NFA is read straight from the node programs: a node is a state (a
//   literal of n bytes is n states; a node met both along a program's simple
//   beginning and through a link back into it may be two states, one in the
//   trie and a copy), OP_ALT chains are choices, the repeats loop over their
//   item, OP_LOOPBACK, OP_EMPTY and the group nodes are epsilon moves, OP_END
//   is acceptance; one match state stands for every OP_END. A program written
//   by regcomp has no epsilon cycle (every loop body consumes a byte), but the
//   closure keeps a visited mark anyway, so a damaged program cannot hang it.
// - A DFA state is (flags, sorted set of NFA states reached by the last byte).
//   The program start states are added to every closure: the search is
//   unanchored, a match may begin at every position.
// - Assertions are resolved during the closure, when the next byte (or the
//   end of the subject) is known: ^ needs FLAG_AT_START, $ the end, \< a word
//   byte next and no word byte before, \> no word byte next (the end counts as
//   a non-word byte). The byte before is kept in FLAG_PREV_WORD.
// - The NUL byte is a class of its own and stands for the end of the subject,
//   as it does for regexec; so a subject ends at its first NUL.
// - Reaching OP_END in any closure means some start position and some path
//   reach OP_END: the answer is true at once.
// - A state offset (index * classes, into m_transitions) names a state only
//   until the cache is emptied; m_nCacheEpoch counts the times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "RegBudgets.h"
#include "RegRequired.h"

struct SRegDfaBuild;

// Sets bit n of a bitmap.
inline void regsetbit(std::uint64_t* pBits, unsigned n) { pBits[n >> 6] |= std::uint64_t{1} << (n & 63); }

// Marks of the epsilon closures, indexed by NFA state: the visited mark of
// the walk and the target mark of a step (each equal to its generation while
// set), and a bitmap of targets that is all zero between steps. Sized for the
// largest NFA that uses it. The shards of one set take turns (one runs at a
// time), so they share one scratch instead of holding one each.
struct SRegDfaScratch {
  std::vector<std::uint32_t> visited;
  std::vector<std::uint64_t> targetBits;
  std::vector<std::uint32_t> targetMark;
  std::uint32_t nTargetGeneration = 0;
  std::uint32_t nGeneration = 0;
};

// The work of finding a shard's distances to a match: the reversed edges,
// the queue and the distances. The build keeps one for all shards (memory
// freed and taken again per shard would leave holes among what the shards
// keep); a walk without the cache uses one of its own.
struct SRegMinToMatchWork {
  std::vector<std::uint32_t> firstEdge;
  std::vector<std::uint32_t> edges;
  std::vector<std::uint32_t> fill;
  std::vector<std::uint32_t> ring;
  std::vector<std::int32_t> dist;
};

// One lazily built DFA over a group of programs (a shard of a set). Used
// through CRegSetMatcher.
class CRegDfa {
 public:
  // Built from node programs (pointer and size each); they must stay valid
  // only during construction. pScratch: marks shared with DFAs that never
  // run at the same time, grown as needed (it must outlive this DFA); null:
  // the DFA keeps its own.
  // pBuild: the memory of the build, shared with DFAs built one after the
  // other (it must outlive the construction); null: a build of its own.
  CRegDfa(const std::vector<const unsigned char*>& programBytes, const std::vector<int>& programSizes,
          std::size_t nCacheLimit, SRegDfaScratch* pScratch = nullptr, SRegDfaBuild* pBuild = nullptr);
  CRegDfa(const CRegDfa&) = delete;
  CRegDfa& operator=(const CRegDfa&) = delete;

  // True when some program matches somewhere in the subject. The subject ends
  // at nLength or at its first NUL byte, whichever comes first.
  bool regsetmatch(const char* pSubject, std::size_t nLength);
  // Decides nCount subjects at once: pResults[i] becomes what
  // regsetmatch(ppSubjects[i], pLengths[i]) answers. Up to REG_SET_LANES
  // subjects are walked in lock step while all of them pass cached states,
  // so that their table look-ups overlap; a subject that needs more (a new
  // state, its end, a decision) is taken on by the one-subject walk from
  // where it stands.
  // std::bad_alloc may leave it; m_nBatchFailure is then the index of the
  // subject whose walk memory ran out for, and the other answers are not
  // all given. The cache stays sound (see reginternstate).
  void regsetmatchbatch(const char* const* ppSubjects, const std::size_t* pLengths, std::size_t nCount,
                        bool* pResults);
  std::size_t m_nBatchFailure = 0;
  // Set when every subject regsetmatchbatch is given is followed by a NUL
  // byte (the byte at ppSubjects[i][pLengths[i]] may be read and is 0): the
  // walk then meets each subject's end as the NUL's marker and needs no
  // bound per lane.
  bool m_bNulAfter = false;
  // Bytes of the NFA's code (the number of its states' marks).
  std::size_t regnfabytes() const { return m_code.size(); }
  // Whether the shard is one chain, walked bit-parallel (RegDfaChain.cpp).
  bool regischain() const { return m_pChain != nullptr; }
  // Bytes this DFA holds now: its NFA, classes and state cache.
  std::size_t regmemorybytes() const;
  // Bounds the state cache's contents (set once the whole list is known).
  void regsetcachelimit(std::size_t nCacheLimit) { m_nCacheLimit = nCacheLimit; }
  // The bytes every match in this shard needs one of (RegRequired.h): a
  // subject that holds none of them cannot match here. Off when the shard
  // has no few such bytes; found once, when the shard is built.
  CRegRequiredBytes m_required;
  // The fewest bytes any match in this shard consumes (assertions taken as
  // passable): a subject shorter than this cannot match here. Found once,
  // when the shard is built; SIZE_MAX-like when nothing can match.
  std::size_t m_nMinMatchBytes = 0;

  // Counters, for tests and measurements; written once per cache clear or
  // per line finished without the cache, never in the per-byte loop.
  std::size_t m_nCacheClears = 0;    // times the state cache was emptied
  std::size_t m_nUncachedLines = 0;  // lines finished without the cache
  std::size_t m_nCacheRetries = 0;   // walks without the cache handed back to it

  // The NFA's states.
  enum : std::uint8_t { NFA_MATCH, NFA_DEAD, NFA_CONSUME, NFA_SPLIT, NFA_ASSERT };
  // A state while the NFA is built (SRegDfaBuild).
  struct SNfaState {
    std::uint8_t nKind = NFA_DEAD;
    std::uint8_t nAssert = 0;  // opcode of the assertion for NFA_ASSERT
    std::int32_t nA = 0;       // next state; split: first successor index
    std::int32_t nB = 0;       // consume: byte-set index; split: end index
  };
 private:
  // The built NFA is byte code (RegDfaLayout.cpp): every state one
  // instruction, and a state's number is its offset in m_code, in every set,
  // mark and table. Laid out in chains, so that most states are one byte: a
  // first byte below CODE_SHORT_SETS is a consume state on that byte set
  // whose next state is the instruction right after it. The others:
  //   CODE_CONSUME set32             consume, the next state follows
  //   CODE_CONSUME_JUMP set32 next   consume, the next state elsewhere
  //   CODE_MATCH, CODE_DEAD          no operand (a match or dead state may
  //                                  stand in several places: they are alike)
  //   CODE_ASSERT opcode next        an assertion
  //   CODE_SPLIT n target * n        a split
  //   CODE_SPLIT_ON n target * n     a split with one more target, which follows
  // with n one byte, or 255 and n in 4 bytes; set32 and such counts are 4
  // bytes in the machine's order, and a state named in an operand (next,
  // target) is its offset in m_nOffsetBytes bytes: 2 when the code is below
  // 64 KiB (most shards), else 4. Invariant: every shard's code stays far
  // below 2^31 bytes (REG_SET_SHARD_NFA_STATES program bytes, a few code
  // bytes per program byte at most), and it ends in 3 bytes of padding, so
  // that an operand is read as 4 bytes and cut to its width.
  static constexpr std::uint8_t CODE_SHORT_SETS = 0xE0;
  enum : std::uint8_t {
    CODE_CONSUME = CODE_SHORT_SETS,
    CODE_CONSUME_JUMP,
    CODE_MATCH,
    CODE_DEAD,
    CODE_ASSERT,
    CODE_SPLIT,
    CODE_SPLIT_ON,
  };
  static constexpr std::size_t CODE_PADDING = 3;
  // One instruction, read.
  struct SNfaCode {
    std::uint8_t nKind = NFA_DEAD;  // NFA_*
    std::uint8_t nAssert = 0;       // NFA_ASSERT: the opcode
    std::int32_t nSet = 0;          // NFA_CONSUME: the byte set
    std::int32_t nNext = -1;        // consume, assert: the next state; split: the one that follows, or -1
    const unsigned char* pTargets = nullptr;  // NFA_SPLIT: the other targets, m_nOffsetBytes each
    std::uint32_t nTargets = 0;
    std::int32_t nEnd = 0;  // the offset after the instruction
  };
  static std::int32_t regread32(const unsigned char* p) {
    std::int32_t n;
    std::memcpy(&n, p, sizeof n);
    return n;
  }
  // A state named in an operand.
  std::int32_t regreadstate(const unsigned char* p) const {
    std::uint32_t n;
    std::memcpy(&n, p, sizeof n);
    return static_cast<std::int32_t>(m_nOffsetBytes == 2 ? (n & 0xFFFFu) : n);
  }
  // Target k of a split's other targets.
  std::int32_t regtarget(const SNfaCode& in, std::uint32_t k) const {
    return regreadstate(in.pTargets + static_cast<std::size_t>(k) * m_nOffsetBytes);
  }
  // The consume state at offset x, when it is one: its byte set and next
  // state. The closure's fast path: most states take the first test.
  bool regconsumeat(const unsigned char* pCode, std::int32_t x, std::int32_t& nSet, std::int32_t& nNext) const {
    const unsigned char* p = pCode + x;
    if (*p < CODE_SHORT_SETS) {
      nSet = *p;
      nNext = x + 1;
      return true;
    }
    if (*p == CODE_CONSUME) {
      nSet = regread32(p + 1);
      nNext = x + 5;
      return true;
    }
    if (*p == CODE_CONSUME_JUMP) {
      nSet = regread32(p + 1);
      nNext = regreadstate(p + 5);
      return true;
    }
    return false;
  }
  // Any instruction, read whole (RegDfaLayout.cpp).
  SNfaCode regdecode(std::int32_t x) const;
  // Calls onEdge(target, byte set) for every move out of the state at x, the
  // byte set -1 for a move that consumes nothing; returns the decoded
  // instruction.
  template <typename FEdge>
  SNfaCode regforedges(std::int32_t x, FEdge onEdge) const {
    const SNfaCode in = regdecode(x);
    switch (in.nKind) {
      case NFA_CONSUME: onEdge(in.nNext, in.nSet); break;
      case NFA_ASSERT: onEdge(in.nNext, -1); break;
      case NFA_SPLIT:
        if (in.nNext >= 0) onEdge(in.nNext, -1);
        for (std::uint32_t k = 0; k < in.nTargets; ++k) onEdge(regtarget(in, k), -1);
        break;
      default: break;
    }
    return in;
  }
  // The end of the code: the offset past the last instruction.
  std::int32_t regcodeend() const { return static_cast<std::int32_t>(m_code.size() - CODE_PADDING); }

  // A DFA state's flags.
  static constexpr std::uint8_t FLAG_AT_START = 1;   // the position is the subject start
  static constexpr std::uint8_t FLAG_PREV_WORD = 2;  // the byte before is a word byte
  // Markers in the transition table beside state offsets (all negative).
  static constexpr std::int32_t TRANS_UNKNOWN = -1;  // not computed yet
  static constexpr std::int32_t TRANS_MATCH = -2;    // some program reaches OP_END
  static constexpr std::int32_t TRANS_NOMATCH = -3;  // the subject ends (or can no longer match)

  enum { STEP_MATCH, STEP_NOMATCH, STEP_STATE };
  struct SStepResult {
    int nKind;  // STEP_MATCH, STEP_NOMATCH or STEP_STATE (m_scratchSet, flags)
    std::uint8_t nFlags;
  };

  // Builds the shard (RegSet.cpp).
  void regbuild(SRegDfaBuild& build, const std::vector<const unsigned char*>& programBytes,
                const std::vector<int>& programSizes);
  // Numbers the byte classes from the build's byte sets (RegDfaByteSets.cpp).
  void regbuildclasses(const SRegDfaBuild& build);
  // Sizes the closure marks for this NFA and works out whether the start
  // states die past position 0 (RegDfaStep.cpp).
  void reganalysestarts();
  // A shard whose NFA is one chain of consume states from its one start
  // state to a match (one long expression of literals, sets and dots, as a
  // hostile list holds) is walked bit-parallel instead (RegDfaChain.cpp):
  // a bit per chain state, the bits of a class per class, a word per 64
  // states and byte at most, whatever the subject, where a DFA of such a
  // chain meets up to a new state of up to a chain's states a byte.
  struct SChainWalk {
    std::size_t nStates = 0;
    std::size_t nWords = 0;
    std::vector<std::uint64_t> classBits;  // nWords per class: bit i, chain state i takes the class
    std::vector<std::uint64_t> live;       // the walk's bits, nWords
  };
  std::unique_ptr<SChainWalk> m_pChain;
  // Makes m_pChain when the NFA is such a chain, long enough and within its
  // budget (REG_SET_CHAIN_MIN_STATES, REG_SET_CHAIN_BYTES).
  void regfindchain();
  // The answer of regsetmatch for a chain shard.
  bool regchainmatch(const unsigned char* p, std::size_t nLength);

  // Finds m_required on the finished NFA (RegSet.cpp), in the graph given
  // (filled anew; the build keeps one for all shards).
  void regfindrequired(SRegRequiredGraph& graph);
  void regclearcache();
  // The epsilon closure of the given states: calls consume(state) for every
  // consume state it meets and passes an assertion when holds(opcode). True
  // when it reaches a match state (it stops there).
  template <typename FHolds, typename FConsume>
  bool regepsilonwalk(const std::int32_t* pSet, std::size_t nSet, FHolds holds, FConsume consume);
  // Appends to m_scratchSet (unless marked there already) the states that
  // class nClass leads to from the epsilon closure of the given states, assertions resolved for a position
  // with these flags followed by nClass. True when the closure reaches OP_END.
  bool regclosure(const std::int32_t* pSet, std::size_t nSet, std::uint8_t nFlags, int nClass);
  // Empties m_scratchSet and starts a new round of m_targetMark.
  void regnexttargets();
  // Transition from a set of NFA states (the start states added), with the
  // given flags, on class nClass (m_nEndClass for the end of the subject).
  // Fills m_scratchSet without duplicates, sorted when bCanonical.
  SStepResult regstep(const std::int32_t* pSet, std::size_t nSet, std::uint8_t nFlags, int nClass,
                      bool bCanonical);
  // Looks the scratch set up among the cached states, adding it when absent.
  // Returns the state's offset in m_transitions, or -1 when the cache is full.
  std::int32_t reginternstate(std::uint8_t nFlags);
  // Makes sure the line-start state is cached; false when it does not fit.
  bool regstartstate();
  // The one-subject walk from position p in the cached state nState (an
  // offset in m_transitions), for a subject that began at pBegin.
  // nRetryBytes: how far a walk finished without the cache goes before it
  // tries the cache again (REG_SET_UNCACHED_RETRY_BYTES, doubled each try).
  bool regsetmatchfrom(const unsigned char* pBegin, const unsigned char* p, const unsigned char* pEnd,
                       std::int32_t nState, std::size_t nRetryBytes = REG_SET_UNCACHED_RETRY_BYTES);
  // Finishes a subject from position p without the cache.
  bool regmatchuncached(const unsigned char* p, const unsigned char* pEnd, std::vector<std::int32_t> set,
                        std::uint8_t nFlags, std::size_t nRetryBytes = REG_SET_UNCACHED_RETRY_BYTES);
  // Works out the distances to a match into work.dist (a distance per
  // code offset) and m_nStartMinToMatch; the caller keeps the distances as
  // m_minToMatch or not (RegDfaUncached.cpp).
  void regcomputemintomatch(SRegMinToMatchWork& work);
  // m_nStartMinToMatch alone, forward from the start states level by level
  // (a level is the states a match of that many bytes can stand in), stopping
  // at the first level that holds a match state: linear in the states it
  // reaches, each once (RegDfaUncached.cpp).
  void regcomputestartmin(SRegMinToMatchWork& work);
  // Drops from the set the states that cannot reach a match within nLeft
  // more bytes.
  void regprunefar(std::vector<std::int32_t>& set, std::size_t nLeft) const;
  std::size_t regcachebytes() const;

  std::size_t m_nCacheLimit;

  // Lays the build's NFA out as m_code, the start states as offsets
  // (RegDfaLayout.cpp).
  void reglayout(SRegDfaBuild& build, const std::vector<std::int32_t>& startStates);
  // One try of it with states named in nOffsetBytes bytes, into the build's
  // code; false when that is too few for the code's size.
  bool reglayoutwith(SRegDfaBuild& build, const std::vector<std::int32_t>& startStates, std::uint8_t nOffsetBytes);

  // NFA: its code (see SNfaCode) and the program start states (offsets).
  std::vector<unsigned char> m_code;
  std::uint8_t m_nOffsetBytes = 4;
  std::vector<std::int32_t> m_startStates;
  // Byte sets used by consume states, as masks over byte classes
  // (m_nClassWords words per set: a word per 64 classes).
  std::vector<std::uint64_t> m_classSetBits;
  std::size_t m_nClassWords = 4;
  bool m_bStartsNeedLineStart = false;  // starts die once past position 0

  // Byte classes: bytes that no set, literal or the word test tells apart.
  unsigned char m_classOf[256] = {};
  int m_nClasses = 0;
  int m_nEndClass = 0;  // the class of the NUL byte, also the end
  std::vector<std::uint8_t> m_classIsWord;

  // DFA cache. A state is a flag byte (FLAG_AT_START, FLAG_PREV_WORD) and the
  // sorted set of NFA states reached by the last consumed byte; the program
  // start states are implicit in every state. Its transitions row (m_nClasses
  // entries, at offset = index * m_nClasses) holds the next state's offset,
  // TRANS_UNKNOWN, TRANS_MATCH or TRANS_NOMATCH.
  std::vector<std::int32_t> m_transitions;
  std::vector<std::int32_t> m_setPool;
  std::vector<std::int32_t> m_stateSetBegin;  // per state, into m_setPool
  std::vector<std::int32_t> m_stateSetSize;
  std::vector<std::uint8_t> m_stateFlags;
  std::vector<std::int32_t> m_hashSlots;  // state index + 1, 0 = empty
  std::int32_t m_nInitialState = -1;      // offset of the line-start state
  // Counts the times the cache was emptied: a state offset taken before a
  // change of it names nothing any more.
  std::uint64_t m_nCacheEpoch = 0;

  // What the start states lead to, per (flags, class): 0 not known yet, 1
  // known, 2 they reach OP_END; and the states they lead to, per pair where
  // they begin in one pool and how many (8 bytes a pair: a large list has
  // thousands of shards, each with four pairs per class).
  std::vector<std::uint8_t> m_startKnown;
  std::vector<std::uint32_t> m_startTargetAt;
  std::vector<std::int32_t> m_startTargetPool;
  std::size_t m_nStartTargetBytes = 0;  // counted in the cache's bytes

  // Per NFA state, the fewest bytes any path from it consumes before it
  // reaches a match state (assertions taken as passable; INT32_MAX when none
  // does), and the least of these over the start states. A lower bound: a
  // state whose bound exceeds the bytes left in the subject cannot lead to a
  // match. Made by the first subject finished without the cache; empty
  // until then.
  std::vector<std::int32_t> m_minToMatch;
  std::int32_t m_nStartMinToMatch = 0;

  // Scratch space of regstep.
  std::vector<std::int32_t> m_scratchSet;
  std::vector<std::int32_t> m_stack;
  // The closure marks: this DFA's own, or the set's shared ones.
  std::unique_ptr<SRegDfaScratch> m_pOwnScratch;
  SRegDfaScratch& m_scratch;
  std::vector<std::uint32_t>& m_visited = m_scratch.visited;
  std::vector<std::uint64_t>& m_targetBits = m_scratch.targetBits;  // all zero between steps
  std::vector<std::uint32_t>& m_targetMark = m_scratch.targetMark;  // == generation: in m_scratchSet
  std::uint32_t& m_nTargetGeneration = m_scratch.nTargetGeneration;
  std::uint32_t& m_nGeneration = m_scratch.nGeneration;
  std::size_t m_nTargetWords = 0;  // words of m_targetBits that cover this NFA
};
