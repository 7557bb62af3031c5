// The set matcher when memory runs out during a search (this executable
// fails allocations on demand; see AllocationFaults.h): for every allocation
// of a run over several lines in turn, that one fails; the std::bad_alloc
// leaves the search, and every later search on the same matcher still
// answers what asking each expression's IsMatch in turn answers, on lines
// its state cache already holds and on new ones. Run with small caches and
// small shards too, so that a failure can strike while the cache is emptied,
// while a line is finished without the cache, and in any shard.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "RegPattern.h"
#include "RegSet.h"
#include "RegTextSet.h"
#include "support/AllocationFaults.h"
#include "support/PatternLists.h"

namespace {

using testsupport::ArmAllocationFault;
using testsupport::g_nAllocations;
using testsupport::g_nLive;

const std::vector<std::string> PATTERNS = {
    "^warning: unused",       "error[0-9]+",  "\\<foo\\>",          "x*y+z",      "done$",
    "^$",                     "(ab|cd)+e",    "[^a-z ][^a-z ][^a-z ]",         "note.*here", "a.b.c.d",
    "^[ \t]*#include", "q(u|v)*x",     "\\<[A-Z][a-z]+\\>$", "0x[0-9a-f]+", "zzz|yyy|^www",
};

// Lines that meet many DFA states, matching and not, in no particular order.
const std::vector<std::string> LINES = {
    "warning: unused variable 'x'",
    "   #include <vector>",
    "compiler said error42 twice",
    "nothing to see",
    "the foo bar",
    "food",
    "xxxxyyyz and more",
    "",
    "abcdabe",
    "a1b2c3d",
    "all done",
    "ABC at the start",
    "a note, right here",
    "quvvux",
    "value 0xdeadbeef",
    "trailing Word",
    "abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz",
    "www.example",
    "the last line, no match",
};

// More lines, asked only after a failure: new states after the failure.
const std::vector<std::string> LATER_LINES = {
    "   #includes",        "warning: unused parameter", "abab cdcde",       "q x qux quux",
    "foo",                 "error",                     "0x",               "a-b-c-d!",
    "yyy zzz",             "Done",                      "tail Capital",     "lower case only",
};

bool Reference(const std::vector<std::unique_ptr<CRegPattern>>& patterns, const std::string& strLine) {
  for (const auto& pPattern : patterns) {
    if (pPattern->IsMatch(strLine.c_str())) return true;
  }
  return false;
}

struct SConfig {
  const char* pszName;
  std::size_t nCacheLimit;
  std::size_t nShardStates;
};

TEST(RegSetOutOfMemory, EveryFailedAllocationLeavesTheMatcherSound) {
  const SConfig configs[] = {
      {"automatic cache, one shard", REG_SET_CACHE_AUTO, REG_SET_SHARD_NFA_STATES},
      {"small cache, small shards", 1500, 40},
      {"tiny cache (uncached lines)", 200, REG_SET_SHARD_NFA_STATES},
  };
  std::vector<std::unique_ptr<CRegPattern>> patterns = testsupport::BuildEachEntry(PATTERNS);
  std::vector<std::string> all(LINES);
  all.insert(all.end(), LATER_LINES.begin(), LATER_LINES.end());
  std::vector<bool> expected;
  int nMatching = 0;
  for (const std::string& strLine : all) {
    expected.push_back(Reference(patterns, strLine));
    nMatching += expected.back() ? 1 : 0;
  }
  // Every pattern is well formed and matches some line, and both answers
  // occur, or the checks below would prove little.
  for (std::size_t n = 0; n < patterns.size(); ++n) {
    bool bAny = false;
    for (const std::string& strLine : all) bAny = bAny || patterns[n]->IsMatch(strLine.c_str());
    EXPECT_TRUE(bAny) << PATTERNS[n];
  }
  ASSERT_GT(nMatching, 5);
  ASSERT_LT(nMatching, static_cast<int>(all.size()) - 5);

  for (const SConfig& config : configs) {
    SCOPED_TRACE(config.pszName);
    int nFailures = 0;
    for (long k = 0;; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k) + " failed");
      const long nLiveBefore = g_nLive;
      {
        CRegSetMatcher matcher = regcompileset(PATTERNS, config.nCacheLimit, config.nShardStates);
        ArmAllocationFault(k);
        bool bThrew = false;
        std::size_t nLine = 0;
        try {
          for (; nLine < LINES.size(); ++nLine) {
            const bool bGot = matcher.regsetmatch(LINES[nLine].data(), LINES[nLine].size());
            EXPECT_EQ(bGot, expected[nLine]) << "line \"" << LINES[nLine] << "\" before the failure";
          }
        } catch (const std::bad_alloc&) {
          bThrew = true;
        }
        const bool bReached = g_nAllocations > k;
        ArmAllocationFault(-1);
        EXPECT_EQ(bThrew, bReached);
        if (!bReached) {
          EXPECT_GT(k, 0) << "the searches allocated nothing";
          break;
        }
        ++nFailures;
        // Twice over every line: the second round runs from the cache the
        // first one built after the failure.
        for (int nRound = 0; nRound < 2; ++nRound) {
          for (std::size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(matcher.regsetmatch(all[i].data(), all[i].size()), expected[i])
                << "line \"" << all[i] << "\", round " << nRound << ", the failure struck at line " << nLine;
          }
        }
        if (::testing::Test::HasFailure()) return;  // one report, not hundreds
      }
      EXPECT_EQ(g_nLive, nLiveBefore) << "leak";
    }
    EXPECT_GT(nFailures, 3);
  }
}

}  // namespace
