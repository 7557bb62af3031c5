// The folder of the running executable (the first place searched for the
// list files, see ListFolders.h), and the path helpers that make a folder
// name ready for a file name to follow.
// Entry point: GetExeDirectory. Everything here runs once at start-up and
// costs O(path length).
#pragma once

#include <string>

// Cuts `path` after its last `chSeparator`; empty when there is none.
std::string CutToDirectory(const std::string& path, char chSeparator);

// The folder of the running executable with its trailing separator, however
// long, or the empty string (the current folder) when the path is not
// available.
std::string GetExeDirectory();

// `directory` as a file name may follow it: a separator ('/' or the
// platform's own) is appended unless it ends in one already or is empty (the
// current folder).
std::string WithSeparator(std::string directory);
