// Where the two list files are found: beside the executable first; only when
// neither file is there, in the folder named by MUFFRA_LISTS, then the
// user's folder, then the system folder. The first folder that holds at
// least one of the two files is used for both (a file missing there is an
// empty list). muffra and muffra-check both find their folder here.
// Entry points: GetListPlaces (the folders this process searches) and
// FindListFolder (the one used). Cost: a few environment look-ups, then at
// most two existence tests per folder, once at start-up.
#pragma once

#include <cstddef>
#include <string>

// The places searched, in the order of the search.
enum EListPlace : unsigned char { LIST_PLACE_BESIDE, LIST_PLACE_VARIABLE, LIST_PLACE_USER, LIST_PLACE_SYSTEM };
inline constexpr std::size_t LIST_PLACE_COUNT = 4;

// The environment variable that names a folder of lists.
inline constexpr const char* LISTS_VARIABLE_NAME = "MUFFRA_LISTS";

// The folder of each place, ending in a separator. The folder beside the
// program is empty when the executable's path is not known, and then means
// the current folder; any other place that is empty is not searched (the
// variable is not set, the user has no folder, the system has none).
struct CListPlaces {
  std::string m_folders[LIST_PLACE_COUNT];

  // True when place nPlace is searched.
  bool Has(std::size_t nPlace) const { return nPlace == LIST_PLACE_BESIDE || !m_folders[nPlace].empty(); }
};

// The places of this process: the executable's folder, MUFFRA_LISTS, the
// user's folder (POSIX: $XDG_CONFIG_HOME/muffra, else ~/.config/muffra;
// Windows: %APPDATA%\Muffra), and the system folder (SystemListFolder).
CListPlaces GetListPlaces();

// Places with only the folder beside a program in `exeDirectory` (empty, or
// ending in a separator): nothing else is searched.
CListPlaces ListPlacesBeside(const std::string& exeDirectory);

// The system folder of a program in `exeDirectory`, ending in a separator:
// the installation prefix's etc/muffra, the prefix being the folder above
// the program's (PREFIX/bin/muffra reads PREFIX/etc/muffra wherever PREFIX
// is, and is moved with it); for a prefix named usr, the etc/muffra beside
// it: /etc/muffra for /usr, where the package installs. Empty when the program's folder is not known, and on
// Windows, which has none. Found by the folder's name alone: nothing is
// looked up.
std::string SystemListFolder(const std::string& exeDirectory);

// True when anything stands in `folder` (empty: the current folder) by the
// name of one of the two list files: a file, even one that cannot be read,
// a folder, a link even when broken. What cannot be read is then an empty list.
bool HoldsListFile(const std::string& folder);

// The place whose folder is used: the first searched that HoldsListFile;
// LIST_PLACE_COUNT when none does.
std::size_t FindListPlace(const CListPlaces& places);

// The folder the lists are read from: that of FindListPlace, or the one
// beside the program when no folder holds a list (both lists are then empty).
std::string FindListFolder(const CListPlaces& places);

// How reports name a place: "beside the program", "MUFFRA_LISTS",
// "user folder", "system folder".
const char* ListPlaceName(std::size_t nPlace);
