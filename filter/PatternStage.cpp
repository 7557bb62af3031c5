// The pattern stage: builds the pattern list once and runs it over each line.
// Entry point: CPatternStage::MatchesPatternList. Cost per line: one pass of
// the set matcher (O(line length) once its states are cached); for a list too
// large for it, one IsMatch per built pattern up to the first that matches.
#include "PatternStage.h"

#include <new>

#include "RegPattern.h"
#include "RegSet.h"

CPatternStage::CPatternStage(const std::vector<std::string>& patternList) {
  m_patternOfEntry.assign(patternList.size(), NO_ENTRY);
  for (std::size_t nEntry = 0; nEntry < patternList.size(); ++nEntry) {
    // An entry ends at its first NUL; an empty one matches nothing.
    const char* const pszEntry = patternList[nEntry].c_str();
    if (pszEntry[0] == '\0') continue;
    m_patterns.push_back(std::make_unique<CRegPattern>(pszEntry));
    m_patternOfEntry[nEntry] = m_entryOfPattern.size();
    m_entryOfPattern.push_back(nEntry);
  }
  try {
    std::vector<const CRegProgram*> programs;
    for (const std::unique_ptr<CRegPattern>& pattern : m_patterns) programs.push_back(pattern->m_pRegProgram.get());
    m_pSet = std::make_unique<CRegSetMatcher>(programs);
  } catch (const std::bad_alloc&) {
    // Without memory for the set matcher the expressions are asked in turn:
    // slower, same answers.
    m_pSet.reset();
  }
}

CPatternStage::~CPatternStage() = default;

bool CPatternStage::MatchesPatternList(const char* pszLine, std::size_t nLength) {
  if (m_pSet) return m_pSet->regsetmatch(pszLine, nLength);
  return FindFirstMatchingEntry(pszLine) != NO_ENTRY;
}

std::size_t CPatternStage::FindFirstMatchingEntry(const char* pszLine) {
  for (std::size_t i = 0; i < m_patterns.size(); ++i) {
    if (m_patterns[i]->IsMatch(pszLine)) return m_entryOfPattern[i];
  }
  return NO_ENTRY;
}

void CPatternStage::FindMatchingPatterns(const char* pszLine, std::vector<std::size_t>& patterns) {
  patterns.clear();
  for (std::size_t i = 0; i < m_patterns.size(); ++i) {
    if (m_patterns[i]->IsMatch(pszLine)) patterns.push_back(i);
  }
}

CRegPattern* CPatternStage::PatternOfEntry(std::size_t nEntry) {
  const std::size_t nPattern = m_patternOfEntry.at(nEntry);
  return nPattern == NO_ENTRY ? nullptr : m_patterns[nPattern].get();
}
