// Tests of the pattern stage: built once per run, it must answer on every
// line exactly as building a fresh CRegPattern for every entry and line would
// (the reference: entries in list order, empty ones skipped, stop at the
// first match). Random lists and lines from a fixed seed, then the stage's
// edge cases, and the stage built in a list file's own bytes against the
// stage built from the entries split out of them.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ListFiles.h"
#include "PatternStage.h"
#include "RegBudgets.h"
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

namespace {

TEST(PatternStage, BuiltInAFilesBytesAnswersAsBuiltFromItsEntries) {
  // The stage built in a list file's own buffer (entries as views, 0xFC
  // converted in place, no NUL after the last entry) against the stage built
  // from the entries SplitLines and ConvertEntryCodePage make of the same
  // bytes: the same entries, patterns and answers. The files have every
  // separator, NULs inside entries, 0xFC, and now and then an entry refused
  // for its length.
  const std::string strFileBytes = std::string("aAbB.*+|()[]^$\\-\xFC\x81 \r\n\x1A", 22) + std::string(1, '\0');
  const std::string strLineBytes = "aAbB.*()[]-x \x81\xFC";
  std::mt19937 rng(20261215);
  for (int nRound = 0; nRound < 400; ++nRound) {
    std::string file = RandomText(rng, strFileBytes, 40);
    if (nRound % 50 == 0) file += "\n" + std::string(REG_MAX_PATTERN_BYTES + 1, 'a') + "\nab";
    std::vector<char> bytes(file.begin(), file.end());
    bytes.push_back('\0');
    std::vector<std::string> entries;
    SplitLines(bytes, entries);
    for (std::string& entry : entries) ConvertEntryCodePage(entry);
    CPatternStage fromEntries(entries);
    CListFileBytes fileBytes;
    fileBytes.m_bytes.assign(file.begin(), file.end());
    CPatternStage fromFile(std::move(fileBytes));

    ASSERT_EQ(fromFile.EntryCount(), entries.size()) << nRound;
    ASSERT_EQ(fromFile.PatternCount(), fromEntries.PatternCount()) << nRound;
    for (std::size_t p = 0; p < fromFile.PatternCount(); ++p) {
      ASSERT_EQ(fromFile.EntryOfPattern(p), fromEntries.EntryOfPattern(p)) << nRound;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      CRegPattern* const pFromFile = fromFile.PatternOfEntry(i);
      CRegPattern* const pFromEntries = fromEntries.PatternOfEntry(i);
      ASSERT_EQ(pFromFile == nullptr, pFromEntries == nullptr) << nRound;
      if (pFromFile == nullptr) continue;
      EXPECT_EQ(pFromFile->m_pRegProgram->m_bCompiled, pFromEntries->m_pRegProgram->m_bCompiled) << entries[i].size();
      EXPECT_EQ(pFromFile->m_pRegProgram->m_strErrorText, pFromEntries->m_pRegProgram->m_strErrorText);
    }
    for (int nLine = 0; nLine < 20; ++nLine) {
      const std::string strLine = RandomText(rng, strLineBytes, 12);
      ASSERT_EQ(StageAnswer(fromFile, strLine), StageAnswer(fromEntries, strLine)) << nRound << ": " << strLine;
      ASSERT_EQ(fromFile.FindFirstMatchingEntry(strLine.c_str()), fromEntries.FindFirstMatchingEntry(strLine.c_str()));
    }
  }
}

}  // namespace
