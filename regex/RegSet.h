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
// Memory: the NFA (byte code, about a byte per state; no more states than
// the bytes of the programs regcomp writes; a damaged program that links back into its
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
//
// The DFA of one shard (CRegDfa) is the matcher's inside: RegDfa.h, which
// names the file of each of its jobs.
//
// A large list whose expressions all have literals also gets a literal
// prefilter (RegLiterals.h): a line that holds, for no expression, all of
// its literals is answered "no" before any shard is walked, and one that
// holds them for only a few expressions is decided by a DFA over those few
// (RegSetSubset.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "RegBudgets.h"

class CRegProgram;
class CRegDfa;
class CRegLiteralFilter;
class CRegSubsetRuns;
struct SRegDfaBuild;
struct SRegDfaScratch;

// Passed as a cache limit: size the caches from the list (RegBudgets.h).
inline constexpr std::size_t REG_SET_CACHE_AUTO = 0;
// Subjects walked in lock step by regsetmatchbatch. One walk waits on each
// table look-up before the next (a load's latency per byte); four walks keep
// four look-ups in flight and still fit the registers of x86-64 and AArch64.
inline constexpr int REG_SET_LANES = 4;

// One compiled program as the set matcher takes it: its node bytes (size
// bytes, REG_MAGIC first) and whether it matches only at the subject start.
// A size below 1 is a program that matches nothing.
struct SRegSetProgram {
  const unsigned char* pProgram = nullptr;
  int nSize = 0;
  bool bAnchored = false;
};

class CRegSetBuilder;

class CRegSetMatcher {
 public:
  // Built from compiled programs (after the case-fold rewrite). Null pointers
  // and programs whose compile failed (no program bytes) are left out: they
  // match nothing. The matcher copies what it needs; the programs may go away.
  // nCacheLimit bounds the state caches of all shards together
  // (REG_SET_CACHE_AUTO: sized from the list); nShardStates bounds the NFA of
  // one shard (tests pass small values to split small lists);
  // nPrefilterMinPatterns is the smallest list that gets the literal
  // prefilter (RegLiterals.h; tests pass 0 to give it to any list whose
  // expressions all have literals, asked of every line, and a line with few
  // candidates decided by their own DFA however short it is).
  explicit CRegSetMatcher(const std::vector<const CRegProgram*>& programList,
                          std::size_t nCacheLimit = REG_SET_CACHE_AUTO,
                          std::size_t nShardStates = REG_SET_SHARD_NFA_STATES,
                          std::size_t nPrefilterMinPatterns = REG_SET_PREFILTER_MIN_PATTERNS);
  // The same from program bytes alone (a caller that keeps its programs in
  // one block instead of one record each); they must stay valid only during
  // construction.
  explicit CRegSetMatcher(const std::vector<SRegSetProgram>& programList,
                          std::size_t nCacheLimit = REG_SET_CACHE_AUTO,
                          std::size_t nShardStates = REG_SET_SHARD_NFA_STATES,
                          std::size_t nPrefilterMinPatterns = REG_SET_PREFILTER_MIN_PATTERNS);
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
  // Tells the matcher whether every subject regsetmatchbatch is given is
  // followed by a NUL byte that may be read (as a NUL-terminated line is);
  // the shards' walks then meet each end as the NUL's marker. Off at first.
  void regsetnulafter(bool bNulAfter);
  // After std::bad_alloc left regsetmatchbatch: the index of the subject
  // memory ran out for. The answers of the others are not all given.
  std::size_t regbatchfailure() const { return m_nBatchFailure; }

  // Number of DFAs the programs are split into.
  std::size_t regshardcount() const { return m_shards.size(); }
  // Counters of all shards, for tests and measurements: times a state cache
  // was emptied, and lines (per shard) finished without the cache.
  std::size_t regcacheclears() const;
  std::size_t reguncachedlines() const;
  std::size_t regcacheretries() const;  // walks without the cache that went back to it
  std::size_t regchainshards() const;   // shards of one chain, walked bit-parallel
  // Shards that have a required-byte test, and the times (per shard and
  // subject) a subject skipped a shard for lacking its bytes.
  std::size_t regrequiredshards() const;
  std::size_t regskippedlines() const { return m_nSkippedLines; }
  // Expressions under the literal prefilter (0: the list has none), and the
  // subjects it answered without a walk.
  std::size_t regprefilterpatterns() const;
  std::size_t regprefilterskips() const { return m_nPrefilterSkips; }
  // Subjects decided by a DFA over the few expressions whose literals they
  // hold (RegSetSubset.h), and the DFAs built for them.
  std::size_t regsubsetruns() const;
  std::size_t regsubsetbuilds() const;
  // The largest shard's NFA code in bytes (whether its states are named in
  // 2 bytes or 4).
  std::size_t reglargestcodebytes() const;
  // Bytes the set holds now: every shard's NFA and state cache, and the
  // literal prefilter.
  std::size_t regmemorybytes() const;

 private:
  friend class CRegSetBuilder;
  CRegSetMatcher() = default;

  // The closure marks all shards share (they run one at a time); declared
  // before the shards, so that it outlives them.
  std::unique_ptr<SRegDfaScratch> m_pScratch;
  // Anchored shards first: they end soonest.
  std::vector<std::unique_ptr<CRegDfa>> m_shards;
  // The literal prefilter; null when the list has none.
  std::unique_ptr<CRegLiteralFilter> m_pPrefilter;
  // The runs over the few expressions a subject holds the literals of; null
  // when the list has no prefilter or its programs were not kept.
  std::unique_ptr<CRegSubsetRuns> m_pSubsets;
  // Whether the prefilter lets the subject skip the list; when it does not
  // and the subject has few candidates, decides it by their own DFA
  // (bDecided true, the answer in bMatch).
  bool regprefilterdecides(const char* pSubject, std::size_t nLength, bool& bMatch);
  // The shards' part of regsetmatchbatch, on the subjects the prefilter let
  // through (or all of them).
  void regmatchshardsbatch(const char* const* ppSubjects, const std::size_t* pLengths, std::size_t nCount,
                           bool* pResults);
  // Subjects of a batch picked for a further walk: where they are, their
  // lengths, their indexes in the batch, and room for their answers. Grown to
  // the batch's size before anything is decided, so that memory running out
  // leaves no answer half given.
  struct SPicked {
    std::vector<const char*> subjects;
    std::vector<std::size_t> lengths;
    std::vector<std::size_t> index;
    std::unique_ptr<bool[]> pResults;
    std::size_t nResults = 0;
    void reserve(std::size_t nCount);
    void clear();
    void add(const char* pSubject, std::size_t nLength, std::size_t i);
  };
  // Scratch of regsetmatchbatch: the subjects the prefilter let through, and
  // over several shards, the subjects no shard has matched yet.
  SPicked m_pass;
  SPicked m_batch;
  std::size_t m_nPrefilterSkips = 0;
  std::size_t m_nBatchFailure = 0;
  std::size_t m_nSkippedLines = 0;
};

// Builds a set matcher from programs given one at a time, so that a caller
// need not hold all of a list's programs at once: the programs of a shard
// are copied in and held until their shard is built, then given back. At
// most about two shards' programs are held (the ^-anchored ones and the
// others of a large list, each below nShardStates bytes), plus the first
// REG_SET_SPLIT_NFA_STATES bytes until the list is known to pass them and
// the large programs that join the others' shards at the end (at most
// REG_SET_HOSTILE_SHARDS of them). The shards are those the vector
// constructor makes from the same programs in the same order: it is this
// builder.
class CRegSetBuilder {
 public:
  // nCacheLimit and nShardStates as for CRegSetMatcher.
  explicit CRegSetBuilder(std::size_t nCacheLimit = REG_SET_CACHE_AUTO,
                          std::size_t nShardStates = REG_SET_SHARD_NFA_STATES,
                          std::size_t nPrefilterMinPatterns = REG_SET_PREFILTER_MIN_PATTERNS);
  ~CRegSetBuilder();
  CRegSetBuilder(const CRegSetBuilder&) = delete;
  CRegSetBuilder& operator=(const CRegSetBuilder&) = delete;

  // Adds the next program of the list (nSize bytes from REG_MAGIC; a size
  // below 1 or a null pointer matches nothing and is left out). The bytes
  // are copied: they may go once this returns. std::bad_alloc may leave it;
  // the builder is then spent, and regfinish throws std::bad_alloc.
  void regadd(const unsigned char* pProgram, int nSize, bool bAnchored);
  // The set over every program added; the builder is spent.
  std::unique_ptr<CRegSetMatcher> regfinish();

 private:
  // Programs copied in and not yet built into a shard, in list order.
  struct SHeld {
    std::vector<unsigned char> bytes;
    std::vector<std::size_t> offsets;
    std::vector<int> sizes;
    std::vector<bool> anchored;
    std::size_t nBytes = 0;  // program bytes held (the shard's size)
    void clear();
    void add(const unsigned char* pProgram, int nSize, bool bAnchored);
  };
  // Builds a shard from `held` (emptied) into shards, with its size noted
  // for its cache share.
  std::unique_ptr<CRegDfa> regbuildshard(SHeld& held);
  // Adds a program to group nGroup (0: anchored, 1: others), building the
  // group's shard first when the program would pass nShardStates.
  void regaddtogroup(int nGroup, const unsigned char* pProgram, int nSize, bool bAnchored);
  // From the first phase to the second: the list has passed
  // REG_SET_SPLIT_NFA_STATES, so the programs held so far go to their groups.
  void regsplit();

  std::size_t m_nCacheLimit;
  std::size_t m_nShardStates;
  std::size_t m_nPrefilterMinPatterns;
  std::unique_ptr<CRegSetMatcher> m_pSet;
  std::unique_ptr<SRegDfaBuild> m_pBuild;
  std::size_t m_nTotal = 0;       // program bytes added
  bool m_bSplit = false;          // the anchored programs have shards of their own
  bool m_bAnyAnchored = false;    // the anchored group has a program
  std::size_t m_nHostileTried = 0;
  bool m_bSpent = false;
  SHeld m_early;                  // every program while the list is small
  SHeld m_groups[2];              // the open shard of each group
  SHeld m_joining;                // large programs without required bytes, for the end
  std::vector<std::unique_ptr<CRegDfa>> m_groupShards[2];
  std::vector<std::unique_ptr<CRegDfa>> m_hostileShards;
  std::vector<std::pair<CRegDfa*, std::size_t>> m_shardSizes;
  // The literal prefilter, fed every program added; kept at the end only
  // when the list gets one.
  std::unique_ptr<CRegLiteralFilter> m_pPrefilter;
};
