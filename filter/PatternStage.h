// The pattern stage: decides whether a line matches any entry of the pattern
// list (MuffraLinesRE.txt). Entry point: CPatternStage::MatchesPatternList.
// The patterns are compiled once per run when the stage is constructed, into
// one block of program bytes that the set matcher is built from; each line
// then costs one pass of the set matcher over it (one per shard for a large
// list). For diagnostics the stage also names the entries that match a line,
// asking sets of entries first and single entries only inside the sets that
// match; the expression objects those need are made on first use.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "RegStrategy.h"

class CRegPattern;
class CRegSetMatcher;
struct SRegSetProgram;

class CPatternStage {
 public:
  // Builds the stage from the converted entries of the pattern list. Memory
  // that runs out for one entry leaves that entry matching nothing; the
  // others apply.
  explicit CPatternStage(const std::vector<std::string>& patternList);
  ~CPatternStage();
  CPatternStage(const CPatternStage&) = delete;
  CPatternStage& operator=(const CPatternStage&) = delete;

  // True when the line matches at least one pattern of the list.
  // Invariant: pszLine is NUL-terminated at nLength and has no NUL inside.
  // std::bad_alloc may leave it (memory ran out for this line); the stage
  // then still answers every later line as before.
  bool MatchesPatternList(const char* pszLine, std::size_t nLength);
  // Decides nCount lines at once: pAnswers[i] becomes PATTERN_MATCH or
  // PATTERN_NO_MATCH as MatchesPatternList(ppszLines[i], pLengths[i])
  // answers (the same invariant on each line), or PATTERN_UNDECIDED for a
  // line that memory ran out for. The set matcher walks several lines
  // together. Throws nothing; the stage answers every later line as before.
  enum : unsigned char {
    PATTERN_NO_MATCH = REG_LIST_NO_MATCH,
    PATTERN_MATCH = REG_LIST_MATCH,
    PATTERN_UNDECIDED = REG_LIST_UNDECIDED
  };
  void MatchesPatternList(const char* const* ppszLines, const std::size_t* pLengths, std::size_t nCount,
                          unsigned char* pAnswers);

  // For diagnostics, entry by entry: the index in the list given at
  // construction of the first entry whose expression matches the line, or
  // NO_ENTRY. Answers as asking the expressions in list order.
  static constexpr std::size_t NO_ENTRY = static_cast<std::size_t>(-1);
  std::size_t FindFirstMatchingEntry(const char* pszLine);
  // The built expressions are numbered 0..PatternCount()-1 in list order
  // (empty entries have none). Every one that matches the line, ascending.
  void FindMatchingPatterns(const char* pszLine, std::vector<std::size_t>& patterns);
  std::size_t PatternCount() const { return m_patterns.size(); }
  // The list index of the entry expression nPattern was built from.
  std::size_t EntryOfPattern(std::size_t nPattern) const { return m_entryOfPattern.at(nPattern); }
  // The expression built for entry nEntry; null for an empty entry and for
  // one that memory ran out for.
  CRegPattern* PatternOfEntry(std::size_t nEntry);
  // True when lines are decided by the one-pass set matcher, so that the
  // order of the entries costs nothing (false only when memory ran out for it).
  bool UsesSetMatcher() const { return m_engine.regusesset(); }

 private:
  // A run of the built expressions, [nFirst, nEnd), and the set matcher over
  // it; its sub-runs are built on first use. The root is the whole list,
  // with the list engine's set matcher as its matcher.
  struct SRun {
    std::size_t nFirst = 0;
    std::size_t nEnd = 0;
    std::unique_ptr<CRegSetMatcher> pOwnSet;
    CRegSetMatcher* pSet = nullptr;
    std::vector<std::unique_ptr<SRun>> parts;
  };
  // Adds to `patterns`, ascending, the expressions of the run that match the
  // line; with bFirstOnly stops at the first. True when one matched.
  bool CollectMatches(SRun& run, const char* pszLine, std::size_t nLength, bool bFirstOnly,
                      std::vector<std::size_t>& patterns);
  bool PatternMatches(std::size_t nPattern, const char* pszLine);
  // The list's in-turn path for the engine: the expressions in list order.
  static bool AskInTurn(void* pStage, const char* pszLine, std::size_t nLength);
  void FindMatchingPatterns(const char* pszLine, std::vector<std::size_t>& patterns, bool bFirstOnly);
  // The expression object of pattern nPattern, made on first use; null when
  // memory ran out for it, now or while the stage was built.
  CRegPattern* PatternObject(std::size_t nPattern);
  // The programs of the patterns [nFirst, nEnd), as the set matcher takes them.
  std::vector<SRegSetProgram> ProgramsOf(std::size_t nFirst, std::size_t nEnd) const;

  // The text of every non-empty entry, in list order, each ended by a NUL:
  // pattern i's text starts at m_texts[m_textOffsets[i]].
  std::string m_texts;
  std::vector<std::size_t> m_textOffsets;
  // The compiled programs of all patterns back to back: pattern i's bytes are
  // [m_programOffsets[i], m_programOffsets[i + 1]) of m_programBytes, none
  // for a pattern that does not compile (it matches nothing); m_anchored[i]
  // is its program's anchor hint. Compiling is deterministic, so these are
  // the programs the expression objects below hold.
  std::vector<unsigned char> m_programBytes;
  std::vector<std::size_t> m_programOffsets;
  std::vector<unsigned char> m_anchored;
  // m_dead[i]: memory ran out while pattern i was compiled at construction;
  // it matches nothing, in the set and alone.
  std::vector<unsigned char> m_dead;
  // One expression object per non-empty entry, in list order, made on first
  // use (null until then, and when memory ran out for it). An expression
  // keeps no state from one line to the next that changes an answer, so
  // building it once answers as building it anew for every line would.
  std::vector<std::unique_ptr<CRegPattern>> m_patterns;
  // m_entryOfPattern[i]: the list index of the entry m_patterns[i] was built
  // from; m_patternOfEntry is the inverse (NO_ENTRY for empty entries).
  std::vector<std::size_t> m_entryOfPattern;
  std::vector<std::size_t> m_patternOfEntry;
  // Decides the lines: the same expressions as DFAs that decide a line in
  // one pass each, answering exactly as asking m_patterns in turn; or, when
  // memory ran out while building them, m_patterns asked in turn.
  CRegListEngine m_engine;
  // The runs for diagnostics, built on first use.
  std::unique_ptr<SRun> m_pRoot;
};
