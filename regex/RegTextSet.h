// A set matcher built straight from pattern texts, for tests, tools and
// benchmarks (the filter builds its set from the programs its pattern stage
// already holds).
//
// Entry point: regcompileset. Cost: one case-fold rewrite and one compile
// per entry, then the set matcher's construction.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "RegSet.h"

// The set matcher of the list: every non-empty entry rewritten for case and
// compiled as CRegProgram(entry) does (an entry ends at its first NUL; empty
// ones are skipped; one that fails to compile matches nothing). The programs
// live only while the set is built. Arguments as CRegSetMatcher takes them.
CRegSetMatcher regcompileset(const std::vector<std::string>& patternList,
                             std::size_t nCacheLimit = REG_SET_CACHE_AUTO,
                             std::size_t nShardStates = REG_SET_SHARD_NFA_STATES,
                             std::size_t nPrefilterMinPatterns = REG_SET_PREFILTER_MIN_PATTERNS);
