// The filter when memory runs out, at every allocation of a whole run in
// turn (this executable fails allocations on demand; see AllocationFaults.h):
// a failure while a list is read or split empties only that list, and one
// while a pattern is built leaves only that pattern out, so no line is lost
// that the other list does not drop; a failure while a line is decided keeps
// that line and the run goes on; a failure in the streams' own set-up ends
// the run with whole lines written, each one the run would have written, and
// status 2; muffra-check's loading keeps each list whole or says that
// memory ran out for it; and nothing leaks either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Check.h"
#include "Filter.h"
#include "ListFiles.h"
#include "PatternStage.h"
#include "RegBudgets.h"
#include "RegPattern.h"
#include "Streams.h"
#include "support/AllocationFaults.h"
#include "support/StringStreams.h"
#include "support/TestFiles.h"
#include "support/TestText.h"

namespace {

using testsupport::ArmAllocationFault;
using testsupport::g_nAllocations;
using testsupport::g_nLive;

using testsupport::CStringSink;
using testsupport::CStringSource;
using testsupport::KeepAllTrimmed;

const char* const INPUT = "keep 1\ndrop me\nnoise here\n3 warnings\nkeep 2\nDROP TOO\nkeep 3\n";

// The output of a POSIX run as the filter writes it on this platform.
std::string Expected(const std::string& posix) { return testsupport::WithPlatformLineEnds(posix); }

std::vector<std::string> SplitAtLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t nStart = 0;
  for (std::size_t nLf; (nLf = text.find('\n', nStart)) != std::string::npos; nStart = nLf + 1) {
    lines.push_back(text.substr(nStart, nLf - nStart + 1));
  }
  if (nStart < text.size()) lines.push_back(text.substr(nStart));
  return lines;
}

// True when `output` is `all` with some lines left out, but none of `kept`.
bool KeepsAtLeast(const std::string& output, const std::string& kept, const std::string& all) {
  const std::vector<std::string> outLines = SplitAtLf(output);
  const std::vector<std::string> keptLines = SplitAtLf(kept);
  std::size_t nOut = 0;
  std::size_t nKept = 0;
  for (const std::string& line : SplitAtLf(all)) {
    const bool bMustKeep = nKept < keptLines.size() && keptLines[nKept] == line;
    if (bMustKeep) ++nKept;
    if (nOut < outLines.size() && outLines[nOut] == line) {
      ++nOut;
    } else if (bMustKeep) {
      return false;
    }
  }
  return nOut == outLines.size() && nKept == keptLines.size();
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
  bool Run(std::string& output, long nFailAt = -1, int* pStatus = nullptr) const {
    CStringSource source(input);
    CStringSink sink;
    sink.m_text.reserve(4 * input.size());
    std::string strError;
    strError.reserve(64);
    ArmAllocationFault(nFailAt);
    const int nStatus = RunFilterOver(directory, source, sink, false, &strError);
    if (pStatus != nullptr) *pStatus = nStatus;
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
  bool bSawUndecidedKept = false;
  bool bSawNoFirstPattern = false;
  bool bSawNoSecondPattern = false;
  for (long k = 0;; ++k) {
    const long nLiveBefore = g_nLive;
    bool bFailed = false;
    {
      std::string output;
      int nStatus = -1;
      bFailed = fixture.Run(output, k, &nStatus);
      if (!bFailed) {
        EXPECT_EQ(nStatus, 0);
        EXPECT_EQ(output, both);
      } else if (k < nLoading) {
        EXPECT_TRUE(output == both || output == noExact || output == noPatterns || output == neither ||
                    output == noFirstPattern || output == noSecondPattern)
            << "allocation " << k << ": " << output;
        bSawNoExact = bSawNoExact || output == noExact;
        bSawNoPatterns = bSawNoPatterns || output == noPatterns;
        bSawNoFirstPattern = bSawNoFirstPattern || output == noFirstPattern;
        bSawNoSecondPattern = bSawNoSecondPattern || output == noSecondPattern;
      } else if (nStatus == 0) {
        // A line that could not be decided is kept; every other line is
        // decided as in the run without failure.
        EXPECT_TRUE(KeepsAtLeast(output, both, Expected(fixture.input))) << "allocation " << k << ": " << output;
        bSawUndecidedKept = bSawUndecidedKept || output != both;
      } else {
        // The streams could not be set up: whole lines, a prefix of the
        // run's own output, and the failure is told.
        EXPECT_EQ(nStatus, 2) << "allocation " << k;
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
  EXPECT_TRUE(bSawUndecidedKept);
}

TEST(FilterOutOfMemory, ALineTheBufferCannotGrowForIsPassedThroughWhole) {
  // Random lines, some far longer than the block, with NUL, CR and space
  // bytes, read in small blocks; the buffer's growth fails at each of its
  // allocations in turn. Whether a line was held whole or passed through in
  // pieces, every line arrives whole, its end trimmed, in order.
  std::mt19937 random(2024);
  const std::string alphabet = std::string("ab  \r\r\n", 7) + std::string(1, '\0');
  for (int nRound = 0; nRound < 60; ++nRound) {
    std::string input;
    const int nLines = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < nLines; ++i) {
      std::string line(random() % 3 == 0 ? 40 + random() % 200 : random() % 8, 'a');
      // No LF inside, and no run of CR and space longer than 4 bytes: a run
      // that fills the whole buffer of a line passed through has to leave
      // untrimmed (the blocks here hold 5 bytes or more).
      std::size_t nRun = 0;
      for (char& ch : line) {
        ch = alphabet[random() % (alphabet.size() - 1)];
        nRun = ch == ' ' || ch == '\r' ? nRun + 1 : 0;
        if (nRun > 4) ch = 'a', nRun = 0;
      }
      if (!line.empty() && random() % 2 == 0) line[random() % line.size()] = '\0';
      input += line;
      if (i + 1 < nLines || random() % 2 == 0) input += '\n';
    }
    const std::size_t nBlock = 5 + random() % 8;
    for (long k = 0;; ++k) {
      CStringSource source(input);
      CStringSink sink;
      sink.m_text.reserve(2 * input.size() + 64);  // writing needs no memory
      bool bFailed = false;
      {
        platform::COutputStream output(sink, false, false, 16);
        platform::CInputStream stream(source, nullptr, false, nBlock);
        stream.SetCutLineHandler([&output](const char* pData, std::size_t nSize, bool bLineEnd, bool bBufferFull) {
          return PassCutLine(output, pData, nSize, bLineEnd, bBufferFull);
        });
        ArmAllocationFault(k);
        char* pLine = nullptr;
        std::size_t nLength = 0;
        while (stream.ReadLine(pLine, nLength)) output.WriteLine(pLine, TrimLineEnd(pLine, nLength));
        bFailed = g_nAllocations > k;
        ArmAllocationFault(-1);
      }
      ASSERT_EQ(sink.m_text, KeepAllTrimmed(input)) << "round " << nRound << ", allocation " << k;
      if (!bFailed) break;
    }
  }
}

TEST(FilterOutOfMemory, TheWholeFilterKeepsALineItCannotHoldAndGoesOn) {
  // Lines longer than the input block, among lines the lists drop: a failure
  // anywhere in the run keeps at least every line the run keeps.
  CFixture fixture;
  const std::string longKeep = std::string(200000, 'k') + "  ";
  const std::string longNoise = "noise " + std::string(150000, 'n');
  fixture.input = "keep 1\n" + longKeep + "\ndrop me\n" + longNoise + "\nkeep 2\n" + longKeep + "\r\nkeep 3";
  std::string all;
  ASSERT_FALSE(fixture.Run(all));
  const std::string both = "keep 1\n" + std::string(200000, 'k') + "\nkeep 2\n" + std::string(200000, 'k') +
                           "\nkeep 3\n";
  ASSERT_EQ(all, Expected(both));
  const std::string keepAll = Expected(KeepAllTrimmed(fixture.input));
  bool bSawCutLine = false;
  for (long k = 0;; ++k) {
    std::string output;
    int nStatus = -1;
    const bool bFailed = fixture.Run(output, k, &nStatus);
    if (!bFailed) break;
    if (nStatus == 0) {
      EXPECT_TRUE(KeepsAtLeast(output, Expected(both), keepAll)) << "allocation " << k;
      bSawCutLine = bSawCutLine || output.find(longNoise) != std::string::npos;
    } else {
      EXPECT_EQ(nStatus, 2) << "allocation " << k;
      EXPECT_EQ(all.compare(0, output.size(), output), 0) << "allocation " << k;
    }
  }
  EXPECT_TRUE(bSawCutLine) << "no failure made the filter pass a line through";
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

// The pattern stage's own paths when memory runs out: while it is built
// (an entry's compile, the set matcher's builder as it takes each program
// and builds each shard) and while diagnostics compile the entries of a run
// again for the run's own set matcher. After a failure while building, the
// stage answers every line exactly as its surviving entries do, asked one
// by one (whether through the set matcher or, when memory ran out for it,
// in turn), and names the same first entry; a failure while a run's set is
// built passes out as std::bad_alloc (an expression object that memory ran
// out for matches nothing that time), after which the stage answers as
// before. Nothing leaks either way.
TEST(FilterOutOfMemory, ThePatternStageLosesOnlyWhatMemoryRanOutFor) {
  // Entries that compile, one that does not, and the empty entry that ends
  // a file whose last line ends.
  std::vector<std::string> entries{"^noise", "[0-9]+ warnings", "(unclosed", "DROP"};
  for (int i = 0; i < 20; ++i) entries.push_back((i % 2 == 0 ? "^" : "") + std::string("item ") + std::to_string(i) + "[a-c]*z");
  entries.emplace_back();
  const std::vector<std::string> lines{"noise here", "3 warnings", "drop it", "item 7abz", "^item 4z", "item 12 z",
                                       "keep me", "item 19cz item 2z", ""};
  // The first entry whose own expression matches, among the given ones.
  const auto firstOwnMatch = [&](const std::vector<bool>& alive, const std::string& line) {
    for (std::size_t e = 0; e < entries.size(); ++e) {
      if (alive[e] && CRegPattern(entries[e].c_str()).IsMatch(line.c_str())) return e;
    }
    return CPatternStage::NO_ENTRY;
  };
  bool bSawInTurn = false;
  bool bSawDeadEntry = false;
  for (long k = 0;; ++k) {
    const long nLiveBefore = g_nLive;
    bool bFailed = false;
    {
      CListFileBytes file;
      for (std::size_t e = 0; e + 1 < entries.size(); ++e) {
        file.m_bytes.insert(file.m_bytes.end(), entries[e].begin(), entries[e].end());
        file.m_bytes.push_back('\n');
      }
      ArmAllocationFault(k);
      CPatternStage stage(std::move(file));
      bFailed = g_nAllocations > k;
      ArmAllocationFault(-1);
      std::vector<bool> alive(entries.size());
      for (std::size_t e = 0; e < entries.size(); ++e) alive[e] = stage.PatternOfEntry(e) != nullptr;
      bSawInTurn = bSawInTurn || !stage.UsesSetMatcher();
      ASSERT_EQ(stage.EntryCount(), entries.size());
      bSawDeadEntry = bSawDeadEntry || std::count(alive.begin(), alive.end(), false) > 2;
      for (const std::string& line : lines) {
        const std::size_t nExpected = firstOwnMatch(alive, line);
        EXPECT_EQ(stage.MatchesPatternList(line.c_str(), line.size()), nExpected != CPatternStage::NO_ENTRY)
            << "allocation " << k << ": " << line;
        EXPECT_EQ(stage.FindFirstMatchingEntry(line.c_str()), nExpected) << "allocation " << k << ": " << line;
      }
    }
    EXPECT_EQ(g_nLive, nLiveBefore) << "leak after allocation " << k << " failed";
    if (!bFailed) break;
  }
  EXPECT_TRUE(bSawInTurn);
  EXPECT_TRUE(bSawDeadEntry);

  // Diagnostics on a stage built whole, with allocation k failing.
  std::vector<bool> all(entries.size());
  for (std::size_t e = 0; e < entries.size(); ++e) all[e] = !entries[e].empty();
  bool bSawThrow = false;
  for (long k = 0;; ++k) {
    const long nLiveBefore = g_nLive;
    bool bFailed = false;
    {
      CPatternStage stage(entries);
      for (const std::string& line : lines) {
        const std::size_t nExpected = firstOwnMatch(all, line);
        ArmAllocationFault(k);
        std::size_t nFound = CPatternStage::NO_ENTRY;
        bool bThrew = false;
        try {
          nFound = stage.FindFirstMatchingEntry(line.c_str());
        } catch (const std::bad_alloc&) {
          bThrew = true;
        }
        bFailed = bFailed || g_nAllocations > k;
        ArmAllocationFault(-1);
        bSawThrow = bSawThrow || bThrew;
        // An expression whose object memory ran out for matches nothing
        // that time: a later entry, or none, may be named instead.
        if (!bThrew) {
          EXPECT_GE(nFound, nExpected) << "allocation " << k << ": " << line;
        }
        EXPECT_EQ(stage.FindFirstMatchingEntry(line.c_str()), nExpected) << "allocation " << k << ": " << line;
        EXPECT_EQ(stage.MatchesPatternList(line.c_str(), line.size()), nExpected != CPatternStage::NO_ENTRY);
      }
    }
    EXPECT_EQ(g_nLive, nLiveBefore) << "leak after allocation " << k << " failed";
    if (!bFailed) break;
  }
  EXPECT_TRUE(bSawThrow);
}

}  // namespace

TEST(FilterOutOfMemory, TheCheckerLoadsEachListWholeOrSaysMemoryRanOut) {
  // muffra-check's loading at every allocation in turn: each list is loaded
  // whole, or holds nothing and says that memory ran out; an entry refused
  // for its length is never copied; nothing leaks.
  const CFixture fixture;
  testsupport::WriteFileBytes(fixture.folder.Path() / "MuffraLinesRE.txt",
                              "^noise\n" + std::string(REG_MAX_PATTERN_BYTES + 1, '~') + "\n[0-9]+ warnings\n");
  // (The second entry of each is checked by its size.)
  const std::vector<std::string_view> exact{"drop me", "DROP TOO"};
  const std::vector<std::string_view> patterns{"^noise", "", "[0-9]+ warnings", ""};
  bool bSawExactLost = false;
  bool bSawPatternsLost = false;
  for (long k = 0;; ++k) {
    const long nLiveBefore = g_nLive;
    bool bFailed = false;
    {
      ArmAllocationFault(k);
      try {
        const CCheckedLists lists(fixture.directory);
        bFailed = g_nAllocations > k;
        ArmAllocationFault(-1);
        for (const CCheckedList* pList : {&lists.m_exact, &lists.m_patterns}) {
          if (pList->m_eRead == EListRead::NO_MEMORY) {
            EXPECT_TRUE(pList->m_entries.empty()) << "allocation " << k;
            continue;
          }
          ASSERT_EQ(pList->m_eRead, EListRead::READ) << "allocation " << k;
          const std::vector<std::string_view>& expected = pList == &lists.m_exact ? exact : patterns;
          ASSERT_EQ(pList->m_entries.size(), expected.size()) << "allocation " << k;
          for (std::size_t i = 0; i < expected.size(); ++i) {
            if (i != 1) {
              EXPECT_EQ(pList->m_entries[i], expected[i]) << "allocation " << k;
            }
          }
          EXPECT_EQ(pList->m_entries[1].size(), pList == &lists.m_exact ? 8u : REG_MAX_PATTERN_BYTES + 1);
        }
        bSawExactLost = bSawExactLost || lists.m_exact.m_eRead == EListRead::NO_MEMORY;
        bSawPatternsLost = bSawPatternsLost || lists.m_patterns.m_eRead == EListRead::NO_MEMORY;
      } catch (const std::bad_alloc&) {
        // Memory ran out outside a list (a path): muffra-check says so.
        bFailed = true;
        ArmAllocationFault(-1);
      }
    }
    EXPECT_EQ(g_nLive, nLiveBefore) << "leak after allocation " << k << " failed";
    if (!bFailed) break;
  }
  EXPECT_TRUE(bSawExactLost);
  EXPECT_TRUE(bSawPatternsLost);
}
