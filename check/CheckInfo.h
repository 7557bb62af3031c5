// muffra-check's two information modes: --version (the GNU form) and --where
// (the folders the filter searches for its lists, the one it reads, and
// whether each list file there is there). Entry points: WriteVersion,
// WriteWhere. Cost: --where tests two names per folder and opens each list
// file of the folder used: O(folders searched).
#pragma once

#include <string>

#include "ListFolders.h"
#include "Streams.h"

// "muffra-check (Muffra) X.Y.Z", then one line on what the program is.
void WriteVersion(platform::COutputStream& output);

// The folders the filter searches, one line each in the order searched,
// "  PLACE: FOLDER (used)" for the one it reads; "(hidden: ...)" for a later
// one that holds a list, "(no list)" or "(no such folder)" for the others;
// "not set" or "none" for a place that is not searched; then one line per list file of
// the folder used, "PATH: exists", "PATH: missing (...)" or "PATH: exists
// but cannot be read (...)", or a line saying no folder holds a list; then a
// note when no muffra executable stands beside this program. An empty
// folder beside the program (its path not known) is shown as the current
// folder, which the filter then reads.
void WriteWhere(const CListPlaces& places, platform::COutputStream& output);
