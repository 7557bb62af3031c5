// Decides whether any expression of a list matches a line, with lazily built
// DFAs over the union of the expressions: one pass over the line per shard.
//
// Entry point: CRegSetMatcher::regsetmatch(subject, length), and
// regsetmatchbatch for several subjects whose walks overlap (same answers,
// same bounds). Cost: O(length)
// per shard and line once the DFA states it passes are cached; a state that
// is not yet cached costs one epsilon closure over its shard's NFA (linear in
// its size). A list is split into shards only when it is large (see
// REG_SET_SHARD_NFA_STATES and REG_SET_SPLIT_NFA_STATES in RegBudgets.h), so
// ordinary lists are decided in one pass.
// Memory: the NFA (about 20 bytes per state, no more states than the bytes of
// the programs regcomp writes; a damaged program that links back into its
// beginning may take up to twice that) plus state caches whose contents stay under the
// limit given at construction, or one sized from the list (see RegBudgets.h;
// the vectors that hold them may have grown to twice that).
//
// The answer is exactly "some program's regexec answers true on the subject":
// for programs written by regcomp the backtracking walk is exhaustive (loops
// always consume input, the repeat look-ahead only prunes counts that cannot
// succeed, and the corruption errors never arise), so it answers true exactly
// when some start position and some path through the program reach OP_END.
// That is a question about a regular language with four one-byte assertions
// (^ at position 0, $ at the end, \< and \>), which a DFA that remembers
// "at the start" and "previous byte was a word byte" answers. A list split
// into shards matches when one of its shards does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "RegBudgets.h"

class CRegProgram;
struct SRegDfaBuild;

// Passed as a cache limit: size the caches from the list (RegBudgets.h).
inline constexpr std::size_t REG_SET_CACHE_AUTO = 0;
// Subjects walked in lock step by regsetmatchbatch. One walk waits on each
// table look-up before the next (a load's latency per byte); four walks keep
// four look-ups in flight and still fit the registers of x86-64 and AArch64.
inline constexpr int REG_SET_LANES = 4;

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
  std::size_t regnfastates() const { return m_nfa.size(); }

  // Counters, for tests and measurements; written once per cache clear or
  // per line finished without the cache, never in the per-byte loop.
  std::size_t m_nCacheClears = 0;    // times the state cache was emptied
  std::size_t m_nUncachedLines = 0;  // lines finished without the cache

 private:
  enum : std::uint8_t { NFA_MATCH, NFA_DEAD, NFA_CONSUME, NFA_SPLIT, NFA_ASSERT };
  struct SNfaState {
    std::uint8_t nKind = NFA_DEAD;
    std::uint8_t nAssert = 0;  // opcode of the assertion for NFA_ASSERT
    std::int32_t nA = 0;       // next state; split: first successor index
    std::int32_t nB = 0;       // consume: byte-set index; split: end index
  };
  struct SStepResult {
    int nKind;  // STEP_MATCH, STEP_NOMATCH or STEP_STATE (m_scratchSet, flags)
    std::uint8_t nFlags;
  };

  friend struct SRegDfaBuild;
  void regbuild(SRegDfaBuild& build, const std::vector<const unsigned char*>& programBytes,
                const std::vector<int>& programSizes);
  void regaddprogram(SRegDfaBuild& build, const unsigned char* pProgram, int nSize);
  void regaddtrie(SRegDfaBuild& build, std::int32_t nNode, std::int32_t nStart);
  void regclosetrie(SRegDfaBuild& build);
  int regbyteset(SRegDfaBuild& build, const std::uint64_t* pBits);
  void regbuildclasses(const SRegDfaBuild& build);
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
  bool regsetmatchfrom(const unsigned char* pBegin, const unsigned char* p, const unsigned char* pEnd,
                       std::int32_t nState);
  // Finishes a subject from position p without the cache.
  bool regmatchuncached(const unsigned char* p, const unsigned char* pEnd, std::vector<std::int32_t> set,
                        std::uint8_t nFlags);
  // Works out m_minToMatch and m_nStartMinToMatch (once, on first need).
  void regcomputemintomatch();
  // Drops from the set the states that cannot reach a match within nLeft
  // more bytes.
  void regprunefar(std::vector<std::int32_t>& set, std::size_t nLeft) const;
  std::size_t regcachebytes() const;

  std::size_t m_nCacheLimit;

  // NFA: states, split successor lists, the program start states.
  std::vector<SNfaState> m_nfa;
  std::vector<std::int32_t> m_splitTargets;
  std::vector<std::int32_t> m_startStates;
  // Byte sets used by consume states, as masks over byte classes (4 words
  // per set).
  std::vector<std::uint64_t> m_classSetBits;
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
  // known, 2 they reach OP_END; and the states they lead to.
  std::vector<std::uint8_t> m_startKnown;
  std::vector<std::vector<std::int32_t>> m_startTargets;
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

// One compiled program as the set matcher takes it: its node bytes (size
// bytes, REG_MAGIC first) and whether it matches only at the subject start.
// A size below 1 is a program that matches nothing.
struct SRegSetProgram {
  const unsigned char* pProgram = nullptr;
  int nSize = 0;
  bool bAnchored = false;
};

class CRegSetMatcher {
 public:
  // Built from compiled programs (after the case-fold rewrite). Null pointers
  // and programs whose compile failed (no program bytes) are left out: they
  // match nothing. The matcher copies what it needs; the programs may go away.
  // nCacheLimit bounds the state caches of all shards together
  // (REG_SET_CACHE_AUTO: sized from the list); nShardStates bounds the NFA of
  // one shard (tests pass small values to split small lists).
  explicit CRegSetMatcher(const std::vector<const CRegProgram*>& programList,
                          std::size_t nCacheLimit = REG_SET_CACHE_AUTO,
                          std::size_t nShardStates = REG_SET_SHARD_NFA_STATES);
  // The same from program bytes alone (a caller that keeps its programs in
  // one block instead of one record each); they must stay valid only during
  // construction.
  explicit CRegSetMatcher(const std::vector<SRegSetProgram>& programList,
                          std::size_t nCacheLimit = REG_SET_CACHE_AUTO,
                          std::size_t nShardStates = REG_SET_SHARD_NFA_STATES);
  CRegSetMatcher(const CRegSetMatcher&) = delete;
  CRegSetMatcher& operator=(const CRegSetMatcher&) = delete;
  ~CRegSetMatcher();

  // True when some program matches somewhere in the subject. The subject ends
  // at nLength or at its first NUL byte, whichever comes first.
  bool regsetmatch(const char* pSubject, std::size_t nLength);
  // Decides nCount subjects at once, each as regsetmatch would: pResults[i]
  // is the answer for the nLength = pLengths[i] bytes at ppSubjects[i]. The
  // subjects' walks overlap (CRegDfa::regsetmatchbatch); the answers are
  // those of asking one subject after the other.
  // std::bad_alloc may leave it (see regbatchfailure); the matcher then
  // still answers every later subject as before.
  void regsetmatchbatch(const char* const* ppSubjects, const std::size_t* pLengths, std::size_t nCount,
                        bool* pResults);
  // After std::bad_alloc left regsetmatchbatch: the index of the subject
  // memory ran out for. The answers of the others are not all given.
  std::size_t regbatchfailure() const { return m_nBatchFailure; }

  // Number of DFAs the programs are split into.
  std::size_t regshardcount() const { return m_shards.size(); }
  // Counters of all shards, for tests and measurements: times a state cache
  // was emptied, and lines (per shard) finished without the cache.
  std::size_t regcacheclears() const;
  std::size_t reguncachedlines() const;

 private:
  void regbuild(const std::vector<SRegSetProgram>& programList, std::size_t nCacheLimit, std::size_t nShardStates);

  // The closure marks all shards share (they run one at a time); declared
  // before the shards, so that it outlives them.
  std::unique_ptr<SRegDfaScratch> m_pScratch;
  // Anchored shards first: they end soonest.
  std::vector<std::unique_ptr<CRegDfa>> m_shards;
  // Scratch of regsetmatchbatch over several shards: the subjects that no
  // shard has matched yet, and their answers in the current shard.
  std::vector<const char*> m_batchSubjects;
  std::vector<std::size_t> m_batchLengths;
  std::vector<std::size_t> m_batchIndex;
  std::unique_ptr<bool[]> m_pBatchResults;
  std::size_t m_nBatchResults = 0;
  std::size_t m_nBatchFailure = 0;
};
