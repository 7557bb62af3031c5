// muffra-check --version and --where. Entry points: WriteVersion, WriteWhere.
// Cost: --where reads each of the two list files once, O(list size).
//
// --where names the files the filter opens: muffra-check is installed beside
// muffra, so its own folder, found by the filter's rule (GetExeDirectory:
// the real file's folder, symbolic links resolved), is the filter's folder.
#include "CheckInfo.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "Filter.h"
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

// What the filter will find at `path`, as the filter reads it.
std::string DescribeListFile(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::path(path), error)) {
    return "missing (an empty list: it suppresses nothing)";
  }
  std::vector<char> bytes;
  if (!ReadWholeFile(path, bytes)) return "exists but cannot be read (an empty list: it suppresses nothing)";
  return "exists";
}

}  // namespace

void WriteVersion(platform::COutputStream& output) {
  WriteText(output, std::string("muffra-check (Muffra) ") + MUFFRA_VERSION);
  WriteText(output, "Checks the list files of the muffra line filter and explains what they suppress.");
}

void WriteWhere(const std::string& exeDirectory, platform::COutputStream& output) {
  // The filter opens the bare names in the current folder when its own folder
  // is not known; show where that is.
  std::string directory = exeDirectory;
  if (directory.empty()) {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (!error) {
      directory = current.string();
      if (!directory.empty() && directory.back() != platform::PATH_SEPARATOR) directory += platform::PATH_SEPARATOR;
    }
  }
  for (const char* pszName : {EXACT_LIST_NAME, PATTERN_LIST_NAME}) {
    const std::string path = directory + pszName;
    WriteText(output, path + ": " + DescribeListFile(path));
  }
  if (exeDirectory.empty()) {
    WriteText(output, "muffra-check: note: this program's folder is not known; muffra then reads the current folder");
    return;
  }
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::path(exeDirectory + FILTER_FILE_NAME), error)) {
    WriteText(output, "muffra-check: note: no " + std::string(FILTER_FILE_NAME) + " in " + exeDirectory +
                          "; muffra reads the lists beside its own executable, wherever that is");
  }
}
