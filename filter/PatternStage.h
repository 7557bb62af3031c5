// The pattern stage: decides whether a line matches any entry of the pattern
// list (MuffraLinesRE.txt). Entry point: CPatternStage::MatchesPatternList.
// The patterns are built once per run when the stage is constructed; each
// line then costs one pass of the set matcher over it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CRegPattern;
class CRegSetMatcher;

class CPatternStage {
 public:
  // Builds the stage from the converted entries of the pattern list.
  explicit CPatternStage(const std::vector<std::string>& patternList);
  ~CPatternStage();
  CPatternStage(const CPatternStage&) = delete;
  CPatternStage& operator=(const CPatternStage&) = delete;

  // True when the line matches at least one pattern of the list.
  // Invariant: pszLine is NUL-terminated at nLength and has no NUL inside.
  bool MatchesPatternList(const char* pszLine, std::size_t nLength);

 private:
  // One expression per non-empty entry, in list order. An expression keeps
  // no state from one line to the next that changes an answer, so building
  // it once answers as building it anew for every line would.
  std::vector<std::unique_ptr<CRegPattern>> m_patterns;
  // The same expressions as one DFA that decides a line in one pass; it
  // answers exactly as asking m_patterns in turn. Null when the list is too
  // large for it, and then m_patterns are asked.
  std::unique_ptr<CRegSetMatcher> m_pSet;
};
