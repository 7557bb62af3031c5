// muffra-check: the lists as the filter loads them, and the dispatch to the
// mode the command line asks for (help, version, --where, --presets, --init,
// --suggest, --explain/--stats, else the check). Entry point: RunCheck. The
// cost is the mode's (see CheckLists.cpp, CheckExplain.cpp and the other
// Check*.cpp files) plus loading both lists: O(list size) and one compile per
// pattern.
#include "Check.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "CheckInfo.h"
#include "ExeDirectory.h"
#include "Platform.h"
#include "Presets.h"
#include "Suggest.h"

// "1 line" / "2 lines".
std::string Count(std::uint64_t nValue, const char* pszOne, const char* pszMany) {
  return std::to_string(nValue) + " " + (nValue == 1 ? pszOne : pszMany);
}

void WriteText(platform::COutputStream& output, const std::string& text) { output.WriteLine(text.data(), text.size()); }

namespace {

void LoadCheckedList(CCheckedList& list, const std::string& path) {
  list.m_strPath = path;
  std::error_code error;
  list.m_bExists = std::filesystem::exists(std::filesystem::path(path), error);
  list.m_entryLines = list.m_map.EntryLineNumbers();
  list.m_entryColumns = list.m_map.EntryColumnNumbers();
}

}  // namespace

std::string CCheckedList::Location(std::size_t nEntry) const {
  const std::size_t nColumn = m_entryColumns.at(nEntry);
  return m_strPath + ":" + std::to_string(m_entryLines.at(nEntry)) +
         (nColumn > 1 ? ":" + std::to_string(nColumn) : std::string());
}

std::string CCheckedList::Position(std::size_t nEntry) const {
  const std::size_t nColumn = m_entryColumns.at(nEntry);
  return "line " + std::to_string(m_entryLines.at(nEntry)) +
         (nColumn > 1 ? ", column " + std::to_string(nColumn) : std::string());
}

CCheckedLists::CCheckedLists(const std::string& directory) {
  LoadLists(directory, m_exact.m_entries, m_patterns.m_entries, &m_exact.m_map, &m_patterns.m_map);
  LoadCheckedList(m_exact, directory + EXACT_LIST_NAME);
  LoadCheckedList(m_patterns, directory + PATTERN_LIST_NAME);
  for (std::size_t i = 0; i < m_exact.m_entries.size(); ++i) m_firstExactEntry.emplace(FoldAsciiCase(m_exact.m_entries[i]), i);
  m_pExactList = std::make_unique<CExactList>(m_exact.m_entries);
  m_pPatternStage = std::make_unique<CPatternStage>(m_patterns.m_entries);
}

int RunCheck(const std::vector<std::string>& args, const std::string& exeDirectory, platform::CByteSource& input,
             platform::COutputStream& output, std::string& strError, platform::COutputStream* pErrors) {
  CCheckOptions options;
  if (!ParseCheckArguments(args, options, strError)) return 2;
  if (options.m_bHelp) {
    WriteCheckHelp(output);
    return 0;
  }
  if (options.m_bVersion) {
    WriteVersion(output);
    return 0;
  }
  if (options.m_bWhere) {
    // The filter takes no folder: --lists would name lists it never reads.
    if (!options.m_strListsDir.empty()) {
      strError = "--where shows the lists muffra reads beside itself; it takes no --lists";
      return 2;
    }
    WriteWhere(exeDirectory, output);
    return 0;
  }
  // What goes to standard error when the caller gives none: nowhere.
  class CNullSink : public platform::CByteSink {
   public:
    void Write(const char*, std::size_t) override {}
  } nullSink;
  platform::COutputStream nullErrors(nullSink, false);
  platform::COutputStream& errors = pErrors != nullptr ? *pErrors : nullErrors;
  if (options.m_bPresets) {
    const int nStatus = RunPresetList(exeDirectory, output, strError);
    if (nStatus == 1) WriteText(errors, "muffra-check: " + strError);
    return nStatus;
  }

  std::string directory = exeDirectory;
  if (!options.m_strListsDir.empty()) {
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::path(options.m_strListsDir), error)) {
      strError = "--lists: '" + options.m_strListsDir + "' is not a folder";
      return 2;
    }
    directory = WithSeparator(options.m_strListsDir);
  }

  if (options.m_bInit) {
    // Writes the lists, then falls through to check what it wrote.
    const int nStatus = RunInit(options.m_strInit, directory, options.m_bForce, exeDirectory, output, strError);
    if (nStatus == 1) WriteText(errors, "muffra-check: " + strError);
    if (nStatus != 0) return nStatus;
  }

  CCheckedLists lists(directory);
  if (options.m_bSuggest) {
    platform::CInputStream lines(input, [&output] { output.Flush(); });
    return RunSuggest(lists, lines, output, errors, options.m_nTop != 0 ? options.m_nTop : SUGGEST_DEFAULT_TOP);
  }
  if (options.m_bExplain || options.m_bStats) {
    platform::CInputStream lines(input, [&output] { output.Flush(); });
    ExplainLines(lists, lines, output, options.m_bExplain, options.m_bStats);
    return 0;
  }

  std::vector<CFinding> findings = CheckLists(lists);
  if (!options.m_strListsDir.empty() && !lists.m_exact.m_bExists && !lists.m_patterns.m_bExists) {
    // A folder given to be checked that holds nothing to check must not pass.
    findings.push_back(CFinding{CFinding::SEVERITY_ERROR,
                                options.m_strListsDir + ": error: no list file here (" + EXACT_LIST_NAME + ", " +
                                    PATTERN_LIST_NAME + "), so nothing was checked"});
  }
  std::uint64_t counts[3] = {0, 0, 0};
  for (const CFinding& finding : findings) {
    WriteText(output, finding.m_strText);
    ++counts[finding.m_eSeverity];
  }
  std::size_t nPatterns = 0;
  for (const std::string& entry : lists.m_patterns.m_entries) nPatterns += entry.empty() ? 0u : 1u;
  WriteText(output, "muffra-check: " + Count(lists.m_exact.m_entries.size(), "exact entry", "exact entries") + ", " +
                        Count(nPatterns, "pattern", "patterns") + ": " + Count(counts[0], "error", "errors") + ", " +
                        Count(counts[1], "warning", "warnings") + ", " + Count(counts[2], "note", "notes"));
  return counts[0] > 0 ? 1 : 0;
}

