// The pattern stage: decides whether a line matches any entry of the pattern
// list (MuffraLinesRE.txt). Entry point: CPatternStage::MatchesPatternList.
// The patterns are compiled once per run when the stage is constructed, one
// at a time, each program handed to the set matcher's builder, which holds
// the programs of a shard only until the shard is built; each line then
// costs one pass of the set matcher over it (one per shard for a large
// list). What is kept of an entry is where its text stands (8 bytes); for
// diagnostics, and when memory ran out for the set matcher, the entries are
// compiled again from their texts on demand: the stage names the entries
// that match a line, asking sets of entries first and single entries only
// inside the sets that match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ListFiles.h"
#include "Platform.h"
#include "RegStrategy.h"

class CRegListCompiler;
class CRegPattern;
class CRegSetMatcher;

class CPatternStage {
 public:
  // Builds the stage from the converted entries of the pattern list. Memory
  // that runs out for one entry leaves that entry matching nothing; the
  // others apply.
  explicit CPatternStage(const std::vector<std::string>& patternList);
  // Builds the stage from a pattern list file's bytes exactly as read: split
  // as SplitLines splits them, each entry's code page converted as
  // ConvertEntryCodePage does, in place. The buffer is taken over and the
  // entries stay views into it (FileBytes): loading costs the file's bytes
  // once, 8 bytes per pattern and the set matcher (LIST_LOAD_PEAK_FACTOR). Memory
  // that runs out for one entry leaves that entry matching nothing; the
  // others apply. Throws nothing.
  explicit CPatternStage(CListFileBytes&& file) noexcept;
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
  std::size_t PatternCount() const { return m_records.size(); }
  // Bounds the bytes of the set matchers that diagnostics build over runs of
  // the list (by default REG_RUN_SETS_FACTOR times the list's own set
  // matcher); tests give small bounds to see runs given back and built again.
  void SetRunSetBudget(std::size_t nBytes) {
    m_nRunSetBudget = nBytes;
    m_bRunSetBudgetGiven = true;
  }
  // The list index of the entry expression nPattern was built from.
  // Throws std::out_of_range past the last pattern.
  std::size_t EntryOfPattern(std::size_t nPattern) const;
  // Entries of the list, empty ones included.
  std::size_t EntryCount() const { return m_nEntries; }
  // The bytes the stage was built from by the file constructor, with 0xFC
  // converted (empty for a stage built from a vector of entries).
  const platform::CRawBytes& FileBytes() const { return m_fileBytes; }
  // The expression built for entry nEntry; null for an empty entry and for
  // one that memory ran out for. It is made on first use and kept until
  // memory runs out for another one (all kept ones are then given back):
  // use it before the next question to the stage.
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
    std::size_t nOwnSetBytes = 0;  // counted in m_nRunSetBytes
    bool bInTurn = false;          // memory ran out for its set: asked in turn
    std::size_t nLastUse = 0;      // the question that visited it last
    std::vector<std::unique_ptr<SRun>> parts;
  };
  // Gives back the run's parts and their sets, and its own set (built again
  // on its next visit).
  void DropParts(SRun& run);
  void DropRun(SRun& run);
  // Gives back every run below this one that the current question did not
  // visit.
  void DropUnvisited(SRun& run);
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

  // One built expression: where its text stands in m_fileBytes or m_texts
  // (no NUL after it in a file's bytes) and whether memory ran out while it
  // was compiled (it then matches nothing, in the set and alone). Its program
  // is not kept: compiling is deterministic, so compiling the text again
  // gives the program the set matcher was built from. 8 bytes, kept small:
  // a list of short patterns has millions of them: the text's offset (40
  // bits; an entry past them is taken as one memory ran out for), its length
  // (23 bits, capped: only an entry far too long to be compiled reaches
  // that, REG_MAX_PATTERN_BYTES, and it stays too long) and the flag.
  struct SPatternRecord {
    std::uint64_t nPlace = 0;
    static constexpr unsigned LENGTH_BITS = 23;
    static constexpr std::uint64_t MOST_LENGTH = (std::uint64_t{1} << LENGTH_BITS) - 1;
    static constexpr std::uint64_t MOST_OFFSET = (std::uint64_t{1} << (63 - LENGTH_BITS)) - 1;
    std::size_t Offset() const { return static_cast<std::size_t>(nPlace >> (LENGTH_BITS + 1)); }
    std::size_t Length() const { return static_cast<std::size_t>((nPlace >> 1) & MOST_LENGTH); }
    bool Dead() const { return (nPlace & 1) != 0; }
  };
  static_assert(sizeof(SPatternRecord) == 8);
  // Every step of the build (ahead of the set matcher) for the entry text
  // at pText: records it, compiles it through `compiler` into a copy in
  // `scratch` (an entry in a file has no NUL after it), and hands its
  // program to the set matcher's builder. An empty entry only counts.
  // Throws nothing.
  void AddEntry(const char* pText, std::size_t nText, CRegListCompiler& compiler, std::string& scratch) noexcept;
  // Room for the records of nPatterns expressions and the numbers of
  // nEmpty empty entries (false when memory ran out: the stage then holds
  // no pattern).
  bool ReserveRecords(std::size_t nPatterns, std::size_t nEmpty) noexcept;
  // The text of pattern nPattern (see SPatternRecord).
  const char* TextOf(const SPatternRecord& record) const;
  // The set matcher over the patterns [nFirst, nEnd), compiled again from
  // their texts. std::bad_alloc may leave it.
  std::unique_ptr<CRegSetMatcher> BuildRunSet(std::size_t nFirst, std::size_t nEnd);

  // The bytes of the list file the stage was built from (see FileBytes), or
  // the texts of the entries given as strings, each ended by a NUL.
  platform::CRawBytes m_fileBytes;
  std::string m_texts;
  std::size_t m_nEntries = 0;
  std::vector<SPatternRecord> m_records;
  // The list indexes of the empty entries, ascending (they have no pattern):
  // entry e is pattern e - (empty entries before e).
  std::vector<std::size_t> m_emptyEntries;
  // The expression objects asked so far, by pattern, made on first use. An
  // expression keeps no state from one line to the next that changes an
  // answer, so building it once answers as building it anew for every line
  // would.
  std::unordered_map<std::size_t, std::unique_ptr<CRegPattern>> m_patterns;
  // The compiler of the run sets and its copy of one entry, made on first use.
  std::unique_ptr<CRegListCompiler> m_pCompiler;
  std::string m_compileScratch;
  // Decides the lines: the same expressions as DFAs that decide a line in
  // one pass each, answering exactly as asking m_patterns in turn; or, when
  // memory ran out while building them, m_patterns asked in turn.
  CRegListEngine m_engine;
  // The runs for diagnostics, built on first use.
  std::unique_ptr<SRun> m_pRoot;
  // Bytes of the sets of the runs below the root, and their bound
  // (REG_RUN_SETS_FACTOR, unless a test gave one).
  std::size_t m_nRunSetBytes = 0;
  std::size_t m_nRunSetBudget = 0;
  bool m_bRunSetBudgetGiven = false;
  std::size_t m_nQuestions = 0;
};
