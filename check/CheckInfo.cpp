// muffra-check --version and --where. Entry points: WriteVersion, WriteWhere.
// Cost: --where opens each of the two list files once and reads a byte:
// O(folders searched).
//
// --where names the folders the filter searches and the files it opens:
// muffra-check is installed beside muffra and finds the folders by the
// filter's own rule (FindListFolder; the program's folder is the real file's,
// symbolic links resolved), so its answer is the filter's.
#include "CheckInfo.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "ExeDirectory.h"
#include "Filter.h"
#include "ListFolders.h"
#include "Check.h"
#include "ListFiles.h"
#include "MuffraVersion.h"
#include "Platform.h"

namespace {

#ifdef _WIN32
const char* const FILTER_FILE_NAME = "muffra.exe";
#else
const char* const FILTER_FILE_NAME = "muffra";
#endif

// What the filter will find at `path`: opened and one byte asked for, not
// the whole list read (a list may be large).
std::string DescribeListFile(const std::string& path) {
  if (!platform::PathExists(path)) return "missing (an empty list: it suppresses nothing)";
  std::error_code error;
  const std::filesystem::path file(path);
  std::ifstream stream(file, std::ios::binary);
  const bool bReadable = !std::filesystem::is_directory(file, error) && stream && (stream.peek(), !stream.bad());
  if (!bReadable) {
    const std::string link = BrokenLinkReason(path);
    return "exists but cannot be read (" + (link.empty() ? std::string() : link + "; ") +
           "an empty list: it suppresses nothing)";
  }
  return "exists";
}

}  // namespace

void WriteVersion(platform::COutputStream& output) {
  WriteText(output, std::string("muffra-check (Muffra) ") + MUFFRA_VERSION);
  WriteText(output, "Checks the list files of the muffra line filter and explains what they suppress.");
}

void WriteWhere(const CListPlaces& places, platform::COutputStream& output) {
  const std::string& exeDirectory = places.m_folders[LIST_PLACE_BESIDE];
  // The filter opens the bare names in the current folder when its own folder
  // is not known; show where that is.
  CListPlaces shown = places;
  if (exeDirectory.empty()) {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (!error) shown.m_folders[LIST_PLACE_BESIDE] = WithSeparator(current.string());
  }
  const std::size_t nUsed = FindListPlace(places);
  WriteText(output, "muffra looks for its lists in these folders, in this order, and reads both from the first that "
                    "holds either:");
  for (std::size_t nPlace = 0; nPlace < LIST_PLACE_COUNT; ++nPlace) {
    std::string line = std::string("  ") + ListPlaceName(nPlace) + ": ";
    if (!places.Has(nPlace)) {
      line += nPlace == LIST_PLACE_VARIABLE ? "not set" : nPlace == LIST_PLACE_USER ? "none (no home folder)" : "none";
    } else {
      std::error_code error;
      const std::string& folder = shown.m_folders[nPlace];
      line += folder + (nPlace == nUsed                         ? " (used)"
                        : nPlace > nUsed && nUsed != LIST_PLACE_COUNT && HoldsListFile(folder)
                            ? " (hidden: it holds a list, but muffra reads the earlier folder)"
                        : !std::filesystem::is_directory(std::filesystem::path(folder.empty() ? "." : folder), error)
                            ? " (no such folder)"
                            : " (no list)");
    }
    WriteText(output, line);
  }
  if (nUsed == LIST_PLACE_COUNT) {
    WriteText(output, "no folder holds a list: muffra keeps every line (muffra-check --init NAMES writes lists)");
  } else {
    for (const char* pszName : {EXACT_LIST_NAME, PATTERN_LIST_NAME}) {
      const std::string path = shown.m_folders[nUsed] + pszName;
      WriteText(output, path + ": " + DescribeListFile(path));
    }
  }
  if (exeDirectory.empty()) {
    WriteText(output, "muffra-check: note: this program's folder is not known; muffra then reads the current folder");
    return;
  }
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::path(exeDirectory + FILTER_FILE_NAME), error)) {
    WriteText(output, "muffra-check: note: no " + std::string(FILTER_FILE_NAME) + " in " + exeDirectory +
                          "; muffra looks beside its own executable first, wherever that is");
  }
}
