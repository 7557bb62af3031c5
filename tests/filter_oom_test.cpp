// The filter when memory runs out, at every allocation of a whole run in
// turn (this executable fails allocations on demand; see AllocationFaults.h):
// a failure while a list is read or split empties only that list, and one
// while a pattern is built leaves only that pattern out, so
// no line is lost that the other list does not drop; a failure later ends the
// run with whole lines written, each one the run would have written; and
// nothing leaks either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Filter.h"
#include "ListFiles.h"
#include "PatternStage.h"
#include "Streams.h"
#include "support/AllocationFaults.h"
#include "support/StringStreams.h"
#include "support/TestFiles.h"

namespace {

using testsupport::ArmAllocationFault;
using testsupport::g_nAllocations;
using testsupport::g_nLive;

using testsupport::CStringSink;
using testsupport::CStringSource;

const char* const INPUT = "keep 1\ndrop me\nnoise here\n3 warnings\nkeep 2\nDROP TOO\nkeep 3\n";

std::string Expected(const std::string& posix) {
  if (!platform::TEXT_MODE_STREAMS) return posix;
  std::string text;
  for (const char ch : posix) {
    if (ch == '\n') text += '\r';
    text += ch;
  }
  return text;
}

struct CFixture {
  testsupport::CTempDir folder;
  std::string directory;
  std::string input = INPUT;
  CFixture() {
    testsupport::WriteFileBytes(folder.Path() / "MuffraLines.txt", "drop me\nDROP TOO");
    testsupport::WriteFileBytes(folder.Path() / "MuffraLinesRE.txt", "^noise\n[0-9]+ warnings\n");
    directory = folder.Path().string() + platform::PATH_SEPARATOR;
  }
  // One run with allocation nFailAt failing (-1: none); true when it did.
  // The sink's room is taken first: standard output needs no memory.
  bool Run(std::string& output, long nFailAt = -1) const {
    CStringSource source(input);
    CStringSink sink;
    sink.m_text.reserve(4 * input.size());
    ArmAllocationFault(nFailAt);
    RunFilterOver(directory, source, sink, false);
    const bool bFailed = nFailAt >= 0 && g_nAllocations > nFailAt;
    ArmAllocationFault(-1);
    output.swap(sink.m_text);
    return bFailed;
  }
};

TEST(FilterOutOfMemory, AFailureWhileTheListsLoadEmptiesOnlyThatList) {
  const CFixture fixture;
  const std::string both = Expected("keep 1\nkeep 2\nkeep 3\n");
  const std::string noExact = Expected("keep 1\ndrop me\nkeep 2\nDROP TOO\nkeep 3\n");
  const std::string noPatterns = Expected("keep 1\nnoise here\n3 warnings\nkeep 2\nkeep 3\n");
  const std::string neither = Expected("keep 1\ndrop me\nnoise here\n3 warnings\nkeep 2\nDROP TOO\nkeep 3\n");
  // Memory that runs out while one pattern is built leaves only that one out.
  const std::string noFirstPattern = Expected("keep 1\nnoise here\nkeep 2\nkeep 3\n");
  const std::string noSecondPattern = Expected("keep 1\n3 warnings\nkeep 2\nkeep 3\n");
  std::string first;
  fixture.Run(first);
  ASSERT_EQ(first, both);

  // The allocations of loading and building both lists, counted on the
  // same steps as the run takes them.
  ArmAllocationFault(-1);
  {
    const std::unique_ptr<CExactList> pExactList = LoadExactList(fixture.directory);
    const std::unique_ptr<CPatternStage> pStage = LoadPatternStage(fixture.directory);
  }
  const long nLoading = g_nAllocations;
  ASSERT_GT(nLoading, 10);

  bool bSawNoExact = false;
  bool bSawNoPatterns = false;
  bool bSawNoFirstPattern = false;
  bool bSawNoSecondPattern = false;
  for (long k = 0;; ++k) {
    const long nLiveBefore = g_nLive;
    bool bFailed = false;
    {
      std::string output;
      bFailed = fixture.Run(output, k);
      if (!bFailed) {
        EXPECT_EQ(output, both);
      } else if (k < nLoading) {
        EXPECT_TRUE(output == both || output == noExact || output == noPatterns || output == neither ||
                    output == noFirstPattern || output == noSecondPattern)
            << "allocation " << k << ": " << output;
        bSawNoExact = bSawNoExact || output == noExact;
        bSawNoPatterns = bSawNoPatterns || output == noPatterns;
        bSawNoFirstPattern = bSawNoFirstPattern || output == noFirstPattern;
        bSawNoSecondPattern = bSawNoSecondPattern || output == noSecondPattern;
      } else {
        // Filtering: whole lines, a prefix of the run's own output.
        EXPECT_EQ(both.compare(0, output.size(), output), 0) << "allocation " << k << ": " << output;
        EXPECT_TRUE(output.empty() || output.back() == '\n') << "allocation " << k;
      }
    }
    EXPECT_EQ(g_nLive, nLiveBefore) << "leak after allocation " << k << " failed";
    if (!bFailed) break;  // the whole run needs fewer allocations than k
  }
  EXPECT_TRUE(bSawNoExact);
  EXPECT_TRUE(bSawNoPatterns);
  EXPECT_TRUE(bSawNoFirstPattern);
  EXPECT_TRUE(bSawNoSecondPattern);
}

TEST(FilterOutOfMemory, AFailedLoadLeavesTheListAndMapAsTheyWere) {
  const CFixture fixture;
  const std::string path = fixture.directory + "MuffraLines.txt";
  for (long k = 0;; ++k) {
    const long nLiveBefore = g_nLive;
    bool bFailed = false;
    {
      std::vector<std::string> list{"before"};
      CListFileMap map;
      ArmAllocationFault(k);
      LoadListFile(path, list, &map);
      bFailed = g_nAllocations > k;
      ArmAllocationFault(-1);
      if (bFailed) {
        EXPECT_EQ(list, std::vector<std::string>{"before"}) << "allocation " << k;
        EXPECT_FALSE(map.m_bRead) << "allocation " << k;
        EXPECT_TRUE(map.m_fileBytes.empty() && map.m_entryOffsets.empty()) << "allocation " << k;
      } else {
        EXPECT_EQ(list, (std::vector<std::string>{"drop me", "DROP TOO"}));
        EXPECT_TRUE(map.m_bRead);
      }
    }
    EXPECT_EQ(g_nLive, nLiveBefore) << "leak after allocation " << k << " failed";
    if (!bFailed) break;
  }
}

}  // namespace
