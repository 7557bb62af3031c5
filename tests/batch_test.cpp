// Lines decided together must be decided exactly as one after the other: the
// set matcher's walk of several subjects in lock step against each entry's
// IsMatch asked in turn (every small entry on every small line, random lists
// with tiny caches and forced shards, long lines that leave the cache, NULs,
// empty lines, memory running out at every allocation), the stream's batches
// of lines against its single lines, and the read loop against a model of the
// filter, including when kept lines must leave before the input waits.
// This executable fails allocations on demand (support/AllocationFaults.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ExactList.h"
#include "LineRules.h"
#include "PatternStage.h"
#include "RegPattern.h"
#include "RegProgram.h"
#include "RegSet.h"
#include "RegTextSet.h"
#include "Streams.h"
#include "support/AllocationFaults.h"
#include "support/ReferenceSets.h"
#include "support/StringStreams.h"
#include "support/TestText.h"

namespace {

using namespace std::string_literals;
using platform::CInputStream;
using platform::COutputStream;
using testsupport::ArmAllocationFault;
using testsupport::CReference;
using testsupport::CScriptedSource;
using testsupport::CStringSink;
using testsupport::ENTRY_PIECES;
using testsupport::LINE_PIECES;
using testsupport::AllStrings;
using testsupport::Describe;
using testsupport::ModelLines;
using testsupport::RandomString;

// The lines cut into batches of the given sizes (cycled), each decided by
// regsetmatchbatch. The answers, in line order. bNulAfter: the matcher is
// told that each line is followed by a NUL byte (a std::string's is).
std::vector<bool> AskInBatches(CRegSetMatcher& set, const std::vector<std::string>& lines,
                               const std::vector<std::size_t>& batchSizes, bool bNulAfter = false) {
  set.regsetnulafter(bNulAfter);
  std::vector<bool> answers;
  std::size_t nAt = 0;
  for (std::size_t nBatch = 0; nAt < lines.size(); ++nBatch) {
    const std::size_t nSize = std::min(batchSizes[nBatch % batchSizes.size()], lines.size() - nAt);
    std::vector<const char*> subjects;
    std::vector<std::size_t> lengths;
    for (std::size_t i = nAt; i < nAt + nSize; ++i) {
      subjects.push_back(lines[i].data());
      lengths.push_back(lines[i].size());
    }
    std::unique_ptr<bool[]> results(new bool[nSize + 1]);
    set.regsetmatchbatch(subjects.data(), lengths.data(), nSize, results.get());
    for (std::size_t i = 0; i < nSize; ++i) answers.push_back(results[i]);
    nAt += nSize;
  }
  set.regsetnulafter(false);
  return answers;
}

// Every answer of the batches against the reference, the lines asked as
// they are and with the NUL after each one made known (the walk that meets
// each line's end as a marker), one after the other; which of the two walks
// meets the cold cache alternates from call to call. Returns the failures
// (the first few are reported).
int CountDisagreements(CRegSetMatcher& set, CReference& reference, const std::vector<std::string>& entries,
                       const std::vector<std::string>& lines, const std::vector<std::size_t>& batchSizes,
                       int* pMatched = nullptr) {
  static bool bNulFirst = false;
  bNulFirst = !bNulFirst;
  int nFailures = 0;
  for (const bool bNulAfter : {bNulFirst, !bNulFirst}) {
    const std::vector<bool> answers = AskInBatches(set, lines, batchSizes, bNulAfter);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const bool bExpected = reference.Matches(lines[i]);
      if (pMatched != nullptr && bExpected && bNulAfter == bNulFirst) ++*pMatched;
      if (answers[i] != bExpected && ++nFailures <= 5) {
        ADD_FAILURE() << Describe(entries, lines[i]) << " expected " << bExpected << " (line " << i
                      << (bNulAfter ? ", NUL after each line" : "") << ")";
      }
    }
  }
  return nFailures;
}

// ---- the set matcher, several subjects at once ------------------------------------


const std::vector<std::string> PATTERN_ALPHABET = {"a", "B", "_", " ", ".", "*", "+", "?", "|", "(",
                                                   ")", "[", "]", "^", "$", "\\", "<", ">", "-", "\xE9"};
const std::vector<std::string> LINE_ALPHABET = {"a", "A", "b", "_", " ", "\xE9"};

// Every entry up to three bytes on every line up to three bytes (and a NUL
// inside some of them), the lines in batches of 1 to 9 so that every lane
// count and every refill point occurs; each answer as the entry's IsMatch.
TEST(RegSetBatch, EveryEntryUpToThreeBytesOnEveryLineUpToThreeBytes) {
  std::vector<std::string> lines = AllStrings(LINE_ALPHABET, 3);
  for (const char* pszLine : {"a\0b", "\0a", "ab\0", "_\0_"}) lines.push_back(std::string(pszLine, 3));
  lines.push_back(std::string("a\0", 2));
  const std::vector<std::size_t> batchSizes = {7, 1, 4, 9, 2, 5, 3, 8, 6};
  int nFailures = 0;
  for (const std::string& strPattern : AllStrings(PATTERN_ALPHABET, 3)) {
    if (strPattern.empty()) continue;
    const std::vector<std::string> entries{strPattern};
    CRegSetMatcher set = regcompileset(entries);
    CReference reference(entries);
    nFailures += CountDisagreements(set, reference, entries, lines, batchSizes);
    if (nFailures > 20) break;
  }
  EXPECT_EQ(nFailures, 0);
}


// Shards with a required-byte test, in batches: lines that skip a shard and
// lines that pass its test share batches of every size; every answer as the
// entries' IsMatch, whole lists and shards of one entry each.
TEST(RegSetBatch, ShardsSkippedAndNotAnswerAsTheirEntries) {
  std::mt19937 rng(67);
  int nFailures = 0;
  std::size_t nSkipped = 0;
  std::size_t nTested = 0;
  for (int nList = 0; nList < 300 && nFailures == 0; ++nList) {
    const std::vector<std::string> entries =
        testsupport::RandomList(rng, 4, [&] { return testsupport::RequiredBytesEntry(rng); });
    CRegSetMatcher set = regcompileset(entries, nList % 4 == 0 ? std::size_t{1500} : REG_SET_CACHE_AUTO,
                                       nList % 3 == 0 ? 1 : REG_SET_SHARD_NFA_STATES);
    nTested += set.regrequiredshards();
    CReference reference(entries);
    std::vector<std::string> lines;
    for (int nLine = 0; nLine < 30; ++nLine) lines.push_back(testsupport::RequiredBytesLine(rng));
    std::vector<std::size_t> batchSizes;
    for (int i = 0; i < 4; ++i) batchSizes.push_back(1 + rng() % 12);
    nFailures += CountDisagreements(set, reference, entries, lines, batchSizes);
    nSkipped += set.regskippedlines();
  }
  EXPECT_EQ(nFailures, 0);
  EXPECT_GT(nTested, 150u);
  EXPECT_GT(nSkipped, 500u);
}

// Lines of every length class: empty, short, medium, a few hundred bytes,
// some with a NUL inside (the subject ends there).
std::vector<std::string> RandomLines(std::mt19937& rng, std::size_t nLines) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < nLines; ++i) {
    const unsigned nKind = rng() % 10;
    std::string strLine;
    if (nKind == 0) {
      // empty
    } else if (nKind < 6) {
      strLine = RandomString(rng, LINE_PIECES, 8);
    } else if (nKind < 9) {
      strLine = RandomString(rng, LINE_PIECES, 60);
    } else {
      strLine = RandomString(rng, LINE_PIECES, 400);
    }
    if (rng() % 8 == 0) strLine.insert(rng() % (strLine.size() + 1), 1, '\0');
    lines.push_back(strLine);
  }
  return lines;
}

struct SBatchCase {
  const char* pszName;
  unsigned nSeed;
  int nLists;
  int nMaxEntries;
  std::size_t nCacheLimit;
  std::size_t nShardStates = REG_SET_SHARD_NFA_STATES;
  std::size_t nFiller = 0;  // a never-matching entry this long: anchored entries apart
};

std::ostream& operator<<(std::ostream& out, const SBatchCase& c) { return out << c.pszName; }

class RegSetBatchRandom : public ::testing::TestWithParam<SBatchCase> {};

// Random lists, random lines in batches of random sizes: each answer as the
// entries' IsMatch asked in turn, and as the one-subject walk of another
// matcher over the same list.
TEST_P(RegSetBatchRandom, BatchesAnswerAsTheirEntriesDo) {
  const SBatchCase& c = GetParam();
  std::mt19937 rng(c.nSeed);
  int nFailures = 0;
  int nMatched = 0;
  int nLines = 0;
  for (int nList = 0; nList < c.nLists && nFailures == 0; ++nList) {
    std::vector<std::string> entries;
    const int nEntries = 1 + static_cast<int>(rng() % static_cast<unsigned>(c.nMaxEntries));
    for (int i = 0; i < nEntries; ++i) entries.push_back(RandomString(rng, ENTRY_PIECES, 7));
    // The filler as never-matching entries of at most 16,000 bytes each, so
    // that each one compiles (no letter: the case rewrite would grow it).
    for (std::size_t nLeft = c.nFiller; nLeft > 0;) {
      const std::size_t nPiece = std::min<std::size_t>(nLeft, 16000);
      entries.push_back(std::string(nPiece, '~') + "!");
      nLeft -= nPiece;
    }
    CRegSetMatcher set = regcompileset(entries, c.nCacheLimit, c.nShardStates);
    CRegSetMatcher single = regcompileset(entries, c.nCacheLimit, c.nShardStates);
    CReference reference(entries);
    const std::vector<std::string> lines = RandomLines(rng, 40);
    std::vector<std::size_t> batchSizes;
    for (int i = 0; i < 4; ++i) batchSizes.push_back(1 + rng() % 12);
    nFailures += CountDisagreements(set, reference, entries, lines, batchSizes, &nMatched);
    for (const std::string& strLine : lines) {
      if (single.regsetmatch(strLine.data(), strLine.size()) != reference.Matches(strLine) && ++nFailures <= 5) {
        ADD_FAILURE() << Describe(entries, strLine) << " (one subject)";
      }
    }
    nLines += static_cast<int>(lines.size());
  }
  EXPECT_EQ(nFailures, 0);
  // Both answers occur.
  EXPECT_GT(nMatched, nLines / 20);
  EXPECT_LT(nMatched, nLines - nLines / 20);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegSetBatchRandom,
    ::testing::Values(SBatchCase{"OneEntry", 101, 600, 1, REG_SET_CACHE_BYTES},
                      SBatchCase{"SeveralEntries", 102, 600, 6, REG_SET_CACHE_BYTES},
                      SBatchCase{"ManyEntries", 103, 100, 40, REG_SET_CACHE_BYTES},
                      // The cache is emptied in the middle of batches: the other
                      // lanes begin again.
                      SBatchCase{"TinyCache", 104, 600, 6, 1200},
                      SBatchCase{"SmallCache", 105, 300, 20, 4000},
                      // Not even the line-start state fits: every line alone,
                      // without the cache.
                      SBatchCase{"NoRoomForAState", 106, 200, 3, 64},
                      SBatchCase{"OneShardPerEntry", 107, 300, 8, REG_SET_CACHE_AUTO, 1},
                      SBatchCase{"SmallShardsTinyCache", 108, 300, 12, 3000, 40},
                      SBatchCase{"AnchoredApart", 109, 100, 30, REG_SET_CACHE_AUTO, REG_SET_SHARD_NFA_STATES,
                                 REG_SET_SPLIT_NFA_STATES}),
    [](const ::testing::TestParamInfo<SBatchCase>& paramInfo) { return paramInfo.param.pszName; });

// Long lines that meet a new state on most bytes leave the cache (the walk
// finishes them uncached) while short lines share their batch; with a small
// cache that is emptied as well. Lines that match end anywhere.
TEST(RegSetBatch, LongLinesThatLeaveTheCacheAmongShortOnes) {
  const std::vector<std::string> entries = {"a....................z", "^b*$", "\\<ab\\>", "x$"};
  std::mt19937 rng(29);
  std::vector<std::string> lines;
  for (int nLine = 0; nLine < 120; ++nLine) {
    if (nLine % 3 != 0) {
      lines.push_back(RandomString(rng, {"a", "b", " ", "x", "ab", "z"}, 12));
      continue;
    }
    std::string strLine;
    for (int k = 0; k < 4095; ++k) strLine += "ab"[rng() % 2];
    const std::size_t nEnd = 236 + rng() % 3000;
    if (nLine % 2 == 0) {
      strLine[nEnd] = 'z';
      strLine[nEnd - 21] = 'a';
    }
    lines.push_back(strLine);
  }
  CReference reference(entries);
  for (const std::size_t nCache : {REG_SET_CACHE_AUTO, std::size_t{3000}, std::size_t{20000}}) {
    CRegSetMatcher set = regcompileset(entries, nCache);
    int nMatched = 0;
    EXPECT_EQ(CountDisagreements(set, reference, entries, lines, {4, 5, 3, 16}, &nMatched), 0) << nCache;
    EXPECT_GT(nMatched, 10);
  }
}

// With the cache warm, a lane whose line is decided by a cached transition
// (at its end, or at a match or a NUL inside it) takes its next line inside
// the lock-step walk. Every short line (empty ones and NULs among them) in
// shuffled orders, between longer lines, in one large batch and in batches
// of sizes that leave 1 to 4 lanes: lines end at every position of a round
// and in every lane, next to lanes in mid-line. Asked three times over the
// same matcher (the first time builds the cache), each answer as the
// entries' IsMatch.
TEST(RegSetBatch, LanesTakeTheirNextLineAtEveryPositionOfARound) {
  const std::vector<std::vector<std::string>> lists = {
      {"ab"}, {"^c", "d$"}, {"a.*b", "\\<cd"}, {"^$", "b\\>"}, {"x"}, {"[ab]c|^d+$", "a\\.?c"}};
  std::vector<std::string> shortLines = AllStrings({"a", "b", "c", "d", " ", std::string(1, '\0')}, 3);
  std::mt19937 rng(71);
  for (const std::vector<std::string>& entries : lists) {
    CReference reference(entries);
    for (const std::size_t nCache : {REG_SET_CACHE_AUTO, std::size_t{2500}}) {
      CRegSetMatcher set = regcompileset(entries, nCache);
      for (int nOrder = 0; nOrder < 3; ++nOrder) {
        std::vector<std::string> lines = shortLines;
        std::shuffle(lines.begin(), lines.end(), rng);
        for (std::size_t i = 0; i < lines.size(); i += 7) {
          lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), RandomString(rng, {"a", "b", "c", "d", " "}, 40));
        }
        int nMatched = 0;
        EXPECT_EQ(CountDisagreements(set, reference, entries, lines, {lines.size()}, &nMatched), 0) << entries[0];
        EXPECT_EQ(CountDisagreements(set, reference, entries, lines, {1, 2, 3, 4, 5, 9, 17}), 0) << entries[0];
        if (entries[0] != "x") {  // "x": no line matches
          EXPECT_GT(nMatched, 0) << entries[0];
        }
      }
    }
  }
}

// Lines laid end to end in one buffer, each followed by its NUL, as the
// read loop hands them out: entries that would match across a line's end
// (the end of one line and the start of the next) must not, whichever walk
// decides them; each answer as the entries' IsMatch on the line alone.
TEST(RegSetBatch, LinesOfOneBufferEndAtTheirNul) {
  const std::vector<std::vector<std::string>> lists = {
      {"ba"}, {"a b", "^b"}, {"b$", "\\<a"}, {"ab\\>", "c"}, {"a.b", "^$"}, {"b[^a]a", "bb"}};
  std::mt19937 rng(83);
  for (const std::vector<std::string>& entries : lists) {
    CReference reference(entries);
    for (int nRound = 0; nRound < 20; ++nRound) {
      std::vector<std::string> lines;
      for (int i = 0; i < 60; ++i) {
        lines.push_back(RandomString(rng, {"a", "b", " ", "c", "ab"}, static_cast<int>(1 + rng() % 12)));
      }
      std::string buffer;
      std::vector<std::size_t> starts;
      for (const std::string& strLine : lines) {
        starts.push_back(buffer.size());
        buffer += strLine;
        buffer += '\0';
      }
      std::vector<const char*> subjects;
      std::vector<std::size_t> lengths;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        subjects.push_back(buffer.data() + starts[i]);
        lengths.push_back(lines[i].size());
      }
      CRegSetMatcher set = regcompileset(entries, nRound % 2 == 0 ? REG_SET_CACHE_AUTO : std::size_t{2500});
      for (const bool bNulAfter : {true, false, true}) {
        set.regsetnulafter(bNulAfter);
        std::unique_ptr<bool[]> results(new bool[lines.size()]);
        set.regsetmatchbatch(subjects.data(), lengths.data(), lines.size(), results.get());
        for (std::size_t i = 0; i < lines.size(); ++i) {
          EXPECT_EQ(results[i], reference.Matches(lines[i]))
              << Describe(entries, lines[i]) << (bNulAfter ? " (NUL after made known)" : "");
        }
      }
    }
  }
}

// On a fresh matcher, lanes decided in the lock-step walk take empty lines
// whose end the cache does not know yet: such a lane stops at the start of
// its empty line, not anywhere before it. The lines lie end to end with
// nothing between them, so a lane that stood one byte early would read the
// end of the line before. Every count of decided lines before the empty
// ones, both walks (the NUL walk over lines each followed by a NUL).
TEST(RegSetBatch, EmptyLinesTakenByDecidedLanesOnAColdCache) {
  const std::vector<std::vector<std::string>> lists = {{"^$"}, {"^$", "b"}, {"a$", "^$"}, {"^x?$", "xa"}};
  for (const std::vector<std::string>& entries : lists) {
    CReference reference(entries);
    for (std::size_t nBefore = 1; nBefore <= 12; ++nBefore) {
      for (const bool bNulAfter : {false, true}) {
        std::vector<std::string> lines(nBefore, "xa");
        lines.insert(lines.end(), {"", "", "xa", "", "a", ""});
        const std::string strGap = bNulAfter ? std::string(1, '\0') : std::string();
        std::string buffer;
        std::vector<std::size_t> starts;
        for (const std::string& strLine : lines) {
          starts.push_back(buffer.size());
          buffer += strLine + strGap;
        }
        std::vector<const char*> subjects;
        std::vector<std::size_t> lengths;
        for (std::size_t i = 0; i < lines.size(); ++i) {
          subjects.push_back(buffer.data() + starts[i]);
          lengths.push_back(lines[i].size());
        }
        CRegSetMatcher set = regcompileset(entries);
        set.regsetnulafter(bNulAfter);
        std::unique_ptr<bool[]> results(new bool[lines.size()]);
        set.regsetmatchbatch(subjects.data(), lengths.data(), lines.size(), results.get());
        for (std::size_t i = 0; i < lines.size(); ++i) {
          EXPECT_EQ(results[i], reference.Matches(lines[i]))
              << Describe(entries, lines[i]) << " line " << i << " after " << nBefore
              << (bNulAfter ? " (NUL walk)" : "");
        }
      }
    }
  }
}

TEST(RegSetBatch, EmptyBatchesListsAndFailedEntries) {
  CRegSetMatcher none = regcompileset({});
  const char* subjects[] = {"", "anything"};
  const std::size_t lengths[] = {0, 8};
  bool results[2] = {true, true};
  none.regsetmatchbatch(subjects, lengths, 2, results);
  EXPECT_FALSE(results[0]);
  EXPECT_FALSE(results[1]);
  none.regsetmatchbatch(subjects, lengths, 0, results);

  CRegSetMatcher set = regcompileset({"", "(ab", "a**", "xy", "^$"});
  const char* lines[] = {"", "(ab a", "-XY-", "a", "xy\0", "\0xy"};
  const std::size_t lineLengths[] = {0, 5, 4, 1, 3, 3};
  bool answers[6];
  set.regsetmatchbatch(lines, lineLengths, 6, answers);
  EXPECT_TRUE(answers[0]);
  EXPECT_FALSE(answers[1]);
  EXPECT_TRUE(answers[2]);
  EXPECT_FALSE(answers[3]);
  EXPECT_TRUE(answers[4]);
  EXPECT_TRUE(answers[5]) << "the subject ends at its NUL: the empty line";
  // A length shorter than the text cuts the subject.
  const char* cut[] = {"xyz", "xyz"};
  const std::size_t cutLengths[] = {1, 2};
  set.regsetmatchbatch(cut, cutLengths, 2, answers);
  EXPECT_FALSE(answers[0]);
  EXPECT_TRUE(answers[1]);
}

// Memory runs out at every allocation of a batch in turn: the failure names a
// subject of the batch, and the same matcher then answers every line right,
// in batches and alone.
TEST(RegSetBatch, MemoryRunningOutLeavesTheMatcherSound) {
  const std::vector<std::string> entries = {"^warning: unused", "error[0-9]+", "\\<foo\\>", "(ab|cd)+e",
                                            "done$",           "^$",          "a.b.c.d",  "zzz|yyy|^www"};
  std::vector<std::string> lines = {"warning: unused x", "error42 error", "the foo bar", "food",
                                    "abcdabe",            "", "it is done", "a1b2c3d", "www.zzz",
                                    "nothing at all here", "cdcdcde and more"};
  for (int i = 0; i < 3; ++i) lines.insert(lines.end(), lines.begin(), lines.begin() + 11);
  CReference reference(entries);
  std::vector<bool> expected;
  for (const std::string& strLine : lines) expected.push_back(reference.Matches(strLine));
  std::vector<const char*> subjects;
  std::vector<std::size_t> lengths;
  for (const std::string& strLine : lines) {
    subjects.push_back(strLine.data());
    lengths.push_back(strLine.size());
  }
  for (const std::size_t nShards : {REG_SET_SHARD_NFA_STATES, std::size_t{20}}) {
    for (const std::size_t nCache : {REG_SET_CACHE_AUTO, std::size_t{1500}}) {
      for (long k = 0;; ++k) {
        CRegSetMatcher set = regcompileset(entries, nCache, nShards);
        std::unique_ptr<bool[]> results(new bool[lines.size()]);
        bool bThrew = false;
        ArmAllocationFault(k);
        try {
          set.regsetmatchbatch(subjects.data(), lengths.data(), lines.size(), results.get());
        } catch (const std::bad_alloc&) {
          bThrew = true;
        }
        ArmAllocationFault(-1);
        if (bThrew) {
          EXPECT_LT(set.regbatchfailure(), lines.size()) << "allocation " << k;
        } else {
          for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(results[i], expected[i]) << lines[i];
        }
        const std::vector<bool> again = AskInBatches(set, lines, {5, 3});
        for (std::size_t i = 0; i < lines.size(); ++i) {
          EXPECT_EQ(again[i], expected[i]) << "allocation " << k << ": " << lines[i];
          EXPECT_EQ(set.regsetmatch(lines[i].data(), lines[i].size()), expected[i]) << "allocation " << k;
        }
        if (!bThrew) break;
        ASSERT_LT(k, 100000);
      }
    }
  }
}

// ---- the pattern stage ------------------------------------------------------------

// The stage's batches answer as it answers line by line; a line memory ran
// out for is undecided, and every other line is answered.
TEST(PatternStageBatch, AnswersAsLineByLineAndLeavesOnlyTheFailedLineUndecided) {
  const std::vector<std::string> entries = {"^-- Looking for", "warning", "\\<done\\>$", "", "(ab"};
  std::vector<std::string> lines = {"-- Looking for x", "a warning here", "all done", "keep me",
                                    "",                 "done deal",      "WARNING",  "-- looking FOR y"};
  for (int i = 0; i < 4; ++i) lines.insert(lines.end(), lines.begin(), lines.begin() + 8);
  std::vector<const char*> subjects;
  std::vector<std::size_t> lengths;
  for (const std::string& strLine : lines) {
    subjects.push_back(strLine.c_str());
    lengths.push_back(strLine.size());
  }
  CPatternStage reference(entries);
  std::vector<unsigned char> expected;
  for (const std::string& strLine : lines) {
    expected.push_back(reference.MatchesPatternList(strLine.c_str(), strLine.size()) ? CPatternStage::PATTERN_MATCH
                                                                                     : CPatternStage::PATTERN_NO_MATCH);
  }
  bool bSawUndecided = false;
  for (long k = 0;; ++k) {
    CPatternStage stage(entries);
    std::vector<unsigned char> answers(lines.size(), 99);
    ArmAllocationFault(k);
    stage.MatchesPatternList(subjects.data(), lengths.data(), lines.size(), answers.data());
    const long nUsed = testsupport::g_nAllocations;
    ArmAllocationFault(-1);
    int nUndecided = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (answers[i] == CPatternStage::PATTERN_UNDECIDED) {
        ++nUndecided;
        continue;
      }
      EXPECT_EQ(answers[i], expected[i]) << "allocation " << k << ": " << lines[i];
    }
    EXPECT_LE(nUndecided, 1) << "allocation " << k;
    bSawUndecided = bSawUndecided || nUndecided == 1;
    if (nUsed <= k) break;  // no allocation failed
    ASSERT_LT(k, 100000);
  }
  EXPECT_TRUE(bSawUndecided);
}

// ---- the stream's batches and the read loop -----------------------------------------------



TEST(InputStreamBatch, ReadLinesAgreesWithModelOnRandomInputAndChunking) {
  std::mt19937 random(4711);
  const std::string alphabet = "ab \r\n\n\n\x1A"s + std::string(1, '\0');
  for (int nRound = 0; nRound < 400; ++nRound) {
    // Short lines and lines of a few hundred bytes, so that the search for
    // LFs meets them in every position of its chunks.
    std::string text(random() % (nRound % 2 == 0 ? 300 : 3000), 'a');
    const std::size_t nLfEvery = nRound % 2 == 0 ? 1 : 40;
    for (char& ch : text) ch = random() % nLfEvery == 0 ? alphabet[random() % alphabet.size()] : "ab "[random() % 3];
    std::vector<std::size_t> chunks(1 + random() % 4);
    for (std::size_t& nChunk : chunks) nChunk = 1 + random() % (nRound % 2 == 0 ? 40 : 400);
    const std::size_t nBlock = 1 + random() % (nRound % 2 == 0 ? 32 : 300);
    const std::size_t nMax = 1 + random() % 6;
    for (const bool bTextMode : {false, true}) {
      CScriptedSource source(text, chunks);
      CInputStream input(source, nullptr, bTextMode, nBlock);
      std::vector<std::string> lines;
      CInputStream::SLineSpan spans[8];
      for (std::size_t n; (n = input.ReadLines(spans, nMax)) > 0;) {
        ASSERT_LE(n, nMax);
        // Every line of a batch stays valid while the bytes after the
        // others are overwritten.
        for (std::size_t i = 0; i < n; ++i) spans[i].pLine[spans[i].nLength] = '\0';
        for (std::size_t i = 0; i < n; ++i) lines.emplace_back(spans[i].pLine, spans[i].nLength);
      }
      ASSERT_EQ(lines, ModelLines(text, bTextMode)) << "round " << nRound;
    }
  }
}

// The filter as a model: each line decided on its text before the first NUL,
// end trimmed, by the exact entries compared as the filter compares them and
// by each pattern's IsMatch; a kept line is written whole, end trimmed.
std::string ModelFilter(const std::string& input, const std::vector<std::string>& exactEntries,
                        const std::vector<std::string>& patterns) {
  CReference reference(patterns);
  std::string output;
  for (std::string line : ModelLines(input, false)) {
    std::string decision = line.substr(0, line.find('\0'));
    decision.resize(TrimLineEnd(decision.data(), decision.size()));
    line.resize(TrimLineEnd(line.data(), line.size()));
    if (MatchesExactList(decision, exactEntries) || reference.Matches(decision)) continue;
    output += line + "\n";
  }
  return output;
}

std::string RunFilterLoop(const std::string& text, const std::vector<std::string>& exactEntries,
                          const std::vector<std::string>& patterns, std::vector<std::size_t> chunks,
                          std::size_t nBlock) {
  CScriptedSource source(text, std::move(chunks));
  CStringSink sink;
  {
    COutputStream output(sink, false, false, 16);
    CInputStream input(source, [&] { output.Flush(); }, false, nBlock);
    const CExactList exact(exactEntries);
    CPatternStage stage(patterns);
    FilterLines(input, output, exact, stage);
  }
  return sink.m_text;
}

TEST(FilterBatch, AgreesWithModelOnRandomInputListsAndChunking) {
  std::mt19937 random(1717);
  const std::vector<std::string> pieces = {"a", "A", "b", " ", "\r", "\n", "\n", "\n", "ab", "x1",
                                           "\0"s, "  \n", "-- ", "error", "done"};
  const std::vector<std::string> patternPieces = {"a", "b", "^", "$", "x[0-9]", "\\<", "\\>", " ", "(a|b)+",
                                                  "error", "^-- ", "done$", ".", "*"};
  for (int nRound = 0; nRound < 300; ++nRound) {
    std::string text;
    const int nPieces = static_cast<int>(random() % 200);
    for (int i = 0; i < nPieces; ++i) text += pieces[random() % pieces.size()];
    if (random() % 5 == 0) text += std::string(300 + random() % 700, "ab "[random() % 3]);
    std::vector<std::string> exactEntries(random() % 4);
    for (std::string& entry : exactEntries) entry = RandomString(random, {"a", "A", "b", " ", "ab"}, 3);
    std::vector<std::string> patterns(random() % 5);
    for (std::string& strPattern : patterns) strPattern = RandomString(random, patternPieces, 4);
    std::vector<std::size_t> chunks(1 + random() % 3);
    for (std::size_t& nChunk : chunks) nChunk = 1 + random() % 200;
    const std::size_t nBlock = 1 + random() % 300;
    ASSERT_EQ(RunFilterLoop(text, exactEntries, patterns, chunks, nBlock), ModelFilter(text, exactEntries, patterns))
        << "round " << nRound;
  }
}

// Lines decided together are written in input order, and whatever the loop
// kept has left before a read that would wait: a batch never holds a line
// back for input that has not come.
TEST(FilterBatch, KeptLinesLeaveBeforeTheInputWaits) {
  const std::string text = "keep 1\ndrop 1\nkeep 2\nkeep 3\ndrop 2\nkeep 4 (unfinished";
  const std::string rest = ")\nkeep 5\ndrop 3\n";
  CScriptedSource source(text + rest, {text.size(), rest.size()}, {false, true, false});
  CStringSink sink;
  std::vector<std::string> leftAtWait;
  {
    COutputStream output(sink, false, false, 4096);
    CInputStream input(
        source,
        [&] {
          output.Flush();
          leftAtWait.push_back(sink.m_text);
        },
        false, 4096);
    const CExactList exact(std::vector<std::string>{});
    CPatternStage stage(std::vector<std::string>{"^drop"});
    FilterLines(input, output, exact, stage);
    output.Flush();
  }
  ASSERT_EQ(leftAtWait.size(), 1u);
  EXPECT_EQ(leftAtWait[0], "keep 1\nkeep 2\nkeep 3\n");
  EXPECT_EQ(sink.m_text, "keep 1\nkeep 2\nkeep 3\nkeep 4 (unfinished)\nkeep 5\n");
}

}  // namespace
