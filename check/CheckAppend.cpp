// muffra-check --suggest --append: the suggestions of a log appended to the
// pattern list, all or nothing, then the lists checked. Entry point:
// RunSuggestAppend. Cost: the mining's (see CheckSuggest.cpp), then the
// pattern list read and written once and both lists checked.
#include <utility>
#include <vector>

#include "Check.h"
#include "CheckBudgets.h"
#include "ListWriter.h"
#include "Platform.h"
#include "Suggest.h"

std::vector<std::string> SuggestedPatterns(CCheckedLists& lists, platform::CInputStream& input,
                                           platform::COutputStream& errors, std::size_t nTop) {
  // The one mining and choosing --suggest runs too: the same entries by
  // construction, the same report on `errors`.
  std::vector<std::string> patterns;
  for (CSuggestion& suggestion : MineSuggestions(lists, input, errors, nTop != 0 ? nTop : SUGGEST_DEFAULT_TOP)) {
    patterns.push_back(std::move(suggestion.m_strPattern));
  }
  return patterns;
}

int RunSuggestAppend(CCheckedLists& lists, const std::string& folder, platform::CInputStream& input,
                     platform::COutputStream& output, platform::COutputStream& errors, std::size_t nTop,
                     const std::string& listsDirectory) {
  const std::vector<std::string> patterns = SuggestedPatterns(lists, input, errors, nTop);
  const std::string path = folder + PATTERN_LIST_NAME;
  // The list is read, and replaced, while no other writer may change it.
  platform::CFileLock lock;
  std::string strLock;
  if (!LockListFolder(folder, LIST_LOCK_WAIT_MS, lock, strLock)) {
    WriteText(errors, "muffra-check: --append: " + strLock);
    return 1;
  }
  std::vector<char> current;
  if (platform::PathExists(path) && !ReadWholeFile(path, current)) {
    WriteText(errors, "muffra-check: --append: cannot read " + path + " (not a plain file, or no permission); "
                      "nothing appended");
    return 1;
  }
  std::size_t nAdded = 0;
  std::size_t nSkipped = 0;
  CListFileChange change;
  change.m_strPath = path;
  change.m_bytes = AppendedPatternBytes(std::string(current.begin(), current.end()), patterns, nAdded, nSkipped);
  const std::string skipped = nSkipped > 0 ? " (" + Count(nSkipped, "pattern", "patterns") + " already there)" : "";
  if (nAdded == 0) {
    WriteText(output, "muffra-check: nothing appended to " + path + skipped);
  } else {
    std::vector<std::string> keptCopies;
    std::string strReason;
    if (!ReplaceListFiles({change}, keptCopies, strReason)) {
      WriteText(errors, "muffra-check: --append: " + strReason +
                            "; append as a user who may write there, or name another folder with --lists DIR");
      return 1;
    }
    WriteText(output, "muffra-check: appended " + Count(nAdded, "pattern", "patterns") + " to " + path + skipped);
    for (const std::string& copy : keptCopies) WriteText(output, "muffra-check: kept the previous list as " + copy);
  }
  lock.Unlock();
  CCheckedLists result(folder, false);
  return ReportCheck(result, listsDirectory, output);
}
