// Presets: finding the presets folder, listing it, combining presets into
// the two lists and writing them (--presets, --init). Entry points:
// RunPresetList and RunInit. Cost: O(size of the presets read) with one hash
// look-up per entry.
#include "Presets.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "CheckBudgets.h"
#include "ExeDirectory.h"
#include "Filter.h"
#include "ListFiles.h"
#include "ListWriter.h"
#include "Platform.h"

namespace {

namespace fs = std::filesystem;

bool IsFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(fs::path(path), error);
}

bool Exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::path(path), error);
}

bool HoldsList(const std::string& directory) {
  return IsFile(directory + EXACT_LIST_NAME) || IsFile(directory + PATTERN_LIST_NAME);
}

// The first line of a small text file, without its line end; empty when the
// file cannot be read.
std::string FirstLine(const std::string& path) {
  std::vector<char> bytes;
  if (!ReadWholeFile(path, bytes)) return std::string();
  std::string line(bytes.begin(), bytes.end());
  line.resize(std::min(line.find_first_of("\r\n"), line.size()));
  return line;
}

// The entries of one list file of a preset, split as the filter splits them.
std::vector<std::string> LoadPresetList(const std::string& path) {
  std::vector<std::string> entries;
  if (IsFile(path)) LoadListFile(path, entries);
  return entries;
}

std::string JoinNames(const std::vector<CPreset>& presets) {
  std::string text;
  for (const CPreset& preset : presets) text += (text.empty() ? "" : ", ") + preset.m_strName;
  return text;
}

std::string Count(std::size_t nValue, const char* pszOne, const char* pszMany) {
  return std::to_string(nValue) + " " + (nValue == 1 ? pszOne : pszMany);
}

void WriteText(platform::COutputStream& output, const std::string& text) { output.WriteLine(text.data(), text.size()); }

// Where presets were looked for, when none was found.
std::string NoPresetsMessage(const std::string& exeDirectory) {
  std::string folders;
  for (const std::string& folder : PresetsSearchPath(exeDirectory)) folders += (folders.empty() ? "" : ", ") + folder;
  return "no presets found (looked in " + folders + ")";
}

}  // namespace

bool IsPresetName(const std::string& name) {
  if (name.empty() || name.size() > PRESET_MAX_NAME_BYTES || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' || ch == '.';
  });
}

std::vector<CPreset> ListPresets(const std::string& presetsDirectory) {
  std::vector<CPreset> presets;
  std::error_code error;
  fs::directory_iterator it(fs::path(presetsDirectory.empty() ? "." : presetsDirectory), error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!IsPresetName(name)) continue;
    CPreset preset;
    preset.m_strName = name;
    preset.m_strDirectory = WithSeparator(presetsDirectory + name);
    if (!HoldsList(preset.m_strDirectory)) continue;
    preset.m_strDescription = FirstLine(preset.m_strDirectory + PRESET_DESCRIPTION_NAME);
    presets.push_back(preset);
  }
  std::sort(presets.begin(), presets.end(),
            [](const CPreset& left, const CPreset& right) { return left.m_strName < right.m_strName; });
  return presets;
}

std::vector<std::string> PresetsSearchPath(const std::string& exeDirectory) {
  const std::string exeFolder = exeDirectory.empty() ? std::string() : WithSeparator(exeDirectory);
  std::vector<std::string> folders;
  folders.push_back(WithSeparator(exeFolder + ".." + platform::PATH_SEPARATOR + "share" + platform::PATH_SEPARATOR +
                                  "muffra" + platform::PATH_SEPARATOR + "presets"));
  // A build folder names its source tree's presets in a file beside its
  // programs; nothing installs that file.
  const std::string named = FirstLine(exeFolder + DEV_PRESETS_FILE_NAME);
  if (!named.empty()) folders.push_back(WithSeparator(named));
  return folders;
}

std::string FindPresetsDirectory(const std::string& exeDirectory) {
  for (const std::string& directory : PresetsSearchPath(exeDirectory)) {
    if (!ListPresets(directory).empty()) return directory;
  }
  return std::string();
}

CCombinedLists CombinePresets(const std::vector<CPreset>& presets) {
  CCombinedLists combined;
  std::unordered_set<std::string> exactSeen;
  std::unordered_set<std::string> patternSeen;
  for (const CPreset& preset : presets) {
    for (const std::string& entry : LoadPresetList(preset.m_strDirectory + EXACT_LIST_NAME)) {
      if (entry.empty()) continue;
      std::string key = entry;
      ConvertEntryCodePage(key);
      if (exactSeen.insert(FoldAsciiCase(key)).second) combined.m_exact.push_back(entry);
    }
    for (const std::string& entry : LoadPresetList(preset.m_strDirectory + PATTERN_LIST_NAME)) {
      if (entry.empty()) continue;
      if (patternSeen.insert(PatternIdentity(entry)).second) combined.m_patterns.push_back(entry);
    }
  }
  return combined;
}

std::string ListFileBytes(const std::vector<std::string>& entries) {
  std::string bytes;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) bytes += '\n';
    bytes += entries[i];
  }
  return bytes;
}

int RunPresetList(const std::string& exeDirectory, platform::COutputStream& output, std::string& strError) {
  const std::string presetsDirectory = FindPresetsDirectory(exeDirectory);
  if (presetsDirectory.empty()) {
    strError = NoPresetsMessage(exeDirectory);
    return 1;
  }
  const std::vector<CPreset> presets = ListPresets(presetsDirectory);
  std::size_t nWidth = 0;
  for (const CPreset& preset : presets) nWidth = std::max(nWidth, preset.m_strName.size());
  for (const CPreset& preset : presets) {
    std::string line = preset.m_strName;
    if (!preset.m_strDescription.empty()) line += std::string(nWidth + 2 - preset.m_strName.size(), ' ') + preset.m_strDescription;
    WriteText(output, line);
  }
  return 0;
}

int RunInit(const std::string& names, const std::string& listsDirectory, bool bForce,
            const std::string& exeDirectory, const std::string& copyFolder, platform::COutputStream& output,
            std::string& strError) {
  // The names first: a typing mistake is reported before anything is looked up.
  std::vector<std::string> wanted;
  for (std::size_t nStart = 0; nStart <= names.size();) {
    std::size_t nEnd = names.find(',', nStart);
    if (nEnd == std::string::npos) nEnd = names.size();
    const std::string name = names.substr(nStart, nEnd - nStart);
    if (!IsPresetName(name)) {
      strError = name.empty() ? "--init: empty preset name in '" + names + "'" : "--init: '" + name + "' is not a preset name";
      return 2;
    }
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) wanted.push_back(name);
    nStart = nEnd + 1;
  }

  const std::string presetsDirectory = FindPresetsDirectory(exeDirectory);
  if (presetsDirectory.empty()) {
    strError = NoPresetsMessage(exeDirectory);
    return 1;
  }
  const std::vector<CPreset> available = ListPresets(presetsDirectory);
  std::vector<CPreset> chosen;
  for (const std::string& name : wanted) {
    const auto found = std::find_if(available.begin(), available.end(),
                                    [&name](const CPreset& preset) { return preset.m_strName == name; });
    if (found == available.end()) {
      strError = "--init: no preset named '" + name + "' (muffra-check --presets lists them)";
      return 2;
    }
    chosen.push_back(*found);
  }
  // The lists to keep come after the presets, read as a preset's are.
  if (!copyFolder.empty()) chosen.push_back(CPreset{"the lists in " + copyFolder, std::string(), copyFolder});

  const CCombinedLists combined = CombinePresets(chosen);
  const std::string exactPath = listsDirectory + EXACT_LIST_NAME;
  const std::string patternPath = listsDirectory + PATTERN_LIST_NAME;
  // One writer of the folder at a time, from before the lists are looked at
  // until they are replaced.
  platform::CFileLock lock;
  if (!LockListFolder(listsDirectory, LIST_LOCK_WAIT_MS, lock, strError)) {
    strError = "--init: " + strError;
    return 1;
  }
  // Both files are checked before either is touched: a refusal writes nothing.
  for (const std::string& path : {exactPath, patternPath}) {
    if (Exists(path) && !bForce) {
      strError = "--init: " + path + " already exists; --force replaces it (keeping a copy as " + path + ".bak)";
      return 1;
    }
  }

  // Both lists are replaced together or not at all; a list without entries
  // is no file (an empty exact list file would drop blank lines).
  std::vector<CListFileChange> changes;
  for (const bool bExact : {true, false}) {
    CListFileChange change;
    change.m_strPath = bExact ? exactPath : patternPath;
    const std::vector<std::string>& entries = bExact ? combined.m_exact : combined.m_patterns;
    change.m_bRemove = entries.empty();
    change.m_bytes = ListFileBytes(entries);
    // An empty pattern entry matches nothing, so the pattern list ends in a
    // line break: text appended later starts an entry of its own.
    if (!bExact && !entries.empty()) change.m_bytes += '\n';
    changes.push_back(change);
  }
  std::vector<std::string> keptCopies;
  std::string strReason;
  if (!ReplaceListFiles(changes, keptCopies, strReason)) {
    strError = "--init: " + strReason + "; fix that and run it again, or name another folder with --lists DIR";
    return 1;
  }
  for (const std::string& copy : keptCopies) {
    const std::string path = copy.substr(0, copy.size() - 4);
    WriteText(output, "muffra-check: kept the previous " + path + " as " + copy);
  }
  WriteText(output, "muffra-check: wrote " + Count(combined.m_exact.size(), "exact entry", "exact entries") + " to " +
                        exactPath + " and " + Count(combined.m_patterns.size(), "pattern", "patterns") + " to " +
                        patternPath + " from " + JoinNames(chosen));
  return 0;
}
