// Finding the folder of the lists. Entry points: GetListPlaces,
// FindListFolder. The places come from the platform (the executable's path,
// the environment, the user's configuration folder); the system folder is
// found from the executable's, so an installation works wherever it is put.
// The search tests at most two names per folder: O(places).
#include "ListFolders.h"

#include "ExeDirectory.h"
#include "Filter.h"
#include "Platform.h"

std::string SystemListFolder(const std::string& exeDirectory) {
#ifdef _WIN32
  // An installation on Windows is one movable folder: no system folder.
  (void)exeDirectory;
  return std::string();
#else
  std::string folder = exeDirectory;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  const std::string prefix = CutToDirectory(folder, '/');
  if (prefix.empty()) return std::string();
  // A prefix named usr keeps its configuration beside it: /usr/bin/muffra
  // reads /etc/muffra, as the package installs (and so does a package
  // unpacked into a folder of its own).
  const std::size_t nName = prefix.size() >= 5 ? prefix.size() - 5 : 0;
  if (prefix.size() >= 5 && prefix.compare(nName, 5, "/usr/") == 0) return prefix.substr(0, nName + 1) + "etc/muffra/";
  return prefix + "etc/muffra/";
#endif
}

CListPlaces ListPlacesBeside(const std::string& exeDirectory) {
  CListPlaces places;
  places.m_folders[LIST_PLACE_BESIDE] = exeDirectory;
  return places;
}

CListPlaces GetListPlaces() {
  CListPlaces places = ListPlacesBeside(GetExeDirectory());
  places.m_folders[LIST_PLACE_VARIABLE] = WithSeparator(platform::GetEnvironmentValue(LISTS_VARIABLE_NAME));
  const std::string config = platform::GetUserConfigDirectory();
  if (!config.empty()) places.m_folders[LIST_PLACE_USER] = WithSeparator(WithSeparator(config) + platform::CONFIG_FOLDER_NAME);
  places.m_folders[LIST_PLACE_SYSTEM] = SystemListFolder(places.m_folders[LIST_PLACE_BESIDE]);
  return places;
}

bool HoldsListFile(const std::string& folder) {
  return platform::PathExists(folder + EXACT_LIST_NAME) || platform::PathExists(folder + PATTERN_LIST_NAME);
}

std::size_t FindListPlace(const CListPlaces& places) {
  for (std::size_t nPlace = 0; nPlace < LIST_PLACE_COUNT; ++nPlace) {
    if (places.Has(nPlace) && HoldsListFile(places.m_folders[nPlace])) return nPlace;
  }
  return LIST_PLACE_COUNT;
}

std::string FindListFolder(const CListPlaces& places) {
  const std::size_t nPlace = FindListPlace(places);
  return places.m_folders[nPlace == LIST_PLACE_COUNT ? std::size_t{LIST_PLACE_BESIDE} : nPlace];
}

const char* ListPlaceName(std::size_t nPlace) {
  static const char* const NAMES[LIST_PLACE_COUNT] = {"beside the program", LISTS_VARIABLE_NAME, "user folder",
                                                      "system folder"};
  return nPlace < LIST_PLACE_COUNT ? NAMES[nPlace] : "none";
}
