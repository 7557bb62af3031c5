// Tests of the pattern stage: built once per run, it must answer on every
// line exactly as building a fresh CRegPattern for every entry and line would
// (the reference: entries in list order, empty ones skipped, stop at the
// first match). Random lists and lines from a fixed seed, then the stage's
// edge cases.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PatternStage.h"
#include "RegPattern.h"
#include "support/PatternLists.h"
#include "support/TestText.h"

namespace {

using testsupport::RandomText;

bool FreshAnswer(const std::vector<std::string>& patternList, const std::string& strLine) {
  for (const std::string& strEntry : patternList) {
    if (strEntry.empty()) continue;
    CRegPattern pattern(strEntry.c_str());
    if (pattern.IsMatch(strLine.c_str())) return true;
  }
  return false;
}

bool StageAnswer(CPatternStage& stage, const std::string& strLine) {
  return stage.MatchesPatternList(strLine.c_str(), strLine.size());
}

TEST(PatternStage, KeptPatternsAnswerAsFreshOnesOnEveryLine) {
  // Pattern bytes: letters of both cases, specials, a byte above 0x80.
  const std::string strPatternBytes = "aAbBeErR_ 0\x81.*+?|()[]^$\\<>-";
  const std::string strLineBytes = "aAbBeErR_ 0\x81\x9A.*()[]-x";
  std::mt19937 rng(1215);
  int nMatched = 0;
  int nLines = 0;
  for (int nList = 0; nList < 150; ++nList) {
    const std::vector<std::string> patternList =
        testsupport::RandomList(rng, 5, [&] { return RandomText(rng, strPatternBytes, 6); });
    CPatternStage stage(patternList);
    // One kept expression per entry as well, asked on every line in turn.
    std::vector<std::unique_ptr<CRegPattern>> kept = testsupport::BuildEachEntry(patternList);
    for (int nLine = 0; nLine < 40; ++nLine) {
      const std::string strLine = RandomText(rng, strLineBytes, 14);
      const bool bFresh = FreshAnswer(patternList, strLine);
      EXPECT_EQ(StageAnswer(stage, strLine), bFresh) << "list of " << patternList.size() << " starting \"" << patternList[0]
                                                     << "\" on \"" << strLine << "\"";
      for (std::size_t i = 0; i < patternList.size(); ++i) {
        if (patternList[i].empty()) continue;
        CRegPattern fresh(patternList[i].c_str());
        EXPECT_EQ(kept[i]->IsMatch(strLine.c_str()), fresh.IsMatch(strLine.c_str()))
            << "\"" << patternList[i] << "\" on \"" << strLine << "\"";
      }
      nMatched += bFresh ? 1 : 0;
      ++nLines;
    }
  }
  // Both answers occur often enough for the comparison to mean something.
  EXPECT_GT(nMatched, nLines / 10);
  EXPECT_LT(nMatched, nLines - nLines / 10);
}

TEST(PatternStage, EdgeCasesOfTheList) {
  const struct {
    std::vector<std::string> patternList;
    std::string strLine;
    bool bMatches;
  } cases[] = {
      {{}, "anything", false},
      {{""}, "anything", false},          // an empty entry matches nothing
      {{"", ""}, "", false},
      {{"x", ""}, "abc", false},
      {{"", "b"}, "abc", true},
      {{" "}, "a b", true},               // entries are not trimmed
      {{" "}, "ab", false},
      {{"error"}, "3 ERRORS", true},
      {{"(ab", "c"}, "abc", true},        // a malformed entry does not stop the rest
      {{"(ab"}, "(ab", false},
      {{"^$"}, "", true},
      {{"^$"}, " ", false},
      {{"\x81"}, "gr\x81n", true},
      {{"\x81"}, "gr\xFCn", false},
      {{"a**", "^warn"}, "Warning: x", true},
  };
  for (const auto& c : cases) {
    CPatternStage stage(c.patternList);
    EXPECT_EQ(StageAnswer(stage, c.strLine), c.bMatches)
        << c.patternList.size() << " entries on \"" << c.strLine << "\"";
    EXPECT_EQ(FreshAnswer(c.patternList, c.strLine), c.bMatches);
  }
}

}  // namespace
