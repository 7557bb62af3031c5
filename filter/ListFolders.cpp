// Finding the folder of the lists. Entry points: GetListPlaces,
// FindListFolder. The places come from the platform (the executable's path,
// the environment, the user's configuration folder) and from the build (the
// system folder); the search tests at most two names per folder: O(places).
#include "ListFolders.h"

#include "ExeDirectory.h"
#include "Filter.h"
#include "Platform.h"

#ifndef MUFFRA_SYSTEM_LISTS_DIR
#define MUFFRA_SYSTEM_LISTS_DIR ""
#endif

std::string SystemListFolder() {
  const std::string folder = MUFFRA_SYSTEM_LISTS_DIR;
  return folder.empty() ? folder : WithSeparator(folder);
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
  places.m_folders[LIST_PLACE_SYSTEM] = SystemListFolder();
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
