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
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CheckBudgets.h"
#include "Filter.h"
#include "ListFolders.h"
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
  bool m_bFor = false;        // --for: with --presets, those that fit the log on standard input
  bool m_bInit = false;       // --init NAMES: write lists from presets
  std::string m_strInit;      // the NAMES of --init, comma-separated
  bool m_bForce = false;      // --force: --init may replace lists (keeping .bak copies)
  bool m_bSystem = false;     // --system: --init writes the system folder
  bool m_bCopyHidden = false; // --copy-hidden: --init adds the lists its lists will hide
  bool m_bSuggest = false;    // --suggest: propose patterns from a log
  std::size_t m_nTop = 0;     // --top N; 0 when not given
  bool m_bAppend = false;     // --append: --suggest appends to the pattern list
};

// Reads the arguments (program name excluded). False, with a one-line
// message in strError, on bad usage.
bool ParseCheckArguments(const std::vector<std::string>& args, CCheckOptions& options, std::string& strError);

// The help text of --help, line by line.
void WriteCheckHelp(platform::COutputStream& output);

// One line of report text, followed by the line end.
void WriteText(platform::COutputStream& output, const std::string& text);

// For a list file `path` that is a link leading nowhere or looping (which
// the filter's folder search counts, as anything standing by the name):
// "a link whose target cannot be opened: REASON". Empty for anything else.
std::string BrokenLinkReason(const std::string& path);

// "1 line" / "2 lines": nValue and the noun that goes with it.
std::string Count(std::uint64_t nValue, const char* pszOne, const char* pszMany);

// One list file as the filter loads it, with where its entries stand.
struct CCheckedList {
  std::string m_strPath;                    // as shown in every report line
  bool m_bExists = false;                   // something is there by that name
  EListRead m_eRead = EListRead::UNREADABLE;  // how reading it went
  // The file's bytes as read, 0xFC converted (held by m_ownBytes for the
  // exact list, by the pattern stage for the patterns), and each entry's
  // text as a view into them, as the filter uses it.
  std::string_view m_fileBytes;
  platform::CRawBytes m_ownBytes;  // empty once the pattern stage took it over
  std::vector<std::string_view> m_entries;
  std::vector<std::size_t> m_entryLines;    // 1-based file line of each entry
  std::vector<std::size_t> m_entryColumns;  // 1-based byte column of each entry

  // Where entry nEntry's piece begins in m_fileBytes.
  std::size_t Offset(std::size_t nEntry) const {
    return static_cast<std::size_t>(m_entries.at(nEntry).data() - m_fileBytes.data());
  }
  // "PATH:LINE" of entry nEntry, "PATH:LINE:COLUMN" when it does not begin
  // its line (entries that only a Ctrl-Z separates share one).
  std::string Location(std::size_t nEntry) const;
  // "line LINE", or "line LINE, column COLUMN" as for Location.
  std::string Position(std::size_t nEntry) const;
};

// Both lists of a folder, loaded and built for matching within the filter's
// budget (LIST_LOAD_PEAK_FACTOR): the exact list's bytes as read and once
// more for its table, the pattern list's bytes once, shared with its stage.
// The entries' views stay valid as long as the object lives.
class CCheckedLists {
 public:
  // `directory` is empty (the current folder) or ends in a separator.
  // Memory that runs out for a list's bytes or its table leaves that list
  // empty, with m_eRead telling so. With bMatchLines the pattern stage is
  // built too (for --explain, --stats, --suggest).
  explicit CCheckedLists(const std::string& directory, bool bMatchLines = true);
  CCheckedLists(const CCheckedLists&) = delete;
  CCheckedLists& operator=(const CCheckedLists&) = delete;

  // The first exact entry whose text equals `text` under the exact stage's
  // comparison: names the entry that claims a line, and shows which entries
  // repeat an earlier one. NO_ENTRY when none does.
  static constexpr std::size_t NO_ENTRY = static_cast<std::size_t>(-1);
  std::size_t FirstExactEntry(std::string_view text) const;

  CCheckedList m_exact;
  CCheckedList m_patterns;
  std::unique_ptr<CExactList> m_pExactList;
  // Without bMatchLines, the stage of an empty list (the check itself asks
  // no line of it, and a list of large patterns may fill memory with
  // programs).
  std::unique_ptr<CPatternStage> m_pPatternStage;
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
// bStats the counts once the input has ended. Suppressed lines that the
// diagnostic detector or the miner's whole-log rules say a developer must
// read are named on `errors` once the input has ended, at most nExamples of
// each warning (a warning: the answers stay the filter's).
void ExplainLines(CCheckedLists& lists, platform::CInputStream& input, platform::COutputStream& output,
                  platform::COutputStream& errors, bool bExplain, bool bStats,
                  std::size_t nExamples = EXPLAIN_DIAGNOSTIC_EXAMPLES);

// The advice of --stats on the order of the patterns, for lines that the
// distinct sets of patterns in `matchSets` matched (each set ascending, with
// its count of lines): again and again the pattern that is the first match
// for most of the lines not yet claimed (the earliest of equals), then the
// patterns that claim nothing in list order. claimed[p] becomes the lines
// pattern p is the first match for in that order. Near-linear in the total
// size of the sets.
std::vector<std::size_t> GreedyPatternOrder(const std::map<std::vector<std::size_t>, std::uint64_t>& matchSets,
                                            std::size_t nPatterns, std::vector<std::uint64_t>& claimed);

// The check of both lists: one line per finding, then the summary; with
// `listsDirectory` (the --lists DIR given, else empty), a folder without any
// list is an error. Returns the exit status: 1 when an error was found, else 0.
int ReportCheck(CCheckedLists& lists, const std::string& listsDirectory, platform::COutputStream& output);

// The whole program over given streams. `places` are the folders searched
// for the lists (FindListFolder) without --lists; the presets are found from
// the one beside the program. Usage errors go to strError (without the line
// end); what --suggest says besides its entries, and why --init, --append or
// --presets failed, go to pErrors (nowhere when null). Returns the exit
// status: 0; 1 when the check finds an error (a pattern that does not
// compile, a list that exists but cannot be read, a --lists folder without
// any list, also in the check after --init or --append) or --init, --append
// or --presets could not be done; 2 on bad usage. (A failed read of the
// input or write of the output is the caller's to tell, with status 2.)
int RunCheck(const std::vector<std::string>& args, const CListPlaces& places, platform::CByteSource& input,
             platform::COutputStream& output, std::string& strError, platform::COutputStream* pErrors = nullptr);

// The same with the lists searched for only beside a program in
// `exeDirectory` (no environment is asked).
int RunCheck(const std::vector<std::string>& args, const std::string& exeDirectory, platform::CByteSource& input,
             platform::COutputStream& output, std::string& strError, platform::COutputStream* pErrors = nullptr);
