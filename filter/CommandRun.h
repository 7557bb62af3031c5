// The filter over a command's output: `muffra [--log FILE] -- COMMAND
// [ARG...]` runs the command with its standard output and standard error
// joined in one pipe, filters what it writes by the same lists and loop as
// standard input, and ends with the command's status. Entry point:
// RunCommandFiltered. Per byte of output: what the filter costs, and with a
// log one write of it.
#pragma once

#include <string>
#include <vector>

// Runs `command` (command[0] found as the shell finds it) under the filter,
// with every byte it writes also written unfiltered to `logPath` unless that
// is empty. Returns the command's status (128 + N when signal N ended it;
// 127 when it was not found, 126 when it could not be started), or 2 when
// the log cannot be written or this process's own read or write failed.
// Every status but 0 comes with one line on standard error: the command's
// name and status with how many of its lines were left out, or the reason.
int RunCommandFiltered(const std::vector<std::string>& command, const std::string& logPath);

// Thousands separated by commas: 4013 as "4,013".
std::string WithThousands(unsigned long long nValue);
