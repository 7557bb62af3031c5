// The literal prefilter of the set matcher: the literals taken from each
// program are ones every match holds, and a set with the prefilter answers
// exactly what the same set without it answers (and what the entries asked
// in turn answer): on every small entry alone against every small line, on
// random lists of word-like entries and lines, through the batch path, and
// on lists that must get no prefilter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RegLiterals.h"
#include "RegProgram.h"
#include "RegSet.h"
#include "RegTextSet.h"
#include "support/ReferenceSets.h"
#include "support/TestText.h"

namespace {

using testsupport::AllStrings;
using testsupport::CReference;
using testsupport::Describe;

// A minimum no list reaches: the set is built without the prefilter.
constexpr std::size_t NO_PREFILTER = ~std::size_t{0};

std::vector<std::string> LiteralsOf(const std::string& strPattern) {
  CRegProgram program(strPattern.c_str());
  std::vector<std::string> literals;
  EXPECT_TRUE(program.m_bCompiled) << strPattern;
  EXPECT_TRUE(regrequiredliterals(program.m_pProgram.get(), program.m_nProgramSize, literals)) << strPattern;
  return literals;
}

struct SLiteralCase {
  std::string strPattern;
  std::vector<std::string> literals;
};

TEST(RegLiterals, TakesTheLiteralsOfTheMainSequenceOnly) {
  const std::vector<SLiteralCase> cases = {
      {"abcd.*efgh", {"abcd", "efgh"}},
      {"WORD +Next", {"word ", " next"}},
      {"ABCDEF", {"abcdef"}},
      {"^abcd$", {"abcd"}},
      {"x(abcd)y", {"xabcdy"}},
      {"(ab)(cd)", {"abcd"}},
      {"\\<abcd\\>", {"abcd"}},
      {"[Xx]yzw", {"xyzw"}},
      {"[x]yzw", {"xyzw"}},
      {"[xy]abcd", {"abcd"}},
      {"\xE9" "abc", {"\xE9" "abc"}},
      {"a.b.c.d", {}},
      {"abcde?", {"abcd"}},
      {"abcd*", {"abc"}},
      {"abcd+e", {"abcd", "de"}},
      {"abcd|efgh", {}},
      {"(abcd|efgh)ijkl", {}},
      {"abcd(ef|gh)ijkl", {"abcd"}},
      {"abcd(efgh)*ijkl", {"abcd"}},
      {"abcd(efgh)+ijkl", {"abcdefgh"}},
      {"abc", {}},
      {"a\\.bcd", {"a.bcd"}},
      {"abcd[^x]efgh", {"abcd", "efgh"}},
      {std::string(40, 'q'), {std::string(REG_SET_PREFILTER_LITERAL_BYTES, 'q')}},
  };
  for (const SLiteralCase& c : cases) {
    std::vector<std::string> expected;
    for (const std::string& strLiteral : c.literals) {
      if (strLiteral.size() >= REG_SET_PREFILTER_MIN_LITERAL_BYTES) expected.push_back(strLiteral);
    }
    EXPECT_EQ(LiteralsOf(c.strPattern), expected) << c.strPattern;
  }
}

TEST(RegLiterals, DamagedProgramsClaimNothing) {
  std::vector<std::string> literals;
  const unsigned char noMagic[] = {0, OP_END, 0, 0};
  EXPECT_FALSE(regrequiredliterals(noMagic, sizeof noMagic, literals));
  // A literal whose operand runs past the program's end.
  const unsigned char unended[] = {REG_MAGIC, OP_LITERAL, 3, 0, 'a', 'b', 'c', 'd'};
  EXPECT_FALSE(regrequiredliterals(unended, sizeof unended, literals));
  // A link that leads out of the program.
  const unsigned char outside[] = {REG_MAGIC, OP_LITERAL, 100, 0, 'a', 'b', 'c', 'd', 0};
  EXPECT_FALSE(regrequiredliterals(outside, sizeof outside, literals));
  EXPECT_TRUE(literals.empty());
}

// Every entry of up to four pieces alone, with the prefilter whenever it
// has literals, on every line of up to five bytes: a line the prefilter
// keeps back must be one that no walk matches.
TEST(RegLiteralsExhaustive, EveryEntryUpToFourPiecesOnEveryLineUpToFiveBytes) {
  const std::vector<std::string> pieces = {"ab", "Ba", "b", " +", ".*", "(", ")", "|", "?", "^", "$", "e+", "\\<"};
  const std::vector<std::string> lines = AllStrings({"a", "B", "b", " ", "e"}, 5);
  int nFiltered = 0;
  int nFailures = 0;
  for (const std::string& strEntry : AllStrings(pieces, 4)) {
    if (strEntry.empty()) continue;
    CRegSetMatcher filtered = regcompileset({strEntry}, REG_SET_CACHE_AUTO, REG_SET_SHARD_NFA_STATES, 0);
    if (filtered.regprefilterpatterns() == 0) continue;
    ++nFiltered;
    CRegSetMatcher plain = regcompileset({strEntry}, REG_SET_CACHE_AUTO, REG_SET_SHARD_NFA_STATES, NO_PREFILTER);
    for (const std::string& strLine : lines) {
      if (filtered.regsetmatch(strLine.data(), strLine.size()) != plain.regsetmatch(strLine.data(), strLine.size()) &&
          ++nFailures <= 10) {
        ADD_FAILURE() << Describe({strEntry}, strLine);
      }
    }
  }
  EXPECT_EQ(nFailures, 0);
  EXPECT_GT(nFiltered, 1000);
}

// Entries of words whose literals a line may hold in either order, apart or
// touching (x+ between two words gives its one x to both literals), once or
// twice, against every line of up to four such pieces: lists of one and of
// several entries, with the prefilter (and the candidates' own DFAs) and
// without, and the reference.
TEST(RegLiteralsExhaustive, WordsInEveryOrderOnEveryLineOfUpToFourPieces) {
  const std::vector<std::string> pieces = {"abcd", "bcda", " +", ".*", " ", "x?", "d"};
  const std::vector<std::string> lines = AllStrings({"abcd", "bcda", " ", "abc", "d", "ABCD"}, 4);
  std::vector<std::string> entries;
  for (const std::string& strEntry : AllStrings(pieces, 3)) {
    if (strEntry.find("abcd") != std::string::npos || strEntry.find("bcda") != std::string::npos) {
      entries.push_back(strEntry);
    }
  }
  std::vector<std::vector<std::string>> lists;
  for (const std::string& strEntry : entries) lists.push_back({strEntry});
  for (std::size_t k = 0; k + 3 <= entries.size(); k += 3) lists.push_back({entries[k], entries[k + 1], entries[k + 2]});
  int nFailures = 0;
  std::size_t nSkipped = 0;
  std::size_t nSubsetRuns = 0;
  for (const std::vector<std::string>& list : lists) {
    CRegSetMatcher filtered = regcompileset(list, REG_SET_CACHE_AUTO, REG_SET_SHARD_NFA_STATES, 0);
    if (filtered.regprefilterpatterns() == 0) continue;
    CReference reference(list);
    for (const std::string& strLine : lines) {
      const bool bReference = reference.Matches(strLine);
      if (filtered.regsetmatch(strLine.data(), strLine.size()) != bReference && ++nFailures <= 10) {
        ADD_FAILURE() << Describe(list, strLine) << " expected " << bReference;
      }
    }
    nSkipped += filtered.regprefilterskips();
    nSubsetRuns += filtered.regsubsetruns();
  }
  EXPECT_EQ(nFailures, 0);
  EXPECT_GT(nSkipped, 10000u);
  EXPECT_GT(nSubsetRuns, 10000u);
}

// Word-like entries: words of a small vocabulary (some alike in their
// first bytes, some in either case) joined by loops, sets and groups, and
// lines of the same words and noise, so that lines hold all, some or none
// of an entry's literals.
const std::vector<std::string> WORDS = {"abcd", "abce", "bcde", "Abcd", "cdab", "dabc", "abcdabcd",
                                        "xyzw", "wxyz", "zzzz", "\xE9\xE9\xE9\xE9", "ab_cd", "a.bc"};
const std::vector<std::string> JOINS = {".*", " +", " ", "", "[xy]", "(q|r)?", "\\>.*\\<", "[^a]*", "_"};

std::string WordEntry(std::mt19937& rng) {
  std::string strEntry = rng() % 8 == 0 ? "^" : "";
  const int nWords = 1 + static_cast<int>(rng() % 3);
  for (int k = 0; k < nWords; ++k) {
    if (k > 0) strEntry += JOINS[rng() % JOINS.size()];
    strEntry += WORDS[rng() % WORDS.size()];
  }
  if (rng() % 8 == 0) strEntry += "$";
  // Now and then an entry with no literal: the list then gets no prefilter.
  if (rng() % 200 == 0) strEntry = "a|b";
  return strEntry;
}

std::string WordLine(std::mt19937& rng) {
  static const std::vector<std::string> noise = {" ", "  ", "x", "y", "q", "_", ".", "\xE9", "ABCD", "\n"};
  std::string strLine;
  const int nPieces = static_cast<int>(rng() % 12);
  for (int k = 0; k < nPieces; ++k) {
    strLine += rng() % 2 == 0 ? WORDS[rng() % WORDS.size()] : noise[rng() % noise.size()];
  }
  if (rng() % 20 == 0) strLine.insert(strLine.size() / 2, 1, '\0');
  return strLine;
}

TEST(RegLiteralsRandom, ListsAnswerAsWithoutThePrefilterAndAsTheirEntries) {
  std::mt19937 rng(41);
  int nFailures = 0;
  int nFilteredLists = 0;
  std::size_t nSkipped = 0;
  std::size_t nSubsetRuns = 0;
  int nMatched = 0;
  int nLines = 0;
  for (int nList = 0; nList < 300; ++nList) {
    std::vector<std::string> entries(1 + rng() % (nList % 10 == 0 ? 300 : 20));
    for (std::string& strEntry : entries) strEntry = WordEntry(rng);
    CRegSetMatcher filtered = regcompileset(entries, REG_SET_CACHE_AUTO, REG_SET_SHARD_NFA_STATES, 0);
    CRegSetMatcher plain = regcompileset(entries, REG_SET_CACHE_AUTO, REG_SET_SHARD_NFA_STATES, NO_PREFILTER);
    nFilteredLists += filtered.regprefilterpatterns() > 0 ? 1 : 0;
    CReference reference(entries);
    std::vector<std::string> lines(40);
    for (std::string& strLine : lines) strLine = WordLine(rng);
    std::vector<const char*> subjects;
    std::vector<std::size_t> lengths;
    for (const std::string& strLine : lines) {
      subjects.push_back(strLine.data());
      lengths.push_back(strLine.size());
    }
    std::unique_ptr<bool[]> pBatch = std::make_unique<bool[]>(lines.size());
    filtered.regsetmatchbatch(subjects.data(), lengths.data(), lines.size(), pBatch.get());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& strLine = lines[i];
      const bool bPlain = plain.regsetmatch(strLine.data(), strLine.size());
      const bool bFiltered = filtered.regsetmatch(strLine.data(), strLine.size());
      const bool bReference = reference.Matches(strLine);
      ++nLines;
      nMatched += bReference ? 1 : 0;
      if ((bPlain != bReference || bFiltered != bReference || pBatch[i] != bReference) && ++nFailures <= 10) {
        ADD_FAILURE() << Describe(entries.size() > 6 ? std::vector<std::string>(entries.begin(), entries.begin() + 6)
                                                      : entries,
                                  strLine)
                      << " expected " << bReference << ", plain " << bPlain << ", filtered " << bFiltered
                      << ", batch " << pBatch[i];
      }
    }
    nSkipped += filtered.regprefilterskips();
    nSubsetRuns += filtered.regsubsetruns();
  }
  EXPECT_EQ(nFailures, 0);
  EXPECT_GT(nFilteredLists, 150);
  EXPECT_GT(nSkipped, 1000u);
  // Lines with few candidates were decided by the candidates' own DFAs.
  EXPECT_GT(nSubsetRuns, 1000u);
  EXPECT_GT(nMatched, nLines / 10);
  EXPECT_LT(nMatched, nLines - nLines / 10);
}

// Which lists get the prefilter: large enough, every entry with a literal,
// and no key crowded by more literals than it may hold. The answers are
// those of the plain set either way.
TEST(RegLiteralsChoice, OnlyListsItCanBoundAndThatAreLargeEnough) {
  struct SCase {
    const char* pszName;
    std::vector<std::string> entries;
    bool bFiltered;
  };
  std::vector<std::string> large;
  std::vector<std::string> small;
  std::vector<std::string> oneWithout;
  std::vector<std::string> crowded;
  for (std::size_t k = 0; k < REG_SET_PREFILTER_MIN_PATTERNS; ++k) {
    large.push_back("word" + std::to_string(k) + ".*other" + std::to_string(k));
    if (k + 1 < REG_SET_PREFILTER_MIN_PATTERNS) small.push_back(large.back());
    oneWithout.push_back(k == 7 ? "(word|other)" : large.back());
    // Literals of one window only: "aaaa", "aaaaa", ... share their key.
    crowded.push_back(std::string(4 + k, 'a') + "x?");
  }
  const std::vector<SCase> cases = {{"large", large, true},
                                    {"one too few", small, false},
                                    {"an entry without a literal", oneWithout, false},
                                    {"literals crowding one key", crowded, false}};
  const std::vector<std::string> lines = {"word3 and other3", "word3 and other4", "other5 word5", "", "aaaaaaaaaaaaa",
                                          std::string(3000, 'a'), "WORD12xOTHER12"};
  for (const SCase& c : cases) {
    CRegSetMatcher set = regcompileset(c.entries);
    EXPECT_EQ(set.regprefilterpatterns() > 0, c.bFiltered) << c.pszName;
    CReference reference(c.entries);
    for (const std::string& strLine : lines) {
      EXPECT_EQ(set.regsetmatch(strLine.data(), strLine.size()), reference.Matches(strLine))
          << c.pszName << ": " << strLine.substr(0, 40);
    }
  }
}

// A long line that holds many entries' first words and none of their second
// ones: no walk is needed, and the answer is still "no"; with one second
// word added, the one entry it completes matches.
TEST(RegLiteralsLongLines, FirstWordsOnlyAndThenOneSecondWord) {
  std::vector<std::string> entries;
  std::string strLine;
  for (int k = 0; k < 500; ++k) {
    entries.push_back("first" + std::to_string(k) + (k % 2 == 0 ? ".*" : " +") + "second" + std::to_string(k));
    strLine += "first" + std::to_string(k) + " ";
  }
  CRegSetMatcher set = regcompileset(entries);
  ASSERT_GT(set.regprefilterpatterns(), 0u);
  std::string strLong;
  while (strLong.size() < (64u << 10)) strLong += strLine;
  EXPECT_FALSE(set.regsetmatch(strLong.data(), strLong.size()));
  EXPECT_EQ(set.regprefilterskips(), 1u);
  // first16.*second16 matches; first17 +second17 needs spaces only between.
  for (const char* pszSecond : {"SECOND16", "second17"}) {
    const std::string strWithSecond = strLong + pszSecond;
    EXPECT_EQ(set.regsetmatch(strWithSecond.data(), strWithSecond.size()), pszSecond[0] == 'S') << pszSecond;
  }
  // Both words in the wrong order: no match, and no walk (the second word
  // stands before every first word).
  const std::string strSecondFirst = "second16 " + strLong;
  const std::size_t nSkipsBefore = set.regprefilterskips();
  EXPECT_FALSE(set.regsetmatch(strSecondFirst.data(), strSecondFirst.size()));
  EXPECT_EQ(set.regprefilterskips(), nSkipsBefore + 1);
  // In order but apart, for an entry that needs only spaces between: its
  // own DFA says no, without the list's walk.
  const std::string strApart = strLong + "x second17";
  const std::size_t nRunsBefore = set.regsubsetruns();
  EXPECT_FALSE(set.regsetmatch(strApart.data(), strApart.size()));
  EXPECT_EQ(set.regsubsetruns(), nRunsBefore + 1);
  CReference reference(entries);
  EXPECT_TRUE(reference.Matches(strLine + "SECOND16"));
  EXPECT_FALSE(reference.Matches(strSecondFirst));
  EXPECT_FALSE(reference.Matches(strApart));
}

}  // namespace
