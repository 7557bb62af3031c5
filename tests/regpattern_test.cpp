// Tests of the expression objects: the case-fold rewrite, CRegProgram built
// from a pattern, CRegPattern::IsMatch with its error texts, and out of
// memory at every allocation of building and searching (this executable
// replaces the global operator new to fail on demand and to count what is
// still allocated).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "RegMatcher.h"
#include "RegPattern.h"
#include "RegProgram.h"
#include "support/AllocationFaults.h"
#include "support/ProgramChecks.h"

using testsupport::g_nAllocations;
using testsupport::g_nFailAt;
using testsupport::g_nLive;

namespace {

std::string Fold(const std::string& strPattern) {
  // Exactly 4n+1 bytes: the sanitizer build catches a write past them.
  std::unique_ptr<char[]> buffer(new char[4 * strPattern.size() + 1]);
  regfoldcase(strPattern.c_str(), buffer.get());
  return buffer.get();
}

TEST(RegFoldCase, RewritesLettersOutsideBrackets) {
  const struct {
    std::string strPattern;
    std::string strExpected;
  } cases[] = {
      {"abc", "[Aa][Bb][Cc]"},
      {"[a-z]x", "[a-z][Xx]"},
      {"[^a]", "[^a]"},
      {"\\[q", "\\[q"},               // an escaped [ still turns brackets on
      {"a]b", "[Aa]][Bb]"},           // a ] outside brackets is copied
      {"\\d", "\\[Dd]"},              // escaped letters fold like any other
      {"\x81\xE9\xFC", "\x81\xE9\xFC"},  // bytes from 0x80 up are no letters
      {"", ""},
      {"Zz", "[Zz][Zz]"},
      {"[ab]c]d", "[ab][Cc]][Dd]"},
      {"[[a]b", "[[a][Bb]"},
      {"[]a]b", "[][Aa]][Bb]"},       // the first ] turns brackets off by its value alone
      {"09_ .*+?|()^$\\<\\>", "09_ .*+?|()^$\\<\\>"},
      {"@`{~", "@`{~"},               // neighbours of the letter ranges
      {"(Ab)*", "([Aa][Bb])*"},
  };
  for (const auto& c : cases) EXPECT_EQ(Fold(c.strPattern), c.strExpected) << c.strPattern;
  // Letters only fill the 4n+1 bytes exactly.
  const std::string strLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  EXPECT_EQ(Fold(strLetters).size(), 4 * strLetters.size());
}

TEST(RegProgramFromPattern, CompilesTheRewrittenText) {
  CRegProgram letters("ab");
  EXPECT_TRUE(letters.m_bCompiled);
  EXPECT_EQ(letters.m_chFirstByte, 0);  // a letter becomes a set: no hint
  CRegProgram digits("1ab");
  EXPECT_EQ(digits.m_chFirstByte, '1');
  CRegProgram failed("a**");
  EXPECT_FALSE(failed.m_bCompiled);
  EXPECT_EQ(failed.m_strErrorText, "nested *?+");
  testsupport::ExpectFailedState(failed);
  EXPECT_EQ(failed.m_nRequiredLength, 0);
}

TEST(RegPatternIsMatch, TableOfCases) {
  const struct {
    std::string strPattern;
    std::string strLine;
    bool bMatches;
  } cases[] = {
      {"abc", "xABcx", true},
      {"[a-z]x", "QX", false},
      {"[a-z]x", "qX", true},
      {"[^a]", "A", true},
      {"\\[q", "x[q", true},
      {"\\[q", "x[Q", false},
      {"a]b", "A]B", true},
      {"\\d", "x[Dd]y", true},
      {"\\d", "d", false},
      {"\x81", "\x9A", false},
      {"\x81", "x\x81", true},
      {"a**", "", false},
      {"a**", "a", false},
      {"error", "An ERROR here", true},
      {"error", "Error", true},
      {"error", "err", false},
      {" ", "a b", true},
      {" ", "ab", false},
      {"^$", "", true},
      {"^$", "a", false},
      {"(ab", "ab", false},
      {"Zz", "zZ", true},
      {"[A-Z]+", "abc", false},
      {"\\<word\\>", "a Word.", true},
      {"\\<word\\>", "swordfish", false},
      {"x*", "", true},
      {"^warning: [0-9]+", "WARNING: 12 unused", true},
  };
  for (const auto& c : cases) {
    CRegPattern pattern(c.strPattern.c_str());
    EXPECT_EQ(pattern.IsMatch(c.strLine.c_str()), c.bMatches) << c.strPattern << " on " << c.strLine;
  }
}

TEST(RegPatternIsMatch, ClearsBothErrorTextsAndRecordsTheSubject) {
  CRegPattern pattern("a**");
  ASSERT_NE(pattern.m_pRegProgram, nullptr);
  EXPECT_EQ(pattern.m_pSubject, nullptr);
  EXPECT_EQ(pattern.m_pRegProgram->m_strErrorText, "nested *?+");
  pattern.m_errorHandler.m_strErrorText = "stale";
  const char* pszLine = "line";
  EXPECT_FALSE(pattern.IsMatch(pszLine));
  EXPECT_EQ(pattern.m_pSubject, pszLine);
  // The compile message is gone; the search of no program left code 2.
  EXPECT_EQ(pattern.m_pRegProgram->m_strErrorText, "corrupted regexp");
  EXPECT_TRUE(pattern.m_errorHandler.m_strErrorText.empty());

  CRegPattern good("b");
  good.m_pRegProgram->m_strErrorText = "stale";
  EXPECT_TRUE(good.IsMatch("abc"));
  EXPECT_TRUE(good.m_pRegProgram->m_strErrorText.empty());
}

TEST(RegPatternIsMatch, WithoutAProgramGivesCode24) {
  CRegPattern pattern("a");
  pattern.m_pRegProgram.reset();
  EXPECT_FALSE(pattern.IsMatch("a"));
  EXPECT_EQ(pattern.m_errorHandler.m_strErrorText, "NULL regexp");
}

// Runs fn with allocation number k failing, for k = 0, 1, ... until fn runs
// through; after every failure nothing allocated inside fn may be left.
template <class F>
int FailEachAllocation(F fn) {
  for (long k = 0;; ++k) {
    const long nLiveBefore = g_nLive;
    g_nAllocations = 0;
    g_nFailAt = k;
    bool bThrew = false;
    try {
      fn();
    } catch (const std::bad_alloc&) {
      bThrew = true;
    }
    g_nFailAt = -1;
    EXPECT_EQ(g_nLive, nLiveBefore) << "leak after allocation " << k << " failed";
    if (!bThrew) return static_cast<int>(k);
  }
}

TEST(RegPatternOutOfMemory, BuildingPassesBadAllocOutAndLeaksNothing) {
  const int nAllocations = FailEachAllocation([] {
    CRegPattern pattern("(err|warn)ing: [0-9]+ of \\<a+\\>");
    EXPECT_TRUE(pattern.m_pRegProgram->m_bCompiled);
  });
  EXPECT_GE(nAllocations, 3);  // the pattern, its program object, the buffer, the program
}

TEST(RegPatternOutOfMemory, SearchingPassesBadAllocOutAndLeaksNothing) {
  // A line long enough for heap frames, the memo and kept errors.
  CRegPattern pattern("(a|b|ab)*c");
  std::string strLine;
  for (int i = 0; i < 3000; ++i) strLine += "ab";
  const int nAllocations = FailEachAllocation([&] { EXPECT_FALSE(pattern.IsMatch(strLine.c_str())); });
  EXPECT_GE(nAllocations, 2);
}

}  // namespace
