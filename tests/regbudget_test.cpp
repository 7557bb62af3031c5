// Memory bounds of a search: the engine holds no more than the named budgets
// of RegBudgets.h beyond the line itself, on every path. The backtracking
// walk on a 16 MB line, which needs a choice point or two per byte, hands the
// search to the set matcher when its stack or memo would pass its budget,
// with the same answer; the set matcher's own memory does not grow with the
// line; an entry too long to compile is refused from its length, before the
// case rewrite's buffer, and costs the other entries nothing.
//
// This executable counts the bytes of every allocation (operator new is
// replaced below), so a test can read the peak it reached.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "PatternStage.h"
#include "RegBudgets.h"
#include "RegPattern.h"
#include "RegProgram.h"
#include "RegSet.h"

namespace {

std::size_t g_nLiveBytes = 0;  // bytes allocated and not yet freed
std::size_t g_nPeakBytes = 0;  // the most g_nLiveBytes has been since the last reset

// A header before each block holds its size.
constexpr std::size_t HEADER = 16;

void* CountedAllocate(std::size_t nSize) {
  unsigned char* p = static_cast<unsigned char*>(std::malloc(nSize + HEADER));
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(p, &nSize, sizeof nSize);
  g_nLiveBytes += nSize;
  if (g_nLiveBytes > g_nPeakBytes) g_nPeakBytes = g_nLiveBytes;
  return p + HEADER;
}

void CountedFree(void* pBlock) {
  if (pBlock == nullptr) return;
  unsigned char* p = static_cast<unsigned char*>(pBlock) - HEADER;
  std::size_t nSize = 0;
  std::memcpy(&nSize, p, sizeof nSize);
  g_nLiveBytes -= nSize;
  std::free(p);
}

// Bytes allocated at the peak of `work` beyond what was live before it.
template <class TWork>
std::size_t PeakOf(TWork&& work) {
  const std::size_t nBefore = g_nLiveBytes;
  g_nPeakBytes = nBefore;
  work();
  return g_nPeakBytes - nBefore;
}

constexpr std::size_t MiB = std::size_t{1} << 20;
// Everything a backtracking search may hold beyond the line: its stack, its
// memo, and the set matcher that finishes it, with room for small objects.
constexpr std::size_t SEARCH_BOUND = REG_FRAME_MAX_BYTES + REG_MEMO_MAX_BYTES + REG_FALLBACK_CACHE_BYTES + MiB;

}  // namespace

void* operator new(std::size_t nSize) { return CountedAllocate(nSize); }
void* operator new[](std::size_t nSize) { return CountedAllocate(nSize); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }

namespace {

TEST(RegBudget, BacktrackingOnA16MbLineStaysWithinItsBudgets) {
  struct SCase {
    const char* pszPattern;
    char chLast;  // the line's last byte; the rest is 'a'
    bool bExpected;
  };
  const SCase cases[] = {
      {"(a|a)*b", 'a', false}, {"(a|a)*b", 'b', true},  {"(a|b)*$", 'a', true},
      {"(a+)+b", 'a', false},  {"((a)|b)*c", 'c', true}, {"^(a|aa)*$", 'b', false},
  };
  const std::size_t nLength = 16 * MiB;
  std::string strLine(nLength, 'a');
  for (const SCase& c : cases) {
    strLine.back() = c.chLast;
    CRegPattern pattern(c.pszPattern);
    ASSERT_TRUE(pattern.m_pRegProgram->m_bCompiled) << c.pszPattern;
    bool bMatched = !c.bExpected;
    const std::size_t nPeak = PeakOf([&] { bMatched = pattern.IsMatch(strLine.c_str()); });
    EXPECT_EQ(bMatched, c.bExpected) << c.pszPattern << " ending in " << c.chLast;
    EXPECT_LE(nPeak, SEARCH_BOUND) << c.pszPattern << " ending in " << c.chLast;
  }
}

// The same searches through the filter's stage: the set matcher decides the
// line, and the diagnostics (muffra-check --explain) name the entry, each in
// bounded memory.
TEST(RegBudget, PatternStageOnA16MbLineStaysWithinItsBudgets) {
  const std::vector<std::string> entries = {"(a|a)*c", "x", "(a|a)*b$"};
  CPatternStage stage(entries);
  std::string strLine(16 * MiB, 'a');
  strLine.back() = 'b';
  bool bMatched = false;
  std::size_t nPeak = PeakOf([&] { bMatched = stage.MatchesPatternList(strLine.c_str(), strLine.size()); });
  EXPECT_TRUE(bMatched);
  EXPECT_LE(nPeak, REG_SET_CACHE_BYTES_MAX + MiB);
  std::size_t nEntry = CPatternStage::NO_ENTRY;
  nPeak = PeakOf([&] { nEntry = stage.FindFirstMatchingEntry(strLine.c_str()); });
  EXPECT_EQ(nEntry, 2u);
  EXPECT_LE(nPeak, SEARCH_BOUND + REG_SET_CACHE_BYTES_MAX);
}

TEST(RegBudget, AnEntryTooLongToCompileIsKnownFromItsLength) {
  // Ordinary text: its program would be far above the largest one anyway.
  const std::string strHuge(REG_MAX_PATTERN_BYTES + 1, 'x');
  std::size_t nPeak = PeakOf([&] {
    CRegProgram program(strHuge.c_str());
    EXPECT_FALSE(program.m_bCompiled);
    EXPECT_EQ(program.m_strErrorText, "regexp too big");
  });
  EXPECT_LT(nPeak, 4096u);
  // At the bound the rewrite is made and the compile refuses the program.
  const std::string strAtBound(REG_MAX_PATTERN_BYTES, 'x');
  CRegProgram atBound(strAtBound.c_str());
  EXPECT_FALSE(atBound.m_bCompiled);
  EXPECT_EQ(atBound.m_strErrorText, "regexp too big");

  // The other entries of the list still apply.
  CPatternStage stage({strHuge, "drop", "^x+$"});
  for (const char* pszLine : {"drop this", "xxxx", "keep"}) {
    EXPECT_EQ(stage.MatchesPatternList(pszLine, std::strlen(pszLine)), std::strcmp(pszLine, "keep") != 0)
        << pszLine;
  }
  EXPECT_EQ(stage.FindFirstMatchingEntry(strHuge.c_str()), 2u);
}

}  // namespace
