// The pattern stage: decides whether a line matches any entry of the pattern
// list (MuffraLinesRE.txt). Entry point: CPatternStage::MatchesPatternList.
// The patterns are built once per run when the stage is constructed; each
// line then costs one match attempt per built pattern.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CRegPattern;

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
};
