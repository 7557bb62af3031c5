// The pattern stage: builds the pattern list once and runs it over each line.
// Entry point: CPatternStage::MatchesPatternList. Cost per line: one IsMatch
// per built pattern up to the first that matches, in list order.
#include "PatternStage.h"

#include "RegPattern.h"

CPatternStage::CPatternStage(const std::vector<std::string>& patternList) {
  for (const std::string& strEntry : patternList) {
    // An entry ends at its first NUL; an empty one matches nothing.
    if (strEntry.c_str()[0] == '\0') continue;
    m_patterns.push_back(std::make_unique<CRegPattern>(strEntry.c_str()));
  }
}

CPatternStage::~CPatternStage() = default;

bool CPatternStage::MatchesPatternList(const char* pszLine, std::size_t nLength) {
  (void)nLength;
  for (const std::unique_ptr<CRegPattern>& pattern : m_patterns) {
    if (pattern->IsMatch(pszLine)) return true;
  }
  return false;
}
