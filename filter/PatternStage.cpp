// The pattern stage: builds the pattern list once and runs it over each line.
// Entry point: CPatternStage::MatchesPatternList. Until the expression engine
// is wired in, no line matches a pattern.
#include "PatternStage.h"

CPatternStage::CPatternStage(const std::vector<std::string>& patternList) {
  (void)patternList;
}

bool CPatternStage::MatchesPatternList(const char* pszLine, std::size_t nLength) {
  (void)pszLine;
  (void)nLength;
  return false;
}
