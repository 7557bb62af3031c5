// Decides whether any expression of a list matches a line, in one pass over
// the line, with a lazily built DFA over the union of all the expressions.
//
// Entry point: CRegSetMatcher::regsetmatch(subject, length). Cost: O(length)
// per line once the DFA states it passes are cached; a state that is not yet
// cached costs one epsilon closure over the list's NFA (linear in its size).
// Memory: the NFA (about 16 bytes per state, at most REG_SET_MAX_NFA_STATES
// states) plus a state cache whose contents stay under the limit given at
// construction (REG_SET_CACHE_BYTES by default; the vectors that hold them
// may have grown to twice that).
//
// The answer is exactly "some program's regexec answers true on the subject":
// for programs written by regcomp the backtracking walk is exhaustive (loops
// always consume input, the repeat look-ahead only prunes counts that cannot
// succeed, and the corruption errors never arise), so it answers true exactly
// when some start position and some path through the program reach OP_END.
// That is a question about a regular language with four one-byte assertions
// (^ at position 0, $ at the end, \< and \>), which a DFA that remembers
// "at the start" and "previous byte was a word byte" answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CRegProgram;

// Default bound on the bytes that the DFA state cache may hold.
inline constexpr std::size_t REG_SET_CACHE_BYTES = 2u << 20;
// Largest NFA (in states, about 16 bytes each) that the matcher takes on; a
// list whose programs need more is declined (regusable() false), and its
// caller asks each expression in turn instead.
inline constexpr std::size_t REG_SET_MAX_NFA_STATES = std::size_t{1} << 17;
// A line that fills the cache more often than this is finished without
// caching new states (a plain NFA simulation, still linear in the line).
inline constexpr int REG_SET_MAX_CLEARS_PER_LINE = 3;
// So is a line that has met more new states than this, on more than every
// second byte: caching gains nothing there.
inline constexpr std::size_t REG_SET_THRASH_STATES = 256;

class CRegSetMatcher {
 public:
  // Built from compiled programs (after the case-fold rewrite). Null pointers
  // and programs whose compile failed (no program bytes) are left out: they
  // match nothing. The matcher copies what it needs; the programs may go away.
  explicit CRegSetMatcher(const std::vector<const CRegProgram*>& programList,
                          std::size_t nCacheLimit = REG_SET_CACHE_BYTES);
  // Built from pattern texts: every non-empty entry is rewritten for case and
  // compiled as CRegProgram(entry) does; empty entries are skipped.
  explicit CRegSetMatcher(const std::vector<std::string>& patternList,
                          std::size_t nCacheLimit = REG_SET_CACHE_BYTES);
  CRegSetMatcher(const CRegSetMatcher&) = delete;
  CRegSetMatcher& operator=(const CRegSetMatcher&) = delete;

  // False when the list was too large to take on (see REG_SET_MAX_NFA_STATES);
  // such a matcher holds nothing and answers false.
  bool regusable() const { return m_bUsable; }

  // True when some program matches somewhere in the subject. The subject ends
  // at nLength or at its first NUL byte, whichever comes first.
  bool regsetmatch(const char* pSubject, std::size_t nLength);

  // Number of programs taken into the set.
  int regprogramcount() const { return m_nPrograms; }

  // Counters, for tests and measurements.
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

  void regbuild(const std::vector<const unsigned char*>& programBytes, const std::vector<int>& programSizes);
  void regaddprogram(const unsigned char* pProgram, int nSize);
  int regnewstate(std::uint8_t nKind);
  int regbyteset(const std::uint64_t* pBits);
  void regbuildclasses();
  void regclearcache();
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
  // Finishes a subject from position p without the cache.
  bool regmatchuncached(const unsigned char* p, const unsigned char* pEnd, std::vector<std::int32_t> set,
                        std::uint8_t nFlags);
  std::size_t regcachebytes() const;

  int m_nPrograms = 0;
  bool m_bUsable = true;
  std::size_t m_nCacheLimit;

  // NFA: states, split successor lists, the program start states.
  std::vector<SNfaState> m_nfa;
  std::vector<std::int32_t> m_splitTargets;
  std::vector<std::int32_t> m_startStates;
  // Byte sets used by consume states: 256-bit masks over byte values, and
  // then masks over byte classes (4 words per set, in both arrays).
  std::vector<std::uint64_t> m_byteSetBits;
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

  // What the start states lead to, per (flags, class): 0 not known yet, 1
  // known, 2 they reach OP_END; and the states they lead to.
  std::vector<std::uint8_t> m_startKnown;
  std::vector<std::vector<std::int32_t>> m_startTargets;
  std::size_t m_nStartTargetBytes = 0;  // counted in the cache's bytes

  // Scratch space of regstep.
  std::vector<std::int32_t> m_scratchSet;
  std::vector<std::int32_t> m_stack;
  std::vector<std::uint32_t> m_visited;
  std::vector<std::uint64_t> m_targetBits;  // all zero between steps
  std::vector<std::uint32_t> m_targetMark;  // == generation: in m_scratchSet
  std::uint32_t m_nTargetGeneration = 0;
  std::uint32_t m_nGeneration = 0;
};
