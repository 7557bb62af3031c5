// Differential test of the one-pass compiler. The oracle is the compiler in
// its earlier form (support/TwoPassCompiler.h): one parser run twice through
// virtual node operations, a counting pass that sizes the program and a
// writing pass that lays it into a buffer of exactly that size. Both must
// agree on success, the error text, every program byte, the size and every
// hint: on random patterns, on patterns whose program outgrows
// REG_MAX_PROGRAM_SIZE at every point of their tail (the one-pass compiler
// then only counts), on choices of many alternatives, and through the list
// compiler, which keeps its buffers from entry to entry. The case rewrite is
// checked against a byte-by-byte model on all short patterns over the bytes
// that steer it.
#include <gtest/gtest.h>

#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RegBudgets.h"
#include "RegCompiler.h"
#include "RegPattern.h"
#include "RegProgram.h"
#include "support/TestText.h"
#include "support/TwoPassCompiler.h"

namespace {

using testsupport::COldCounter;
using testsupport::OracleCompile;

// The oracle's record and the one-pass record of the same pattern are equal
// field by field; the required literal is compared by its offset.
void ExpectSameRecord(const CRegProgram& oracle, const CRegProgram& program, const std::string& strWhat) {
  SCOPED_TRACE(strWhat);
  ASSERT_EQ(program.m_bCompiled, oracle.m_bCompiled);
  EXPECT_EQ(program.m_strErrorText, oracle.m_strErrorText);
  ASSERT_EQ(program.m_nProgramSize, oracle.m_nProgramSize);
  ASSERT_EQ(program.m_pProgram == nullptr, oracle.m_pProgram == nullptr);
  if (oracle.m_pProgram) {
    EXPECT_EQ(std::memcmp(program.m_pProgram.get(), oracle.m_pProgram.get(),
                          static_cast<std::size_t>(oracle.m_nProgramSize)),
              0);
  }
  EXPECT_EQ(program.m_chFirstByte, oracle.m_chFirstByte);
  EXPECT_EQ(program.m_bAnchored, oracle.m_bAnchored);
  EXPECT_EQ(program.m_nRequiredLength, oracle.m_nRequiredLength);
  ASSERT_EQ(program.m_pRequiredLiteral == nullptr, oracle.m_pRequiredLiteral == nullptr);
  if (oracle.m_pRequiredLiteral != nullptr) {
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(program.m_pRequiredLiteral) - program.m_pProgram.get(),
              reinterpret_cast<const unsigned char*>(oracle.m_pRequiredLiteral) - oracle.m_pProgram.get());
  }
}

// One pattern, compiled as written by both compilers; the counting-only
// compiler (no room) must also agree on the size and the error.
void ExpectSameCompile(const std::string& strPattern) {
  CRegProgram oracle;
  oracle.m_bCompiled = OracleCompile(strPattern.c_str(), oracle);
  CRegProgram program;
  program.m_bCompiled = program.regcomp(strPattern.c_str());
  const std::string strWhat = strPattern.size() > 200 ? strPattern.substr(0, 100) + "..." + strPattern.substr(strPattern.size() - 100) : strPattern;
  ExpectSameRecord(oracle, program, strWhat);

  COldCounter counter(strPattern.c_str());
  int nOracleFlags = 0;
  const bool bOracleParsed = counter.regalternation(false, nOracleFlags) != nullptr;
  CRegValidator validator(strPattern.c_str());
  int nFlags = 0;
  const bool bParsed = validator.regalternation(false, nFlags) != nullptr;
  ASSERT_EQ(bParsed, bOracleParsed) << strWhat;
  EXPECT_EQ(validator.m_strErrorText, counter.m_strErrorText) << strWhat;
  if (bParsed) {
    EXPECT_EQ(validator.m_nSize, counter.m_nSize) << strWhat;
    EXPECT_EQ(nFlags, nOracleFlags) << strWhat;
  }
}

// The size the oracle counts for a pattern that parses; -1 for one that
// does not.
int OracleSize(const std::string& strPattern) {
  COldCounter counter(strPattern.c_str());
  int nFlags = 0;
  return counter.regalternation(false, nFlags) == nullptr ? -1 : counter.m_nSize;
}

// The pieces of random entries, and sets of the shapes the case rewrite
// makes, with and without a quantifier, and near them.
const std::vector<std::string>& Pieces() {
  static const std::vector<std::string> pieces = [] {
    std::vector<std::string> all = testsupport::ENTRY_PIECES;
    for (const char* psz : {"[Aa]", "[xy]*", "[Bb]+", "[Cc]?", "[a-]", "[^ab]", "[ab", "[a]]", "[Q]", "[qrs]", "[-a]"})
      all.emplace_back(psz);
    return all;
  }();
  return pieces;
}

std::string RandomEntry(std::mt19937& rng, int nMaxPieces) {
  return testsupport::RandomString(rng, Pieces(), nMaxPieces);
}

// The case rewrite, byte by byte: the model the rewrite is checked against,
// and the text the list compiler hands to the compiler.

std::string ModelFold(const std::string& strPattern) {
  std::string strOut;
  bool bInside = false;
  for (const char c : strPattern) {
    const unsigned char ch = static_cast<unsigned char>(c);
    if (ch == '[') bInside = true;
    if (ch == ']') bInside = false;
    const bool bLetter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    if (bInside || !bLetter) {
      strOut += c;
      continue;
    }
    const char chLower = static_cast<char>(ch | 0x20);
    strOut += '[';
    strOut += static_cast<char>(chLower - 'a' + 'A');
    strOut += chLower;
    strOut += ']';
  }
  return strOut;
}



// ---------------------------------------------------------------------------
// The compiler against the oracle.

TEST(RegCompileOnePassTest, RandomPatternsCompileAsWithTwoPasses) {
  // As written and as rewritten for case (every letter a set of two).
  std::mt19937 rng(20261215);
  for (int i = 0; i < 20000; ++i) {
    const std::string strPattern = RandomEntry(rng, 12);
    ExpectSameCompile(strPattern);
    ExpectSameCompile(ModelFold(strPattern));
  }
}

TEST(RegCompileOnePassTest, ChoicesOfManyAlternatives) {
  // Up to 20 alternatives, at the top and inside groups, some empty: the
  // tails of the first alternatives are kept, later ones are walked.
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    const int nAlternatives = 1 + static_cast<int>(rng() % 20);
    std::string strChoice;
    for (int n = 0; n < nAlternatives; ++n) {
      if (n > 0) strChoice += '|';
      strChoice += RandomEntry(rng, 3);
    }
    ExpectSameCompile(strChoice);
    ExpectSameCompile("x(" + strChoice + ")y");
    ExpectSameCompile("(" + strChoice + ")*z");
    ExpectSameCompile("((" + strChoice + ")|" + strChoice + ")+");
  }
}

TEST(RegCompileOnePassTest, ProgramsAroundTheSizeLimit) {
  // A run of filler bytes moves the point where the program outgrows
  // REG_MAX_PROGRAM_SIZE across every byte of a random tail, before it, after
  // it and around a group: from there the compiler only counts, and must
  // still find the same syntax errors in the same order, or refuse the size.
  std::mt19937 rng(11);
  int nTooBig = 0;
  int nAtLimit = 0;
  for (int i = 0; i < 20; ++i) {
    const std::string strTail = RandomEntry(rng, 5);
    const int nTail = OracleSize("1" + strTail);
    const int nSpan = nTail < 0 ? 64 : nTail + 8;
    const int nBase = REG_MAX_PROGRAM_SIZE - 8;  // the filler alone, program bytes
    for (int nShift = -nSpan; nShift <= 8; ++nShift) {
      // A literal run of L bytes takes L + 4 program bytes.
      const std::size_t nFiller = static_cast<std::size_t>(nBase + nShift - 4);
      const std::string strFiller(nFiller, '1');
      for (const std::string& strPattern :
           {strFiller + strTail, strTail + "|" + strFiller, "(" + strTail + strFiller + ")" + strTail,
            "((" + strFiller + ")|" + strTail + ")*"}) {
        ExpectSameCompile(strPattern);
        const int nSize = OracleSize(strPattern);
        nTooBig += nSize > REG_MAX_PROGRAM_SIZE ? 1 : 0;
        nAtLimit += nSize == REG_MAX_PROGRAM_SIZE ? 1 : 0;
      }
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(nTooBig, 800);
  EXPECT_GT(nAtLimit, 10);
}

TEST(RegCompileOnePassTest, EdgesOfTheSizeLimit) {
  // Exactly at the limit, one byte over, over by a node that does not fit
  // whole, over inside a set, and syntax errors found after the program
  // outgrew the limit (they win over the size).
  const std::size_t nRun = REG_MAX_PROGRAM_SIZE - 10;  // "x...x": nRun + 10 bytes with ALT, LITERAL, END
  for (std::size_t nDelta = 0; nDelta < 12; ++nDelta) {
    const std::string strRun(nRun - 6 + nDelta, 'x');
    for (const std::string& strPattern :
         {strRun, strRun + "y*", strRun + "(a)", strRun + ".", strRun + "[abc]", strRun + "[a-z]", "^" + strRun,
          strRun + "a**", strRun + "(", strRun + ")", strRun + "[z-a]", strRun + "[ab", strRun + "\\",
          strRun + "(a)*", "(" + strRun + ")+", "(" + strRun + "|b)?", strRun + "\\<"}) {
      ExpectSameCompile(strPattern);
      if (HasFatalFailure()) return;
    }
  }
  // A set whose members alone overflow, and many groups past the limit.
  ExpectSameCompile("[" + std::string(REG_MAX_PROGRAM_SIZE, 'q') + "]");
  ExpectSameCompile("[" + std::string(REG_MAX_PROGRAM_SIZE, 'q') + "]*");
  ExpectSameCompile("[" + std::string(REG_MAX_PROGRAM_SIZE, 'q'));
  std::string strGroups;
  for (int n = 0; n < 40; ++n) strGroups += "(" + std::string(1000, 'g') + ")";
  ExpectSameCompile(strGroups);
}

// ---------------------------------------------------------------------------
// The list compiler against CRegProgram(pattern).

TEST(RegListCompilerTest, EveryEntryAsItsOwnRecord) {
  // Entries of all lengths in random order, so that the buffers are reused
  // after longer and shorter entries, errors between them, and entries
  // refused for their length.
  std::mt19937 rng(3);
  std::vector<std::string> entries;
  for (int i = 0; i < 3000; ++i) {
    std::string strEntry = RandomEntry(rng, 1 + static_cast<int>(rng() % 30));
    if (rng() % 50 == 0) strEntry += std::string(rng() % 9000, 'K');
    entries.push_back(strEntry);
  }
  entries.push_back(std::string(REG_MAX_PATTERN_BYTES + 1, 'a'));
  entries.push_back("(ab");
  entries.push_back(std::string(REG_MAX_PATTERN_BYTES, '.'));
  entries.push_back("^[ab]*c");
  CRegListCompiler compiler;
  for (const std::string& strEntry : entries) {
    const std::string strWhat = strEntry.substr(0, 80);
    const CRegProgram program(strEntry.c_str());
    const bool bCompiled = compiler.regcompfolded(strEntry.c_str());
    ASSERT_EQ(bCompiled, program.m_bCompiled) << strWhat;
    EXPECT_EQ(compiler.m_strErrorText, program.m_strErrorText) << strWhat;
    if (!bCompiled) {
      EXPECT_EQ(compiler.regprogramsize(), 0) << strWhat;
      continue;
    }
    ASSERT_EQ(compiler.regprogramsize(), program.m_nProgramSize) << strWhat;
    EXPECT_EQ(std::memcmp(compiler.regprogram(), program.m_pProgram.get(),
                          static_cast<std::size_t>(program.m_nProgramSize)),
              0)
        << strWhat;
    EXPECT_EQ(compiler.reganchored(), program.m_bAnchored != 0) << strWhat;
  }
}

// ---------------------------------------------------------------------------
// The case rewrite against the model.

TEST(RegFoldCaseTest, AllShortPatternsAsTheModel) {
  // Every string of up to 6 bytes over the bytes that steer the rewrite, in a
  // buffer of exactly 4n+1 bytes (a write past it is a sanitizer report).
  const std::vector<std::string> alphabet = {"a", "Z", "[", "]", "\\", "-", "1", "\xC1"};
  for (const std::string& strPattern : testsupport::AllStrings(alphabet, 6)) {
    const std::unique_ptr<char[]> buffer(new char[4 * strPattern.size() + 1]);
    regfoldcase(strPattern.c_str(), buffer.get());
    ASSERT_EQ(std::string(buffer.get()), ModelFold(strPattern)) << strPattern;
  }
  for (const std::string& strPattern : {std::string(3000, 'q'), std::string(2000, '[') + "xY]z", std::string("]]a[[b]]c")}) {
    const std::unique_ptr<char[]> buffer(new char[4 * strPattern.size() + 1]);
    regfoldcase(strPattern.c_str(), buffer.get());
    EXPECT_EQ(std::string(buffer.get()), ModelFold(strPattern));
  }
}

}  // namespace
