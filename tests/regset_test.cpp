// The set matcher must answer exactly what asking every entry's IsMatch in
// turn answers: on every small entry against every small line, on random
// lists and lines, on long lines, when its state cache overflows, and on
// damaged programs.
#include <algorithm>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "PatternStage.h"
#include "RegPattern.h"
#include "RegProgram.h"
#include "RegSet.h"
#include "RegTextSet.h"
#include "support/PatternLists.h"
#include "support/ReferenceSets.h"
#include "support/TestText.h"

namespace {

using testsupport::ENTRY_PIECES;
using testsupport::LINE_PIECES;
using testsupport::AllStrings;
using testsupport::CReference;
using testsupport::Describe;
using testsupport::Printable;
using testsupport::RandomString;

// Pattern bytes: letters of both cases, the word byte '_', a space, every
// special byte of the syntax, and a byte above 0x7F.
const std::vector<std::string> PATTERN_ALPHABET = {"a", "B", "_", " ", ".", "*", "+", "?", "|", "(",
                                                   ")", "[", "]", "^", "$", "\\", "<", ">", "-", "\xE9"};
// Line bytes: the same letter in both cases, another letter, a word byte, a
// non-word byte and a byte above 0x7F.
const std::vector<std::string> LINE_ALPHABET = {"a", "A", "b", "_", " ", "\xE9"};

// The set answers as the reference on every line, and the lines test both
// answers: some match and some do not.
void ExpectAgreesOnMixedLines(CRegSetMatcher& set, const std::vector<std::string>& entries,
                              const std::vector<std::string>& lines) {
  CReference reference(entries);
  int nMatched = 0;
  for (const std::string& strLine : lines) {
    const bool bExpected = reference.Matches(strLine);
    nMatched += bExpected ? 1 : 0;
    EXPECT_EQ(set.regsetmatch(strLine.data(), strLine.size()), bExpected)
        << Describe(entries, strLine.size() > 60 ? strLine.substr(0, 60) + "..." : strLine);
  }
  EXPECT_GT(nMatched, 0) << Describe(entries, "");
  EXPECT_LT(nMatched, static_cast<int>(lines.size())) << Describe(entries, "");
}

void ExpectSameOnAll(const std::vector<std::string>& patterns, const std::vector<std::string>& lines) {
  int nFailures = 0;
  for (const std::string& strPattern : patterns) {
    if (strPattern.empty()) continue;
    const std::vector<std::string> entries{strPattern};
    CRegSetMatcher set = regcompileset(entries);
    CReference reference(entries);
    for (const std::string& strLine : lines) {
      const bool bExpected = reference.Matches(strLine);
      if (set.regsetmatch(strLine.data(), strLine.size()) != bExpected && ++nFailures <= 10) {
        ADD_FAILURE() << Describe(entries, strLine) << " expected " << bExpected;
      }
    }
  }
  EXPECT_EQ(nFailures, 0);
}

TEST(RegSetExhaustive, EveryEntryUpToThreeBytesOnEveryLineUpToThreeBytes) {
  ExpectSameOnAll(AllStrings(PATTERN_ALPHABET, 3), AllStrings(LINE_ALPHABET, 3));
}

TEST(RegSetExhaustive, EveryEntryUpToTwoBytesOnEveryLineUpToFiveBytes) {
  ExpectSameOnAll(AllStrings(PATTERN_ALPHABET, 2), AllStrings(LINE_ALPHABET, 5));
}


struct SRandomCase {
  const char* pszName;
  unsigned nSeed;
  int nLists;
  int nMaxEntries;
  std::size_t nCacheLimit;
  bool bExpectClears;    // the cache must have been emptied during a line
  bool bExpectUncached;  // some line must have been finished without it
  std::size_t nShardStates = REG_SET_SHARD_NFA_STATES;  // small: lists split into shards
  // Bytes of a never-matching entry added to each list, so that the list is
  // large enough to keep its ^-anchored entries in shards of their own.
  std::size_t nFiller = 0;
};

std::ostream& operator<<(std::ostream& out, const SRandomCase& c) { return out << c.pszName; }

class RegSetRandom : public ::testing::TestWithParam<SRandomCase> {};

TEST_P(RegSetRandom, ListsAnswerAsTheirEntriesDo) {
  const SRandomCase& c = GetParam();
  std::mt19937 rng(c.nSeed);
  int nFailures = 0;
  std::size_t nClears = 0;
  std::size_t nUncached = 0;
  int nSplitLists = 0;
  for (int nList = 0; nList < c.nLists; ++nList) {
    std::vector<std::string> entries = testsupport::RandomList(
        rng, static_cast<std::size_t>(c.nMaxEntries), [&] { return RandomString(rng, ENTRY_PIECES, 7); });
    // The filler as never-matching entries of at most 16,000 bytes each, so
    // that each one compiles (no letter: the case rewrite would grow it).
    for (std::size_t nLeft = c.nFiller; nLeft > 0;) {
      const std::size_t nPiece = std::min<std::size_t>(nLeft, 16000);
      entries.push_back(std::string(nPiece, '~') + "!");
      nLeft -= nPiece;
    }
    CRegSetMatcher set = regcompileset(entries, c.nCacheLimit, c.nShardStates);
    nSplitLists += set.regshardcount() > 1 ? 1 : 0;
    CReference reference(entries);
    for (int nLine = 0; nLine < 25; ++nLine) {
      const std::string strLine = RandomString(rng, LINE_PIECES, nLine < 20 ? 10 : 60);
      const bool bExpected = reference.Matches(strLine);
      if (set.regsetmatch(strLine.data(), strLine.size()) != bExpected && ++nFailures <= 10) {
        ADD_FAILURE() << Describe(entries, strLine) << " expected " << bExpected;
      }
    }
    nClears += set.regcacheclears();
    nUncached += set.reguncachedlines();
  }
  EXPECT_EQ(nFailures, 0);
  // A small cache must have sent lines down the overflow paths.
  if (c.bExpectClears) {
    EXPECT_GT(nClears, 0u);
  }
  if (c.bExpectUncached) {
    EXPECT_GT(nUncached, 0u);
  }
  if (c.nFiller > 0 || c.nShardStates < 100) {
    EXPECT_GT(nSplitLists, c.nLists / 10);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RegSetRandom,
                         ::testing::Values(SRandomCase{"OneEntry", 1, 3000, 1, REG_SET_CACHE_BYTES, false, false},
                                           SRandomCase{"SeveralEntries", 2, 3000, 6, REG_SET_CACHE_BYTES, false, false},
                                           SRandomCase{"ManyEntries", 3, 300, 40, REG_SET_CACHE_BYTES, false, false},
                                           SRandomCase{"TinyCache", 4, 2000, 6, 1200, true, true},
                                           SRandomCase{"NoRoomForAState", 5, 300, 3, 64, false, true},
                                           SRandomCase{"OneShardPerEntry", 6, 1000, 8, REG_SET_CACHE_AUTO, false, false, 1},
                                           SRandomCase{"SmallShards", 7, 300, 40, REG_SET_CACHE_AUTO, false, false, 60},
                                           SRandomCase{"SmallShardsTinyCache", 8, 1000, 12, 3000, true, true, 40},
                                           SRandomCase{"AnchoredApart", 9, 300, 30, REG_SET_CACHE_AUTO, false, false,
                                                       REG_SET_SHARD_NFA_STATES, REG_SET_SPLIT_NFA_STATES}),
                         [](const ::testing::TestParamInfo<SRandomCase>& paramInfo) { return paramInfo.param.pszName; });

// Lists whose entries begin alike: the set shares their beginnings, so a
// fault in the sharing (two beginnings taken as one, a tail hung on the wrong
// node, a wide node's child missed) shows as a wrong answer. Each list is
// a few beginnings (sets, assertions, groups, loops, choices), each followed
// by many tails, among them more distinct first bytes than a node keeps in
// its short list; the lines are made of the same pieces, so that both
// answers occur. Each list is asked whole and cut into tiny shards.
TEST(RegSetSharedBeginnings, ListsWhoseEntriesBeginAlikeAnswerAsTheirEntriesDo) {
  const std::vector<std::string> beginnings = {
      "",         "ab",        "^a",        "\\<a[0-9]", "(ab)",   "a.b",     "[^b]x",   "a+",
      "(a|b)c",   "x*a",       "^(ab|a)",   "\\<",       "a$",     "[ab]+_",  "(a)(b)",  "a(b|)c",
      "[0-9]1-",  "a[a-c]*b",  "\\>x",     "^$",        "((a))b", "(a|ab)(c|bcd)", "_?a", "ab\\>"};
  const std::vector<std::string> tailPieces = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "x", "1",
                                               "2", "_", " ", "-", "[ab]", "[^a]", "a*", "(b|c)", "$", "\\<",
                                               "\\>", ".", "x+", "(a|)"};
  const std::vector<std::string> linePieces = {"a", "b", "c", "d", "e", "g", "k", "x", "1", "2", "_",
                                               " ", "-", "ab", "A", "B", "ab1-", "a1", "abc", "xa"};
  std::mt19937 rng(20);
  int nFailures = 0;
  int nMatched = 0;
  int nAsked = 0;
  for (int nList = 0; nList < 150; ++nList) {
    std::vector<std::string> entries;
    const std::size_t nBeginnings = 1 + rng() % 3;
    for (std::size_t b = 0; b < nBeginnings; ++b) {
      const std::string& strBeginning = beginnings[rng() % beginnings.size()];
      const std::size_t nTails = 1 + rng() % 24;
      for (std::size_t t = 0; t < nTails; ++t) entries.push_back(strBeginning + RandomString(rng, tailPieces, 3));
    }
    CReference reference(entries);
    CRegSetMatcher set = regcompileset(entries);
    CRegSetMatcher shardedSet = regcompileset(entries, REG_SET_CACHE_AUTO, 30);
    for (int nLine = 0; nLine < 40; ++nLine) {
      const std::string strLine = RandomString(rng, linePieces, 8);
      const bool bExpected = reference.Matches(strLine);
      nMatched += bExpected ? 1 : 0;
      ++nAsked;
      if (set.regsetmatch(strLine.data(), strLine.size()) != bExpected && ++nFailures <= 10) {
        ADD_FAILURE() << Describe(entries, strLine) << " expected " << bExpected;
      }
      if (shardedSet.regsetmatch(strLine.data(), strLine.size()) != bExpected && ++nFailures <= 10) {
        ADD_FAILURE() << Describe(entries, strLine) << " expected " << bExpected << " in tiny shards";
      }
    }
  }
  EXPECT_EQ(nFailures, 0);
  EXPECT_GT(nMatched, nAsked / 10);
  EXPECT_LT(nMatched, nAsked - nAsked / 10);
}

// A shard whose code passes 64 KiB names its states in 4 bytes instead of 2:
// thousands of entries with the beginnings above and long tails of their own
// (few of them shared) in one shard, asked on lines that hold a tail, a tail
// cut short, or none.
TEST(RegSetSharedBeginnings, AShardWhoseCodePasses64KiBAnswersAsItsEntriesDo) {
  // Each piece with a text it matches.
  using SPiece = std::pair<std::string, std::string>;
  const std::vector<SPiece> beginnings = {{"ab", "ab"},         {"^a", "a"},   {"\\<a[0-9]", "a5"}, {"(a|b)c", "bc"},
                                          {"x*a", "xxa"},       {"a(b|)c", "ac"}, {"_?a", "_a"}};
  const std::vector<SPiece> ends = {{"1", "1"}, {"-", "-"}, {"[ab]", "b"}, {"x+", "xx"}, {"(b|c)", "c"}, {".", "z"}};
  std::mt19937 rng(64);
  std::vector<std::string> entries;
  std::vector<std::string> samples;
  for (int i = 0; i < 3000; ++i) {
    std::string strTail;
    for (int k = 0; k < 24; ++k) strTail += static_cast<char>('0' + rng() % 10);
    const SPiece& begin = beginnings[rng() % beginnings.size()];
    const SPiece& end = ends[rng() % ends.size()];
    entries.push_back(begin.first + strTail + end.first);
    samples.push_back(begin.second + strTail + end.second);
  }
  CReference reference(entries);
  CRegSetMatcher set = regcompileset(entries);
  EXPECT_GT(set.reglargestcodebytes(), std::size_t{1} << 16);
  int nFailures = 0;
  int nMatched = 0;
  const int nLines = 300;
  for (int nLine = 0; nLine < nLines; ++nLine) {
    std::string strSample = samples[rng() % samples.size()];
    if (nLine % 3 == 1) strSample.erase(strSample.size() / 2, 1);
    if (nLine % 3 == 2) strSample[strSample.size() / 2] = 'q';
    const std::string strLine = (nLine % 2 == 0 ? "" : " ") + strSample + (nLine % 4 < 2 ? "" : " x");
    const bool bExpected = reference.Matches(strLine);
    nMatched += bExpected ? 1 : 0;
    if (set.regsetmatch(strLine.data(), strLine.size()) != bExpected && ++nFailures <= 10) {
      ADD_FAILURE() << "line " << strLine << " expected " << bExpected;
    }
  }
  EXPECT_EQ(nFailures, 0);
  EXPECT_GT(nMatched, nLines / 10);
  EXPECT_LT(nMatched, nLines - nLines / 10);
}

// Byte sets over more than 64 byte classes take more than one word each:
// entries of one distinct byte each (and pairs, sets and negated sets of
// them), so that the shard has up to 200 classes, asked on lines of those
// bytes.
TEST(RegSetSharedBeginnings, ManyByteClassesAnswerAsTheirEntriesDo) {
  std::mt19937 rng(65);
  std::string bytes;
  for (int b = 0x21; b < 0xF0; ++b) {
    if (std::isalpha(b) == 0 && std::strchr("\\[]()|*+?.^$", b) == nullptr) bytes += static_cast<char>(b);
  }
  int nFailures = 0;
  int nMatched = 0;
  int nAsked = 0;
  for (const std::size_t nDistinct : {std::size_t{40}, std::size_t{70}, bytes.size()}) {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i + 1 < nDistinct; i += 2) {
      const std::string a(1, bytes[i]);
      const std::string b(1, bytes[i + 1]);
      const std::string forms[] = {a + b, "[" + a + b + "]" + a, "[^" + a + "]" + b + b, a + "+" + b};
      entries.push_back(forms[rng() % 4]);
    }
    CReference reference(entries);
    CRegSetMatcher set = regcompileset(entries);
    for (int nLine = 0; nLine < 400; ++nLine) {
      std::string strLine;
      for (int k = 0; k < 4; ++k) strLine += bytes[rng() % nDistinct];
      if (nLine % 2 == 0) {
        // An entry's two bytes, in its order or the other.
        const std::size_t i = 2 * (rng() % (nDistinct / 2));
        strLine.insert(rng() % strLine.size(), nLine % 4 == 0 ? std::string{bytes[i], bytes[i + 1]}
                                                              : std::string{bytes[i + 1], bytes[i]});
      }
      const bool bExpected = reference.Matches(strLine);
      nMatched += bExpected ? 1 : 0;
      ++nAsked;
      if (set.regsetmatch(strLine.data(), strLine.size()) != bExpected && ++nFailures <= 10) {
        ADD_FAILURE() << Describe(entries, strLine) << " expected " << bExpected;
      }
    }
  }
  EXPECT_EQ(nFailures, 0);
  EXPECT_GT(nMatched, nAsked / 10);
  EXPECT_LT(nMatched, nAsked - nAsked / 10);
}

// A shard that is one chain (an expression of single bytes, sets and dots,
// at least REG_SET_CHAIN_MIN_STATES of them) is walked bit-parallel: chains
// of lengths around the word size, asked on lines that hold an instance of
// the chain, one with a byte changed, or none, some ended early by a NUL.
TEST(RegSetChain, ChainsAnswerAsTheirEntriesDo) {
  std::mt19937 rng(66);
  const std::vector<std::string> pieces = {"a", "b", "c", ".", "[ab]", "[^a]", "1", "A"};
  int nFailures = 0;
  int nMatched = 0;
  int nAsked = 0;
  int nChains = 0;
  for (const std::size_t nLength : {std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{127},
                                    std::size_t{128}, std::size_t{129}, std::size_t{300}}) {
    for (int nList = 0; nList < 6; ++nList) {
      std::string strEntry;
      std::string strSample;  // a text the entry matches
      for (std::size_t i = 0; i < nLength; ++i) {
        const std::string& strPiece = pieces[rng() % pieces.size()];
        strEntry += strPiece;
        strSample += strPiece == "." || strPiece == "[^a]" ? "c" : strPiece == "[ab]" ? "b" : strPiece;
      }
      const std::vector<std::string> list{strEntry};
      CReference reference(list);
      CRegSetMatcher set = regcompileset(list);
      nChains += static_cast<int>(set.regchainshards());
      EXPECT_EQ(set.regchainshards(), nLength >= REG_SET_CHAIN_MIN_STATES ? 1u : 0u);
      for (int nLine = 0; nLine < 24; ++nLine) {
        std::string strLine = RandomString(rng, {"a", "b", "c", "ab", "A"}, 1 + static_cast<int>(rng() % 40));
        if (nLine % 4 != 3) {
          std::string strInstance = strSample;
          if (nLine % 4 == 1) strInstance[rng() % strInstance.size()] = 'x';
          strLine.insert(rng() % (strLine.size() + 1), strInstance);
        }
        if (nLine % 6 == 5 && !strLine.empty()) strLine[rng() % strLine.size()] = '\0';
        const bool bExpected = reference.Matches(strLine.c_str());
        nMatched += bExpected ? 1 : 0;
        ++nAsked;
        bool bBatch = false;
        const char* pszLine = strLine.data();
        const std::size_t nSize = strLine.size();
        set.regsetmatchbatch(&pszLine, &nSize, 1, &bBatch);
        if ((set.regsetmatch(strLine.data(), strLine.size()) != bExpected || bBatch != bExpected) &&
            ++nFailures <= 10) {
          ADD_FAILURE() << "entry " << strEntry << " line " << Printable(strLine) << " expected " << bExpected;
        }
      }
    }
  }
  EXPECT_EQ(nFailures, 0);
  EXPECT_EQ(nChains, 6 * 6);
  EXPECT_GT(nMatched, nAsked / 5);
  EXPECT_LT(nMatched, nAsked - nAsked / 5);
}

// Entries that the backtracking walk decides quickly even on long lines, so
// that the reference stays fast.
const std::vector<std::string> LONG_LINE_ENTRIES = {
    "xyz$",        "^ab",         "\\<ba[^ ]*z\\>", "q[0-9]+q",     "(ab|ba)c",      "^(a|b)+$",
    "_\\>",        "\\<\\>",      "z.z",            "b( |_)*q",     "[^ab _]",       "a\\<",
    "(a b)+ z",    "^ *$",        "^.*q",           "(aa|bb)(ab)+c", "\xE9\\<b",      "b[ab]{",
};

TEST(RegSetLongLines, EveryEntryAloneAndAllTogetherOn4095ByteLines) {
  std::mt19937 rng(11);
  std::vector<std::string> lines;
  const std::string strBodies[] = {"ab", "a b ", "ba_", "ab \xE9"};
  for (const std::string& strBody : strBodies) {
    std::string strLine;
    while (strLine.size() < 4095) strLine += strBody;
    strLine.resize(4095);
    lines.push_back(strLine);
    // The same line with the one telling byte at the far end or the start.
    for (const char* pszTail : {"z", "q", "xyz", "c", "\xE9" "b", "!"}) {
      std::string strTail = strLine.substr(0, 4095 - std::strlen(pszTail)) + pszTail;
      lines.push_back(strTail);
      lines.push_back(pszTail + strLine.substr(std::strlen(pszTail)));
    }
  }
  for (int i = 0; i < 10; ++i) {
    std::string strLine;
    while (strLine.size() < 4095) strLine += LINE_PIECES[rng() % LINE_PIECES.size()];
    strLine.resize(4095);
    lines.push_back(strLine);
  }
  std::vector<std::vector<std::string>> lists;
  for (const std::string& strEntry : LONG_LINE_ENTRIES) lists.push_back({strEntry});
  lists.push_back(LONG_LINE_ENTRIES);
  for (const auto& entries : lists) {
    CReference reference(entries);
    CRegSetMatcher set = regcompileset(entries);
    CRegSetMatcher smallSet = regcompileset(entries, 2000);
    for (const std::string& strLine : lines) {
      const bool bExpected = reference.Matches(strLine);
      const std::string strShown = strLine.substr(0, 40) + "..." + strLine.substr(strLine.size() - 10);
      EXPECT_EQ(set.regsetmatch(strLine.data(), strLine.size()), bExpected) << Describe(entries, strShown);
      EXPECT_EQ(smallSet.regsetmatch(strLine.data(), strLine.size()), bExpected)
          << Describe(entries, strShown) << " with a small cache";
    }
  }
}

// An entry whose DFA states are the subsets of the last 21 positions that
// held an a: on random lines of a and b nearly every byte meets a new state,
// and such a line is finished without the cache, a few hundred bytes in. The
// lines with one match, ending anywhere from byte 236 to 460, make sure that
// the hand-over from cached to uncached loses no byte and repeats none.
TEST(RegSetLongLines, LinesThatMeetNewStatesOnMostBytes) {
  const std::string strEntry = "a....................z";
  std::mt19937 rng(23);
  std::vector<std::string> lines;
  for (int nEnd = 236; nEnd <= 460; ++nEnd) {
    std::string strLine;
    for (int k = 0; k < 4095; ++k) strLine += "ab"[rng() % 2];
    if (nEnd % 4 == 1) {
      strLine[static_cast<std::size_t>(nEnd)] = 'z';  // matches only with an a 21 bytes before
    } else if (nEnd % 4 == 2) {
      strLine[static_cast<std::size_t>(nEnd)] = 'z';
      strLine[static_cast<std::size_t>(nEnd - 21)] = 'a';
    } else if (nEnd % 4 == 3) {
      strLine[static_cast<std::size_t>(nEnd)] = 'z';
      strLine[static_cast<std::size_t>(nEnd - 21)] = 'b';
    }
    lines.push_back(strLine);
  }
  const std::vector<std::vector<std::string>> lists = {{strEntry}, {"^b*$", strEntry, "\\<ab\\>"}};
  for (const auto& entries : lists) {
    CRegSetMatcher set = regcompileset(entries);
    ExpectAgreesOnMixedLines(set, entries, lines);
    EXPECT_GT(set.reguncachedlines(), 0u);
  }
}

// Without the cache, states that need more bytes than the line has left are
// dropped, and a line with no live state ends once the entries need more
// bytes than are left. Entries of fixed and of open length, with assertions
// and loops, on lines one byte short of a match, exactly long enough, and
// longer, with the telling byte at either end and with a NUL cutting the
// line short; every list with room for no state (so every line is finished
// without the cache) and with the usual cache.
TEST(RegSetLongLines, EntriesLongerThanWhatIsLeftOfTheLine) {
  const std::string strDots(300, '.');
  const std::vector<std::string> entries = {
      "a" + strDots + "z",         "^b" + strDots + "z",        "a" + strDots + "z$",
      "\\<a" + strDots + "z\\>",   "(ab|b)" + strDots + "y*z",  "a" + strDots + "(z|yz|q*)x",
      "[ab]" + strDots + ".*z",     "b" + std::string(150, '.') + "(a|b)+" + std::string(150, '.') + "z"};
  std::mt19937 rng(31);
  std::vector<std::string> lines;
  for (const std::size_t nLength : {299u, 300u, 301u, 302u, 303u, 304u, 310u, 420u, 700u}) {
    for (int nVariant = 0; nVariant < 6; ++nVariant) {
      std::string strLine;
      for (std::size_t k = 0; k < nLength; ++k) strLine += "ab"[rng() % 2];
      if (nVariant >= 1) strLine.back() = 'z';
      if (nVariant == 2) strLine[0] = 'a';
      if (nVariant == 3) strLine[nLength - 2] = 'x', strLine.back() = 'z';
      if (nVariant == 4) strLine[nLength - 2] = 'z', strLine.back() = 'x';
      if (nVariant == 5 && nLength >= 604) strLine[nLength / 2] = 'z', strLine[nLength / 2 - 302] = 'a';
      lines.push_back(strLine);
      std::string strCut = strLine;
      strCut[strCut.size() - 3] = '\0';  // ends three bytes early
      lines.push_back(strCut);
    }
  }
  std::vector<std::vector<std::string>> lists;
  for (const std::string& strEntry : entries) lists.push_back({strEntry});
  lists.push_back(entries);
  for (const auto& list : lists) {
    CReference reference(list);
    CRegSetMatcher uncached = regcompileset(list, 64);
    CRegSetMatcher cached = regcompileset(list);
    for (const std::string& strLine : lines) {
      const bool bExpected = reference.Matches(strLine);
      const std::string strShown = strLine.substr(0, 20) + "...(" + std::to_string(strLine.size()) + " bytes)";
      EXPECT_EQ(uncached.regsetmatch(strLine.data(), strLine.size()), bExpected) << Describe(list, strShown);
      EXPECT_EQ(cached.regsetmatch(strLine.data(), strLine.size()), bExpected) << Describe(list, strShown);
    }
    // Each list is either one chain, walked bit-parallel, or has lines
    // finished without the cache.
    EXPECT_GT(uncached.reguncachedlines() + uncached.regchainshards(), 0u);
  }
}

TEST(RegSetSubject, EndsAtTheFirstNulOrAtTheGivenLength) {
  struct SCase {
    std::string strEntry;
    std::string strSubject;  // may hold a NUL
    bool bExpected;
  };
  const SCase cases[] = {
      {"b", std::string("a\0b", 3), false},  // the b lies after the end
      {"a$", std::string("a\0b", 3), true},   // the NUL is the end
      {"^$", std::string("\0a", 2), true},
      {"\\>", std::string("ab\0", 3), true},
      {"b", "abc", true},
  };
  for (const SCase& c : cases) {
    CRegSetMatcher set = regcompileset(std::vector<std::string>{c.strEntry});
    EXPECT_EQ(set.regsetmatch(c.strSubject.data(), c.strSubject.size()), c.bExpected)
        << Describe({c.strEntry}, c.strSubject);
  }
  // A shorter length cuts the subject: "ab" seen as "a".
  CRegSetMatcher set = regcompileset(std::vector<std::string>{"a$"});
  EXPECT_TRUE(set.regsetmatch("ab", 1));
  EXPECT_FALSE(set.regsetmatch("ab", 2));
}

// How many of the entries' programs a set takes: built with a shard bound
// of one NFA state, every program it takes gets a shard of its own.
std::size_t ProgramsTakenIntoSet(const std::vector<std::string>& entries) {
  return regcompileset(entries, REG_SET_CACHE_AUTO, 1).regshardcount();
}

TEST(RegSetList, EmptyAndFailedEntriesMatchNothing) {
  CRegSetMatcher none = regcompileset(std::vector<std::string>{});
  EXPECT_EQ(ProgramsTakenIntoSet({}), 0u);
  EXPECT_FALSE(none.regsetmatch("", 0));
  EXPECT_FALSE(none.regsetmatch("anything", 8));

  // An empty entry, an unbalanced group and a bad repeat are left out; the
  // entry after them still counts.
  const std::vector<std::string> entries = {"", "(ab", "a**", "xy"};
  CRegSetMatcher set = regcompileset(entries);
  EXPECT_EQ(ProgramsTakenIntoSet(entries), 1u);
  EXPECT_FALSE(set.regsetmatch("", 0));
  EXPECT_FALSE(set.regsetmatch("(ab a", 5));
  EXPECT_TRUE(set.regsetmatch("-XY-", 4));
}

// The lines of a file of the source tree, without their CR LF ends.
std::vector<std::string> SourceFileLines(const std::string& strRelative) {
  std::ifstream in(std::string(MUFFRA_SOURCE_DIR) + "/" + strRelative, std::ios::binary);
  std::vector<std::string> lines;
  std::string strLine;
  while (std::getline(in, strLine)) {
    if (!strLine.empty() && strLine.back() == '\r') strLine.pop_back();
    lines.push_back(strLine);
  }
  return lines;
}

// The shipped lists on the example log, and on that log bent: every line cut
// short, its letters' case flipped, and a byte of it replaced at random.
TEST(RegSetRealLists, ShippedListsOnTheExampleLogAndItsVariants) {
  std::vector<std::string> lines = SourceFileLines("examples/noisy-build.log");
  ASSERT_FALSE(lines.empty());
  std::mt19937 rng(17);
  const std::size_t nOriginal = lines.size();
  for (std::size_t i = 0; i < nOriginal; ++i) {
    const std::string strLine = lines[i];
    if (strLine.empty()) continue;
    lines.push_back(strLine.substr(0, strLine.size() / 2));
    std::string strFlipped = strLine;
    for (char& ch : strFlipped) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      else if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    lines.push_back(strFlipped);
    for (int k = 0; k < 4; ++k) {
      std::string strBent = strLine;
      static const char BENT_BYTES[] = " :[]-_.0aZ\xE9";
      strBent[rng() % strBent.size()] = BENT_BYTES[rng() % (sizeof BENT_BYTES - 1)];
      lines.push_back(strBent);
    }
  }
  for (const char* pszList : {"examples/MuffraLinesRE.txt", "bench/lists/MuffraLinesRE.txt"}) {
    const std::vector<std::string> entries = SourceFileLines(pszList);
    ASSERT_FALSE(entries.empty()) << pszList;
    CRegSetMatcher set = regcompileset(entries);
    ExpectAgreesOnMixedLines(set, entries, lines);
  }
}

// A list whose NFA passes the bound of one shard is split into several DFAs
// and still taken on whole; the stage answers through it as the reference.
TEST(RegSetList, LargeListIsSplitIntoShardsAndTheStageStillAnswers) {
  // Each entry is a literal run of 32000 bytes: one NFA state per byte.
  std::vector<std::string> bigList;
  for (char ch = '0'; ch <= '9'; ++ch) bigList.push_back(std::string(32000, ch));
  bigList.push_back("x[0-9]y");
  CRegSetMatcher bigSet = regcompileset(bigList);
  EXPECT_EQ(ProgramsTakenIntoSet(bigList), 11u);
  EXPECT_GT(bigSet.regshardcount(), 1u);
  EXPECT_TRUE(bigSet.regsetmatch("x1y", 3));
  EXPECT_TRUE(bigSet.regsetmatch(std::string(32000, '5').c_str(), 32000));
  EXPECT_FALSE(bigSet.regsetmatch(std::string(31999, '5').c_str(), 31999));

  const std::vector<std::string> smallList = {"", "^ab", "x[0-9]y", "(oops", "\\<c\\>"};
  CRegSetMatcher smallSet = regcompileset(smallList);
  EXPECT_EQ(smallSet.regshardcount(), 1u);

  const std::vector<std::string> lines = {"",     "ab",    "xab",   "x1y", "a c",
                                          "ac",   "(oops", "x12y",  std::string(32000, '3'),
                                          "AB c", std::string(31999, '1') + "x"};
  const std::vector<std::string>* lists[] = {&bigList, &smallList};
  for (const std::vector<std::string>* pList : lists) {
    CPatternStage stage(*pList);
    CReference reference(*pList);
    for (const std::string& strLine : lines) {
      EXPECT_EQ(stage.MatchesPatternList(strLine.c_str(), strLine.size()), reference.Matches(strLine))
          << (pList == &bigList ? "large list" : "small list") << ", line " << Printable(strLine.substr(0, 20));
    }
  }
}

// The stage's diagnostics ask runs of the list before single expressions:
// they must name exactly the expressions that match when each is asked, in
// list order, on lists long enough to be split into runs of runs; also when
// the runs' sets pass their bound on every line (all given back), or now and
// then (those the line did not visit go first), and are built again.
TEST(RegSetDiagnostics, MatchingPatternsAreThoseThatMatchAlone) {
  std::mt19937 rng(31);
  int nCompared = 0;
  const std::size_t budgets[] = {SIZE_MAX, 0, 600u << 10};
  for (int nList = 0; nList < 60; ++nList) {
    const std::vector<std::string> entries =
        testsupport::RandomList(rng, 200, [&] { return RandomString(rng, ENTRY_PIECES, 4); });
    CPatternStage stage(entries);
    const std::size_t nBudget = budgets[nList % 3];
    if (nBudget != SIZE_MAX) stage.SetRunSetBudget(nBudget);
    const std::vector<std::unique_ptr<CRegPattern>> alone = testsupport::BuildEachEntry(entries);
    std::vector<std::size_t> found;
    for (int nLine = 0; nLine < 30; ++nLine) {
      const std::string strLine = RandomString(rng, LINE_PIECES, 12);
      std::vector<std::size_t> expected;  // entry indexes
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (alone[i] && alone[i]->IsMatch(strLine.c_str())) expected.push_back(i);
      }
      stage.FindMatchingPatterns(strLine.c_str(), found);
      std::vector<std::size_t> foundEntries;
      for (const std::size_t nPattern : found) foundEntries.push_back(stage.EntryOfPattern(nPattern));
      EXPECT_EQ(foundEntries, expected) << Describe(entries, strLine);
      EXPECT_EQ(stage.FindFirstMatchingEntry(strLine.c_str()),
                expected.empty() ? CPatternStage::NO_ENTRY : expected.front())
          << Describe(entries, strLine);
      nCompared += expected.empty() ? 0 : 1;
    }
  }
  EXPECT_GT(nCompared, 450);
}

// Programs whose bytes are set by hand, as a damaged program would hold
// them: the set matcher follows the walk, which fails on the path that
// meets the damage and still matches on any other.
TEST(RegSetDamaged, HandWrittenProgramsAnswerAsRegexec) {
  struct SCase {
    const char* pszName;
    std::vector<unsigned char> bytes;
  };
  const SCase cases[] = {
      {"literal a", {156, 6, 8, 0, 8, 5, 0, 'a', 0, 0, 0, 0}},
      {"bad opcode on the only path", {156, 6, 6, 0, 14, 3, 0, 0, 0, 0}},
      {"bad opcode in one alternative",
       {156, 6, 6, 0, 14, 0, 0, 6, 8, 0, 8, 5, 0, 'b', 0, 0, 0, 0}},
      {"literal without a next node", {156, 6, 8, 0, 8, 0, 0, 'a', 0, 0, 0, 0}},
      {"wrong magic", {155, 6, 8, 0, 8, 5, 0, 'a', 0, 0, 0, 0}},
      {"repeat of a two-node item", {156, 6, 9, 0, 10, 6, 0, 6, 0, 0, 0, 0, 0}},
      {"plus of a bad item", {156, 6, 9, 0, 11, 6, 0, 6, 0, 0, 0, 0, 0}},
      // a, then a choice: back to the a (a link into the program's simple
      // beginning) or the end.
      {"loop back into the beginning",
       {156, 6, 20, 0, 8, 5, 0, 'a', 0, 6, 9, 0, 7, 8, 0, 9, 0, 0, 6, 3, 0, 0, 0, 0}},
  };
  const std::vector<std::string> lines = {"", "a", "b", "ab", "xb", "bbb", "aab", "ba"};
  for (const SCase& c : cases) {
    CRegProgram program;
    program.m_nProgramSize = static_cast<int>(c.bytes.size());
    program.m_pProgram = std::make_unique<unsigned char[]>(c.bytes.size());
    std::memcpy(program.m_pProgram.get(), c.bytes.data(), c.bytes.size());
    program.m_bCompiled = true;
    CRegSetMatcher set(std::vector<const CRegProgram*>{&program});
    for (const std::string& strLine : lines) {
      EXPECT_EQ(set.regsetmatch(strLine.data(), strLine.size()), regexec(strLine.c_str(), program))
          << c.pszName << " on " << Printable(strLine);
    }
  }
}

// Shards with a required-byte test: lists of entries that each need a byte
// most lines lack (and now and then a hostile entry that gets a shard of its
// own), on lines with and without those bytes, whole and in shards of one
// entry each; every answer as the entries' IsMatch. Lines must both skip a
// shard and pass its test.
TEST(RegSetRequired, ShardsSkippedAndNotAnswerAsTheirEntries) {
  std::mt19937 rng(61);
  int nFailures = 0;
  std::size_t nTested = 0;
  std::size_t nSkipped = 0;
  std::size_t nHostileShards = 0;
  int nMatchedWithTest = 0;
  for (int nList = 0; nList < 600 && nFailures == 0; ++nList) {
    const std::vector<std::string> entries =
        testsupport::RandomList(rng, 4, [&] { return testsupport::RequiredBytesEntry(rng); });
    const std::size_t nShardStates = nList % 3 == 0 ? 1 : REG_SET_SHARD_NFA_STATES;
    CRegSetMatcher set = regcompileset(entries, REG_SET_CACHE_AUTO, nShardStates);
    nTested += set.regrequiredshards();
    bool bHostile = false;
    for (const std::string& entry : entries) bHostile = bHostile || entry.size() > testsupport::REQUIRED_HOSTILE_DOTS;
    if (bHostile && entries.size() > 1 && set.regshardcount() > 1) ++nHostileShards;
    CReference reference(entries);
    for (int nLine = 0; nLine < 30; ++nLine) {
      const std::string strLine = testsupport::RequiredBytesLine(rng);
      const bool bExpected = reference.Matches(strLine);
      if (set.regsetmatch(strLine.data(), strLine.size()) != bExpected && ++nFailures <= 10) {
        ADD_FAILURE() << Describe(entries, strLine) << " expected " << bExpected;
      }
      if (bExpected && set.regrequiredshards() > 0) ++nMatchedWithTest;
    }
    nSkipped += set.regskippedlines();
  }
  EXPECT_EQ(nFailures, 0);
  EXPECT_GT(nTested, 300u);
  EXPECT_GT(nSkipped, 1000u);
  EXPECT_GT(nMatchedWithTest, 500);
  EXPECT_GT(nHostileShards, 20u);
}

// The 1 MiB line of a's against `a`, 4,000 dots, `z` beside an ordinary
// entry: the hostile entry has a shard of its own and the line skips it; a
// z at the end of a shorter line is found by the walk, and not past a NUL.
TEST(RegSetRequired, HostileEntryOnALongLineOfItsFirstByte) {
  const std::vector<std::string> entries = {"a" + std::string(4000, '.') + "z", "error"};
  CRegSetMatcher set = regcompileset(entries);
  EXPECT_EQ(set.regshardcount(), 2u);
  EXPECT_GE(set.regrequiredshards(), 1u);
  std::string strLine(1 << 20, 'a');
  EXPECT_FALSE(set.regsetmatch(strLine.data(), strLine.size()));
  EXPECT_GE(set.regskippedlines(), 1u);
  // With a z the line is walked (4,000 live states a byte: a shorter line).
  strLine.resize(20000);
  strLine.back() = 'Z';
  EXPECT_TRUE(set.regsetmatch(strLine.data(), strLine.size()));
  strLine[strLine.size() - 4002] = '\0';
  EXPECT_FALSE(set.regsetmatch(strLine.data(), strLine.size()));
}

// Lines long enough that a walk finished without the cache tries the cache
// again, more than once: with a cache too small to settle in and one roomy
// enough, random lists answer as their entries do. A line whose set settles
// (the hostile entry on a's) goes back to the cache and stays there.
TEST(RegSetUncachedRetry, LongLinesAnswerAsTheirEntriesDoAcrossRetries) {
  // Every entry needs a z, which the lines hold only near their end, so each
  // line is walked whole; the a, dots, z entry keeps a new set of live
  // states on most bytes of a line with a's at random places.
  std::mt19937 rng(1216);
  const std::vector<std::string> linePieces = {"a", "b", "ab", "x", "1", " ", "-", "abc", "ba", "_", "aab"};
  int nFailures = 0;
  std::size_t nRetries = 0;
  for (int nList = 0; nList < 30; ++nList) {
    std::vector<std::string> entries = testsupport::RandomList(
        rng, 6, [&] { return RandomString(rng, ENTRY_PIECES, 4) + "z" + RandomString(rng, ENTRY_PIECES, 2); });
    entries.push_back("a" + std::string(40 + rng() % 200, '.') + "z");
    CReference reference(entries);
    for (const std::size_t nCache : {std::size_t{1500}, std::size_t{20000}, REG_SET_CACHE_BYTES}) {
      CRegSetMatcher set = regcompileset(entries, nCache);
      for (int nLine = 0; nLine < 4; ++nLine) {
        const int nPieces = static_cast<int>(REG_SET_UNCACHED_RETRY_BYTES + rng() % (4 * REG_SET_UNCACHED_RETRY_BYTES));
        const std::string strLine = RandomString(rng, linePieces, nPieces) + "z" + RandomString(rng, linePieces, 3);
        const bool bExpected = reference.Matches(strLine);
        if (set.regsetmatch(strLine.data(), strLine.size()) != bExpected && ++nFailures <= 10) {
          ADD_FAILURE() << "list " << nList << " cache " << nCache << " line of " << strLine.size()
                        << " bytes: expected " << bExpected;
        }
      }
      nRetries += set.regcacheretries();
    }
  }
  EXPECT_EQ(nFailures, 0);
  EXPECT_GT(nRetries, 20u);

  // a, 4,000 dots, then z or y, on 64 KiB of a's ending in z: past the
  // first retry the walk stays cached (one state that leads to itself), and
  // finds the z. With a plain z the expression is one chain, walked
  // bit-parallel without a DFA state.
  for (const bool bChain : {false, true}) {
    CRegSetMatcher hostile = regcompileset({"a" + std::string(4000, '.') + (bChain ? "z" : "(z|y)")});
    std::string strLine(64 << 10, 'a');
    strLine.back() = 'z';
    EXPECT_TRUE(hostile.regsetmatch(strLine.data(), strLine.size()));
    EXPECT_EQ(hostile.regchainshards(), bChain ? 1u : 0u);
    EXPECT_EQ(hostile.reguncachedlines(), bChain ? 0u : 1u);
    EXPECT_EQ(hostile.regcacheretries(), bChain ? 0u : 1u);
    strLine[strLine.size() - 4002] = 'b';
    EXPECT_FALSE(hostile.regsetmatch(strLine.data(), strLine.size()));
  }
}

}  // namespace
