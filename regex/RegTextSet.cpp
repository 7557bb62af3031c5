// regcompileset: pattern texts compiled and handed to the set matcher (see
// RegTextSet.h). Entry point: regcompileset. Cost: one rewrite and compile
// per entry plus the set's construction.
#include "RegTextSet.h"

#include <memory>

#include "RegProgram.h"

CRegSetMatcher regcompileset(const std::vector<std::string>& patternList, std::size_t nCacheLimit,
                             std::size_t nShardStates, std::size_t nPrefilterMinPatterns) {
  std::vector<std::unique_ptr<CRegProgram>> programs;
  std::vector<const CRegProgram*> programList;
  for (const std::string& strPattern : patternList) {
    if (strPattern.c_str()[0] == '\0') continue;
    programs.push_back(std::make_unique<CRegProgram>(strPattern.c_str()));
    programList.push_back(programs.back().get());
  }
  // Returned as built: the matcher is neither copied nor moved.
  return CRegSetMatcher(programList, nCacheLimit, nShardStates, nPrefilterMinPatterns);
}
