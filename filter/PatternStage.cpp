// The pattern stage: builds the pattern list once and runs it over each line.
// Entry point: CPatternStage::MatchesPatternList. Cost per line: one pass of
// the set matcher (O(line length) once its states are cached); for a list too
// large for it, one IsMatch per built pattern up to the first that matches.
#include "PatternStage.h"

#include "RegPattern.h"
#include "RegSet.h"

CPatternStage::CPatternStage(const std::vector<std::string>& patternList) {
  for (const std::string& strEntry : patternList) {
    // An entry ends at its first NUL; an empty one matches nothing.
    if (strEntry.c_str()[0] == '\0') continue;
    m_patterns.push_back(std::make_unique<CRegPattern>(strEntry.c_str()));
  }
  std::vector<const CRegProgram*> programs;
  for (const std::unique_ptr<CRegPattern>& pattern : m_patterns) programs.push_back(pattern->m_pRegProgram.get());
  m_pSet = std::make_unique<CRegSetMatcher>(programs);
  if (!m_pSet->regusable()) m_pSet.reset();
}

CPatternStage::~CPatternStage() = default;

bool CPatternStage::MatchesPatternList(const char* pszLine, std::size_t nLength) {
  if (m_pSet) return m_pSet->regsetmatch(pszLine, nLength);
  for (const std::unique_ptr<CRegPattern>& pattern : m_patterns) {
    if (pattern->IsMatch(pszLine)) return true;
  }
  return false;
}
