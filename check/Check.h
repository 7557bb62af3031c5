// muffra-check, the filter's companion: reports what in the two list files
// may not do what their author meant, tells for each input line which entry
// suppressed it, and counts what every entry suppresses. The lists are loaded,
// converted and matched by the filter's own code (LoadLists, CExactList,
// CPatternStage), so every answer here is the filter's answer.
//
// Entry point: RunCheck. Cost: checking is O(list size) plus one compile and
// a few searches per pattern; --explain adds, per line, the filter's work plus
// one look-up when the exact list claims the line and a walk down the
// pattern stage's tree of set matchers to the first entry that matches when
// the pattern stage claims it; --stats asks
// every pattern on the lines the pattern stage claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Filter.h"
#include "ListFiles.h"
#include "PatternStage.h"
#include "Streams.h"

// What the command line asks for.
struct CCheckOptions {
  bool m_bExplain = false;   // --explain: the fate of every input line
  bool m_bStats = false;     // --stats: counts per entry after the input
  bool m_bHelp = false;      // --help
  bool m_bVersion = false;   // --version
  bool m_bWhere = false;     // --where: the lists the filter reads
  std::string m_strListsDir;  // --lists DIR; empty when not given
  bool m_bPresets = false;    // --presets: name the presets
  bool m_bInit = false;       // --init NAMES: write lists from presets
  std::string m_strInit;      // the NAMES of --init, comma-separated
  bool m_bForce = false;      // --force: --init may replace lists (keeping .bak copies)
  bool m_bSuggest = false;    // --suggest: propose patterns from a log
  std::size_t m_nTop = 0;     // --top N; 0 when not given
};

// Reads the arguments (program name excluded). False, with a one-line
// message in strError, on bad usage.
bool ParseCheckArguments(const std::vector<std::string>& args, CCheckOptions& options, std::string& strError);

// The help text of --help, line by line.
void WriteCheckHelp(platform::COutputStream& output);

// One line of report text, followed by the line end.
void WriteText(platform::COutputStream& output, const std::string& text);

// "1 line" / "2 lines": nValue and the noun that goes with it.
std::string Count(std::uint64_t nValue, const char* pszOne, const char* pszMany);

// One list file as the filter loads it, with where its entries stand.
struct CCheckedList {
  std::string m_strPath;                   // as shown in every report line
  bool m_bExists = false;                  // something is there by that name
  std::vector<std::string> m_entries;      // converted, as the filter uses them
  CListFileMap m_map;                      // the file's bytes, entry offsets
  std::vector<std::size_t> m_entryLines;   // 1-based file line of each entry
  std::vector<std::size_t> m_entryColumns; // 1-based byte column of each entry

  // "PATH:LINE" of entry nEntry, "PATH:LINE:COLUMN" when it does not begin
  // its line (entries that only a Ctrl-Z separates share one).
  std::string Location(std::size_t nEntry) const;
  // "line LINE", or "line LINE, column COLUMN" as for Location.
  std::string Position(std::size_t nEntry) const;
};

// Both lists of a folder, loaded and built for matching.
class CCheckedLists {
 public:
  // `directory` is empty (the current folder) or ends in a separator.
  explicit CCheckedLists(const std::string& directory);
  CCheckedLists(const CCheckedLists&) = delete;
  CCheckedLists& operator=(const CCheckedLists&) = delete;

  CCheckedList m_exact;
  CCheckedList m_patterns;
  std::unique_ptr<CExactList> m_pExactList;
  std::unique_ptr<CPatternStage> m_pPatternStage;
  // The first exact entry of each text under the exact stage's comparison
  // (keyed by the folded text): names the entry that claims a line, and
  // shows which entries repeat an earlier one.
  std::unordered_map<std::string, std::size_t> m_firstExactEntry;
};

// One report line of the check: "PATH:LINE: SEVERITY: MESSAGE" (no LINE for
// findings about a whole file).
struct CFinding {
  enum ESeverity { SEVERITY_ERROR, SEVERITY_WARNING, SEVERITY_NOTE };
  ESeverity m_eSeverity = SEVERITY_NOTE;
  std::string m_strText;
};

// Every finding about the lists, file by file and in file order. Probes the
// built expressions, hence not const.
std::vector<CFinding> CheckLists(CCheckedLists& lists);

// The fate of the lines of `input`: with bExplain one line out per line in,
// "kept: TEXT" or "PATH:LINE: TEXT" naming the entry that suppressed it; with
// bStats the counts once the input has ended.
void ExplainLines(CCheckedLists& lists, platform::CInputStream& input, platform::COutputStream& output,
                  bool bExplain, bool bStats);

// The whole program over given streams. `exeDirectory` is where the lists are
// looked for without --lists (and the presets from it). Usage errors go to
// strError (without the line end); what --suggest says besides its entries,
// and why --init or --presets failed, go to pErrors (nowhere when null).
// Returns the exit status: 0; 1 when the check finds an error (a pattern that
// does not compile, a list that exists but cannot be read, a --lists folder
// without any list, also in the check after --init) or --init or --presets
// could not be done; 2 on bad usage. (A failed read of the input or write of
// the output is the caller's to tell, with status 2.)
int RunCheck(const std::vector<std::string>& args, const std::string& exeDirectory, platform::CByteSource& input,
             platform::COutputStream& output, std::string& strError, platform::COutputStream* pErrors = nullptr);
