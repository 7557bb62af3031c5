// muffra-check: the lists as the filter loads them, and the dispatch to the
// mode the command line asks for (help, version, --where, --presets, --init,
// --suggest, --explain/--stats, else the check). Entry point: RunCheck. The
// cost is the mode's (see CheckLists.cpp, CheckExplain.cpp and the other
// Check*.cpp files) plus loading both lists: O(list size) and one compile per
// pattern.
#include "Check.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <new>
#include <string_view>
#include <utility>
#include <system_error>

#include "CheckBudgets.h"
#include "CheckInfo.h"
#include "ListWriter.h"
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

// Reads a list file into its own buffer (unless the caller takes it over:
// see CCheckedLists) and says how that went.
void ReadCheckedList(CCheckedList& list, const std::string& path) {
  list.m_strPath = path;
  // As the filter's folder search sees it: a link that leads nowhere or
  // loops stands there too (and is an error: it cannot be read).
  list.m_bExists = platform::PathExists(path);
  list.m_eRead = ReadListFileBytes(path, list.m_ownBytes);
  if (list.m_eRead != EListRead::READ) list.m_ownBytes = platform::CRawBytes();
}

// The entries of a list as views into its bytes, and where each stands.
void SplitCheckedList(CCheckedList& list, std::string_view bytes) {
  list.m_fileBytes = bytes;
  if (list.m_eRead != EListRead::READ) return;
  std::size_t nEntries = 0;
  ForEachListPiece(bytes.data(), bytes.size(), [&](std::size_t, std::size_t) { ++nEntries; });
  list.m_entries.reserve(nEntries);
  ForEachListEntry(bytes.data(), bytes.size(), [&](std::size_t nStart, std::size_t nText) {
    list.m_entries.push_back(bytes.substr(nStart, nText));
  });
  EntryLinesAndColumns(bytes.data(), bytes.size(), list.m_entries, list.m_entryLines, list.m_entryColumns);
}

// A list memory ran out for while it was split or built: no entry, and said so.
void ForgetCheckedList(CCheckedList& list) {
  list.m_eRead = EListRead::NO_MEMORY;
  list.m_fileBytes = std::string_view();
  list.m_ownBytes = platform::CRawBytes();
  list.m_entries = std::vector<std::string_view>();
  list.m_entryLines = std::vector<std::size_t>();
  list.m_entryColumns = std::vector<std::size_t>();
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

CCheckedLists::CCheckedLists(const std::string& directory, bool bMatchLines) {
  CLoadHeadroom headroom;
  // The exact list: its bytes as read stay for the reports, and the filter's
  // table is built in a copy of them, as the filter builds it in its own.
  ReadCheckedList(m_exact, directory + EXACT_LIST_NAME);
  try {
    SplitCheckedList(m_exact, std::string_view(m_exact.m_ownBytes.data(), m_exact.m_ownBytes.size()));
    if (m_exact.m_eRead == EListRead::READ) {
      CListFileBytes copy;
      copy.m_bytes.assign(m_exact.m_ownBytes.begin(), m_exact.m_ownBytes.end());
      m_pExactList = std::make_unique<CExactList>(std::move(copy));
    }
  } catch (const std::bad_alloc&) {
    ForgetCheckedList(m_exact);
    m_pExactList.reset();
  }
  if (!m_pExactList) m_pExactList = std::make_unique<CExactList>(std::vector<std::string>());

  // The patterns: the entries here are views into the file's bytes, which
  // the stage takes over (the buffer does not move).
  ReadCheckedList(m_patterns, directory + PATTERN_LIST_NAME);
  try {
    SplitCheckedList(m_patterns, std::string_view(m_patterns.m_ownBytes.data(), m_patterns.m_ownBytes.size()));
  } catch (const std::bad_alloc&) {
    ForgetCheckedList(m_patterns);
  }
  if (bMatchLines && m_patterns.m_eRead == EListRead::READ) {
    CListFileBytes file{std::move(m_patterns.m_ownBytes)};
    m_pPatternStage = std::make_unique<CPatternStage>(std::move(file));
  } else {
    m_pPatternStage = std::make_unique<CPatternStage>(std::vector<std::string>());
  }
}

std::size_t CCheckedLists::FirstExactEntry(std::string_view text) const {
  std::size_t nOffset = 0;
  if (!m_pExactList->FindEntry(text.data(), text.size(), &nOffset)) return NO_ENTRY;
  // The entries' views ascend through the file's bytes.
  const char* const pPiece = m_exact.m_fileBytes.data() + nOffset;
  const auto found = std::lower_bound(m_exact.m_entries.begin(), m_exact.m_entries.end(), pPiece,
                                      [](std::string_view entry, const char* p) { return entry.data() < p; });
  if (found == m_exact.m_entries.end() || found->data() != pPiece) return NO_ENTRY;
  return static_cast<std::size_t>(found - m_exact.m_entries.begin());
}

int ReportCheck(CCheckedLists& lists, const std::string& listsDirectory, platform::COutputStream& output) {
  std::vector<CFinding> findings = CheckLists(lists);
  if (!listsDirectory.empty() && !lists.m_exact.m_bExists && !lists.m_patterns.m_bExists) {
    // A folder given to be checked that holds nothing to check must not pass.
    findings.push_back(CFinding{CFinding::SEVERITY_ERROR,
                                listsDirectory + ": error: no list file here (" + EXACT_LIST_NAME + ", " +
                                    PATTERN_LIST_NAME + "), so nothing was checked"});
  }
  std::uint64_t counts[3] = {0, 0, 0};
  for (const CFinding& finding : findings) {
    WriteText(output, finding.m_strText);
    ++counts[finding.m_eSeverity];
  }
  std::size_t nPatterns = 0;
  for (const std::string_view entry : lists.m_patterns.m_entries) nPatterns += entry.empty() ? 0u : 1u;
  WriteText(output, "muffra-check: " + Count(lists.m_exact.m_entries.size(), "exact entry", "exact entries") + ", " +
                        Count(nPatterns, "pattern", "patterns") + ": " + Count(counts[0], "error", "errors") + ", " +
                        Count(counts[1], "warning", "warnings") + ", " + Count(counts[2], "note", "notes"));
  return counts[0] > 0 ? 1 : 0;
}

namespace {

// The place whose folder is `folder`, the first in the order searched;
// LIST_PLACE_COUNT when muffra does not search it.
std::size_t PlaceOf(const CListPlaces& places, const std::string& folder) {
  for (std::size_t nPlace = 0; nPlace < LIST_PLACE_COUNT; ++nPlace) {
    if (places.Has(nPlace) && platform::SameFolder(places.m_folders[nPlace], folder)) return nPlace;
  }
  return LIST_PLACE_COUNT;
}

// The places searched after `folder` that hold lists: what muffra does not
// read while `folder` holds lists. None when muffra does not search `folder`.
std::vector<std::size_t> LaterPlacesHoldingLists(const CListPlaces& places, const std::string& folder) {
  std::vector<std::size_t> later;
  const std::size_t nPlace = PlaceOf(places, folder);
  for (std::size_t n = nPlace + 1; n < LIST_PLACE_COUNT; ++n) {
    if (places.Has(n) && !platform::SameFolder(places.m_folders[n], folder) && HoldsListFile(places.m_folders[n])) {
      later.push_back(n);
    }
  }
  return later;
}

// Once lists are written to `directory` and muffra reads them there: a note
// for every later folder whose lists it no longer reads, with the choices.
void NoteHiddenLists(const CListPlaces& places, const std::string& directory, const CCheckOptions& options,
                     const std::string& copied, platform::COutputStream& output) {
  if (FindListPlace(places) != PlaceOf(places, directory)) return;
  const std::string names = options.m_bInit ? options.m_strInit : std::string("NAMES");
  const std::string lists = options.m_strListsDir.empty() ? std::string() : " --lists " + directory;
  for (const std::size_t nPlace : LaterPlacesHoldingLists(places, directory)) {
    const std::string& folder = places.m_folders[nPlace];
    std::string text = "muffra-check: note: muffra reads the lists in " + directory + " and so no longer those in " +
                       folder + " (the " + ListPlaceName(nPlace) + ")";
    if (platform::SameFolder(folder, copied)) {
      text += "; their entries were copied in";
    } else {
      text += "; to keep what they drop, copy their entries in: muffra-check --init " + names + lists +
              " --force --copy-hidden";
      if (nPlace == LIST_PLACE_SYSTEM) text += "; or write the system folder instead: muffra-check --init " + names + " --system";
    }
    WriteText(output, text);
  }
}

}  // namespace

int RunCheck(const std::vector<std::string>& args, const std::string& exeDirectory, platform::CByteSource& input,
             platform::COutputStream& output, std::string& strError, platform::COutputStream* pErrors) {
  return RunCheck(args, ListPlacesBeside(exeDirectory), input, output, strError, pErrors);
}

int RunCheck(const std::vector<std::string>& args, const CListPlaces& places, platform::CByteSource& input,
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
      strError = "--where shows the folders muffra reads its lists from; it takes no --lists";
      return 2;
    }
    WriteWhere(places, output);
    return 0;
  }
  const std::string& exeDirectory = places.m_folders[LIST_PLACE_BESIDE];
  // What goes to standard error when the caller gives none: nowhere.
  class CNullSink : public platform::CByteSink {
   public:
    void Write(const char*, std::size_t) override {}
  } nullSink;
  platform::COutputStream nullErrors(nullSink, false);
  platform::COutputStream& errors = pErrors != nullptr ? *pErrors : nullErrors;
  if (options.m_bPresets) {
    if (options.m_bFor) {
      platform::CInputStream lines(input, [&output] { output.Flush(); });
      const int nStatus = RunPresetFit(exeDirectory, lines, output, strError);
      if (nStatus == 1) WriteText(errors, "muffra-check: " + strError);
      return nStatus;
    }
    const int nStatus = RunPresetList(exeDirectory, output, strError);
    if (nStatus == 1) WriteText(errors, "muffra-check: " + strError);
    return nStatus;
  }

  std::string directory = FindListFolder(places);
  std::string whyThere;  // why --init or --append chose the folder it writes
  if (!options.m_strListsDir.empty()) {
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::path(options.m_strListsDir), error)) {
      strError = "--lists: '" + options.m_strListsDir + "' is not a folder";
      return 2;
    }
    directory = WithSeparator(options.m_strListsDir);
  } else if (options.m_bInit || (options.m_bAppend && FindListPlace(places) == LIST_PLACE_COUNT)) {
    // No folder named: where muffra reads, or will read, what is written.
    CWriteFolder chosen;
    if (!ChooseWriteFolder(places, options.m_bSystem, IsPackageInstall(exeDirectory), chosen, strError)) {
      strError = std::string(options.m_bInit ? "--init" : "--append") + ": " + strError;
      WriteText(errors, "muffra-check: " + strError);
      return 1;
    }
    directory = chosen.m_strFolder;
    // Said once the lists are written, never before a refusal.
    whyThere = "muffra-check: " + directory + " is " + chosen.m_strWhy;
  }

  std::string copied;  // the folder whose lists --copy-hidden adds
  if (options.m_bCopyHidden) {
    const std::vector<std::size_t> later = LaterPlacesHoldingLists(places, directory);
    if (later.empty()) {
      strError = "--copy-hidden: " + std::string(PlaceOf(places, directory) == LIST_PLACE_COUNT
                                                      ? "muffra does not search " + directory
                                                      : "no folder muffra searches after " + directory) +
                 " holds lists, so there are none to copy; leave out --copy-hidden";
      WriteText(errors, "muffra-check: " + strError);
      return 1;
    }
    copied = places.m_folders[later.front()];
  }
  if (options.m_bInit) {
    // Writes the lists, then falls through to check what it wrote.
    const int nStatus =
        RunInit(options.m_strInit, directory, options.m_bForce, exeDirectory, copied, output, strError);
    if (nStatus == 1) WriteText(errors, "muffra-check: " + strError);
    if (nStatus != 0) return nStatus;
    if (!whyThere.empty()) WriteText(output, whyThere);
    NoteHiddenLists(places, directory, options, copied, output);
  }

  CCheckedLists lists(directory, options.m_bSuggest || options.m_bExplain || options.m_bStats);
  if (options.m_bSuggest) {
    platform::CInputStream lines(input, [&output] { output.Flush(); });
    if (options.m_bAppend) {
      const int nStatus = RunSuggestAppend(lists, directory, lines, output, errors, options.m_nTop, options.m_strListsDir);
      if (nStatus == 0 && !whyThere.empty()) WriteText(output, whyThere);
      if (nStatus == 0) NoteHiddenLists(places, directory, options, copied, output);
      return nStatus;
    }
    return RunSuggest(lists, lines, output, errors, options.m_nTop != 0 ? options.m_nTop : SUGGEST_DEFAULT_TOP);
  }
  if (options.m_bExplain || options.m_bStats) {
    platform::CInputStream lines(input, [&output] { output.Flush(); });
    ExplainLines(lists, lines, output, errors, options.m_bExplain, options.m_bStats);
    return 0;
  }
  if (options.m_strListsDir.empty() && !options.m_bInit && FindListPlace(places) == LIST_PLACE_COUNT) {
    // Nothing to check anywhere: where muffra looked, and how to begin.
    std::string looked;
    for (std::size_t nPlace = 0; nPlace < LIST_PLACE_COUNT; ++nPlace) {
      if (!places.Has(nPlace)) continue;
      const std::string& folder = places.m_folders[nPlace];
      looked += (looked.empty() ? "" : ", ") + (folder.empty() ? std::string("the current folder") : folder);
    }
    WriteText(output, "muffra-check: no lists found, so muffra keeps every line; it looked in " + looked);
    WriteText(output, "muffra-check: muffra-check --init NAMES writes lists from presets, e.g. muffra-check --init "
                      "cmake,gcc (muffra-check --presets names them)");
    return 0;
  }
  const int nStatus = ReportCheck(lists, options.m_strListsDir, output);
  // Lists written where the filter does not look must not pass unnoticed.
  if (options.m_bInit && !platform::SameFolder(directory, FindListFolder(places))) {
    WriteText(output, "muffra-check: note: muffra does not read the lists in " + directory +
                          " (muffra-check --where shows the folders it reads; " + LISTS_VARIABLE_NAME + "=" +
                          directory + " makes it read these when no list stands beside it)");
  }
  return nStatus;
}
