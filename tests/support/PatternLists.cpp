// Pattern lists built entry by entry for tests (see PatternLists.h). Entry
// point: BuildEachEntry. Cost: one rewrite and compile per entry; AnyMatches
// one search per expression up to the first match.
#include "PatternLists.h"

namespace testsupport {

std::vector<std::unique_ptr<CRegPattern>> BuildEachEntry(const std::vector<std::string>& entries) {
  std::vector<std::unique_ptr<CRegPattern>> patterns;
  for (const std::string& strEntry : entries) {
    patterns.push_back(strEntry.empty() ? nullptr : std::make_unique<CRegPattern>(strEntry.c_str()));
  }
  return patterns;
}

bool AnyMatches(std::vector<std::unique_ptr<CRegPattern>>& patterns, const std::string& strLine) {
  for (const std::unique_ptr<CRegPattern>& pPattern : patterns) {
    if (pPattern && pPattern->IsMatch(strLine.c_str())) return true;
  }
  return false;
}

}  // namespace testsupport
