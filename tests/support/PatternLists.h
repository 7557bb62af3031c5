// Pattern lists for tests: one expression per entry, built as the filter
// builds each (case rewrite, then compile), to be asked one by one as the
// reference that the set matcher and the pattern stage must agree with.
// Entry point: BuildEachEntry. Cost: one rewrite and compile per entry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "RegPattern.h"

namespace testsupport {

// One CRegPattern per entry, in list order; null for an empty entry, which
// matches nothing.
std::vector<std::unique_ptr<CRegPattern>> BuildEachEntry(const std::vector<std::string>& entries);

// True when some built expression (nulls skipped) matches the line.
bool AnyMatches(std::vector<std::unique_ptr<CRegPattern>>& patterns, const std::string& strLine);

}  // namespace testsupport
