// muffra-check's two information modes: --version (the GNU form) and --where
// (the two list files the filter reads, as the filter finds them, and whether
// each is there). Entry points: WriteVersion, WriteWhere. Cost: --where reads
// each list file once; both are O(list size).
#pragma once

#include <string>

#include "Streams.h"

// "muffra-check (Muffra) X.Y.Z", then one line on what the program is.
void WriteVersion(platform::COutputStream& output);

// One line per list file, "PATH: exists", "PATH: missing (...)" or "PATH:
// exists but cannot be read (...)", in the order the filter loads them; then
// a note when no muffra executable stands in `exeDirectory`, whose lists these
// are. `exeDirectory` is the folder of the running muffra-check with its
// trailing separator (the filter's own rule, GetExeDirectory), or empty when
// that is not known, in which case the filter, too, reads the current folder.
void WriteWhere(const std::string& exeDirectory, platform::COutputStream& output);
