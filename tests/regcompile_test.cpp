// The pattern compiler: exact program bytes, the node shapes of every
// construct (as listings), syntax errors, search hints, the size and group
// limits, and robustness on random and truncated patterns.
//
// Every pattern is compiled from an exactly sized heap copy that is freed
// right after the compile, so the sanitizer build catches any read past the
// pattern's NUL and any pointer left into the pattern.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "RegCompiler.h"
#include "RegDump.h"
#include "RegProgram.h"
#include "support/ProgramChecks.h"

namespace {

// The parts joined in order. (Appending sidesteps a false -Wrestrict alarm of
// GCC 12 on `"literal" + std::string`.)
std::string Join(std::initializer_list<std::string> parts) {
  // Plain += on a named string, so a part such as a 300-byte run is copied straight onto the end
  // of the result.
  std::string strOut;
  for (const std::string& strPart : parts) strOut += strPart;
  return strOut;
}

// Returns the program whether or not the compile worked, so a caller can read m_strErrorText and
// the other members after a failure. Success is reported only through pbOk, which may be left null
// by callers that look at the program itself. The copy is size() + 1 bytes long, the extra one
// being the NUL that ends the pattern.
std::unique_ptr<CRegProgram> CompileExact(const std::string& strPattern, bool* pbOk = nullptr) {
  std::unique_ptr<char[]> pCopy(new char[strPattern.size() + 1]);
  std::memcpy(pCopy.get(), strPattern.c_str(), strPattern.size() + 1);
  auto pProgram = std::make_unique<CRegProgram>();
  const bool bOk = pProgram->regcomp(pCopy.get());
  pCopy.reset();
  if (pbOk != nullptr) *pbOk = bOk;
  return pProgram;
}

// Formats the first m_nProgramSize bytes as two-digit upper-case hex with one space between them,
// the form used by the expected strings in SBytesCase.
std::string ProgramHex(const CRegProgram& program) {
  std::string strOut;
  // Four bytes hold the longest piece: a space, two digits and the NUL. The first byte of the
  // program is printed without the space.
  char szByte[4];
  for (int i = 0; i < program.m_nProgramSize; ++i) {
    std::snprintf(szByte, sizeof szByte, i == 0 ? "%02X" : " %02X", program.m_pProgram[static_cast<std::size_t>(i)]);
    strOut += szByte;
  }
  return strOut;
}

using testsupport::ExpectFailedState;

// ---------------------------------------------------------------------------
// Exact bytes.

struct SBytesCase {
  const char* pszPattern;
  // The magic byte followed by the nodes. A node is an opcode, a two-byte link with the low byte
  // first, and for literals and sets a NUL-terminated string. The link is a distance from the
  // node's own start, not an absolute offset.
  const char* pszHex;
};

TEST(RegCompileBytesTest, WorkedExamplesCompileToExactBytes) {
  // Traced for "a": magic 9C at 0, the top OP_ALT at 1 with link 8 leading to 9, the literal at 4
  // with link 5 also leading to 9, and OP_END at 9 with link 0. In "(a|b)*c" the byte 07 at offset
  // 29 is OP_LOOPBACK, whose distance 19 hex (25) counts backwards to the OP_ALT at 4.
  const SBytesCase kCases[] = {
      {"", "9C 06 06 00 09 03 00 00 00 00"},
      {"a", "9C 06 08 00 08 05 00 61 00 00 00 00"},
      {"ab*c", "9C 06 15 00 08 05 00 61 00 0A 08 00 08 00 00 62 00 08 05 00 63 00 00 00 00"},
      {"(a|b)*c",
       "9C 06 2A 00 06 1C 00 15 03 00 06 08 00 08 0D 00 61 00 06 08 00 08 05 00 62 00 "
       "33 03 00 07 19 00 06 03 00 09 03 00 08 05 00 63 00 00 00 00"},
  };
  for (const SBytesCase& test : kCases) {
    SCOPED_TRACE(test.pszPattern);
    bool bOk = false;
    auto pProgram = CompileExact(test.pszPattern, &bOk);
    ASSERT_TRUE(bOk);
    EXPECT_TRUE(pProgram->m_strErrorText.empty());
    EXPECT_EQ(ProgramHex(*pProgram), test.pszHex);
  }
}

TEST(RegCompileBytesTest, LinksAboveOneByteAreLittleEndian) {
  // A run of 293 bytes puts END 300 bytes after the top OP_ALT.
  auto pRun = CompileExact(std::string(293, 'x'));
  // 304 is 1 magic byte, 3 for OP_ALT, 297 for the literal (3 header, 293 text, 1 NUL) and 3 for
  // OP_END. The link 300 is 012C hex, so 2C is stored before 01.
  ASSERT_EQ(pRun->m_nProgramSize, 304);
  EXPECT_EQ(pRun->m_pProgram[1], OP_ALT);
  EXPECT_EQ(pRun->m_pProgram[2], 0x2C);
  EXPECT_EQ(pRun->m_pProgram[3], 0x01);
  EXPECT_EQ(CRegProgramAccessor::regfollow(pRun->m_pProgram.get() + 1), pRun->m_pProgram.get() + 301);

  // A loop around a 300-byte run: the OP_LOOPBACK at 320 leads back 316
  // bytes (3C 01) to the loop's OP_ALT at 4.
  auto pLoop = CompileExact(Join({"(", std::string(300, 'y'), ")*"}));
  const unsigned char* pBytes = pLoop->m_pProgram.get();
  // Checked before the bytes at 320 to 322 are read, so that a program of the wrong size ends the
  // test here. The nodes before the loop's end are OP_ALT at 1 and 4, the group open at 7, OP_ALT
  // at 10, the literal at 13 (304 bytes) and the group close at 317.
  ASSERT_GT(pLoop->m_nProgramSize, 323);
  EXPECT_EQ(pBytes[320], OP_LOOPBACK);
  EXPECT_EQ(pBytes[321], 0x3C);
  EXPECT_EQ(pBytes[322], 0x01);
  EXPECT_EQ(CRegProgramAccessor::regfollow(pBytes + 320), pBytes + 4);
}

// ---------------------------------------------------------------------------
// Node shapes, as listings: offset, opcode, link target, operand.

struct SShapeCase {
  const char* pszPattern;
  const char* pszDump;  // after a leading newline
};

// Compiles each pattern and compares its whole listing, hints line included. A failing shape is
// reported without ending the loop, while a pattern that does not compile ends it.
void ExpectShapes(const SShapeCase* pCases, size_t nCases) {
  for (size_t i = 0; i < nCases; ++i) {
    // The pattern is quoted byte by byte because some cases hold newlines or bytes above 0x7F that
    // would garble the trace.
    SCOPED_TRACE(regquotebytes(reinterpret_cast<const unsigned char*>(pCases[i].pszPattern),
                               std::strlen(pCases[i].pszPattern)));
    bool bOk = false;
    auto pProgram = CompileExact(pCases[i].pszPattern, &bOk);
    ASSERT_TRUE(bOk) << pProgram->m_strErrorText;
    // The raw strings start with a newline so that the listing begins in the first column of the
    // source. It must be there, since the comparison skips one character without looking at it.
    ASSERT_EQ(pCases[i].pszDump[0], '\n');
    EXPECT_EQ(regdump(*pProgram), pCases[i].pszDump + 1);
  }
}

TEST(RegCompileShapeTest, SimpleItemsUnderQuantifiers) {
  // '*' and '+' on an item that matches one byte give a single repeat node with the item as its
  // operand; the indented line is that item, and its link is 0, shown as "-". For "a*" the repeat
  // at 4 links past the five-byte literal at 7, to 12. '?' has no repeat node: it becomes two
  // alternatives, the item or OP_EMPTY.
  const SShapeCase kCases[] = {
      {"a*", R"(
    0 MAGIC
    1 ALT         -> 12
    4 REPEAT0     -> 12
    7   LITERAL   -       "a"
   12 END         -
hints: first - | anchored no | literal -
)"},
      {"a+", R"(
    0 MAGIC
    1 ALT         -> 12
    4 REPEAT1     -> 12
    7   LITERAL   -       "a"
   12 END         -
hints: first - | anchored no | literal -
)"},
      {"a?", R"(
    0 MAGIC
    1 ALT         -> 18
    4 ALT         -> 12
    7 LITERAL     -> 15   "a"
   12 ALT         -> 15
   15 EMPTY       -> 18
   18 END         -
hints: first - | anchored no | literal -
)"},
      {".*", R"(
    0 MAGIC
    1 ALT         -> 10
    4 REPEAT0     -> 10
    7   ANYCHAR   -
   10 END         -
hints: first - | anchored no | literal -
)"},
      {"[^a]+", R"(
    0 MAGIC
    1 ALT         -> 12
    4 REPEAT1     -> 12
    7   NOTINSET  -       "a"
   12 END         -
hints: first - | anchored no | literal -
)"},
      {"[a-z-]*", R"(
    0 MAGIC
    1 ALT         -> 38
    4 REPEAT0     -> 38
    7   INSET     -       "abcdefghijklmnopqrstuvwxyz-"
   38 END         -
hints: first - | anchored no | literal -
)"},
  };
  ExpectShapes(kCases, std::size(kCases));
}

TEST(RegCompileShapeTest, OtherItemsUnderQuantifiers) {
  // Items that are not a single byte are repeated with OP_ALT and OP_LOOPBACK. In "(a)*" the
  // OP_ALT at 4 chooses between the group and the way out at 24, and the loopback at 21 returns to
  // that choice. In "(ab)+" the choice at 19 comes after the group, so the group is passed once
  // before leaving is possible.
  const SShapeCase kCases[] = {
      // A1 item LOOPBACK A2 EMPTY; the loop leads back to A1.
      {"(a)*", R"(
    0 MAGIC
    1 ALT         -> 30
    4 ALT         -> 24
    7 OPEN1       -> 10
   10 ALT         -> 18
   13 LITERAL     -> 18   "a"
   18 CLOSE1      -> 21
   21 LOOPBACK    <- 4
   24 ALT         -> 27
   27 EMPTY       -> 30
   30 END         -
hints: first - | anchored no | literal -
)"},
      // item A1 LOOPBACK A2 EMPTY; the loop leads back to the item.
      {"(ab)+", R"(
    0 MAGIC
    1 ALT         -> 31
    4 OPEN1       -> 7
    7 ALT         -> 16
   10 LITERAL     -> 16   "ab"
   16 CLOSE1      -> 19
   19 ALT         -> 25
   22 LOOPBACK    <- 4
   25 ALT         -> 28
   28 EMPTY       -> 31
   31 END         -
hints: first - | anchored no | literal -
)"},
      {"(a)?", R"(
    0 MAGIC
    1 ALT         -> 27
    4 ALT         -> 21
    7 OPEN1       -> 10
   10 ALT         -> 18
   13 LITERAL     -> 18   "a"
   18 CLOSE1      -> 24
   21 ALT         -> 24
   24 EMPTY       -> 27
   27 END         -
hints: first - | anchored no | literal -
)"},
      // '?' accepts an element that can match the empty string.
      {"^?", R"(
    0 MAGIC
    1 ALT         -> 16
    4 ALT         -> 10
    7 LINESTART   -> 13
   10 ALT         -> 13
   13 EMPTY       -> 16
   16 END         -
hints: first - | anchored no | literal -
)"},
      {"(a*)?", R"(
    0 MAGIC
    1 ALT         -> 30
    4 ALT         -> 24
    7 OPEN1       -> 10
   10 ALT         -> 21
   13 REPEAT0     -> 21
   16   LITERAL   -       "a"
   21 CLOSE1      -> 27
   24 ALT         -> 27
   27 EMPTY       -> 30
   30 END         -
hints: first - | anchored no | literal -
)"},
  };
  ExpectShapes(kCases, std::size(kCases));
}

TEST(RegCompileShapeTest, GroupsAndAlternatives) {
  // The OP_ALT nodes of one level are chained by their links, and the last one links to whatever
  // follows the alternatives. The last node of each branch links to that same place, not to the
  // next branch. In "a|b|c" the OP_ALTs go 1, 9, 17, 25 while all three literals lead to 25. An
  // empty branch still holds an OP_EMPTY, so there is a node to carry the link.
  const SShapeCase kCases[] = {
      {"(a|b)", R"(
    0 MAGIC
    1 ALT         -> 26
    4 OPEN1       -> 7
    7 ALT         -> 15
   10 LITERAL     -> 23   "a"
   15 ALT         -> 23
   18 LITERAL     -> 23   "b"
   23 CLOSE1      -> 26
   26 END         -
hints: first - | anchored no | literal -
)"},
      {"()", R"(
    0 MAGIC
    1 ALT         -> 16
    4 OPEN1       -> 7
    7 ALT         -> 13
   10 EMPTY       -> 13
   13 CLOSE1      -> 16
   16 END         -
hints: first - | anchored no | literal -
)"},
      {"((a))", R"(
    0 MAGIC
    1 ALT         -> 27
    4 OPEN1       -> 7
    7 ALT         -> 24
   10 OPEN2       -> 13
   13 ALT         -> 21
   16 LITERAL     -> 21   "a"
   21 CLOSE2      -> 24
   24 CLOSE1      -> 27
   27 END         -
hints: first - | anchored no | literal -
)"},
      {"a|b|c", R"(
    0 MAGIC
    1 ALT         -> 9
    4 LITERAL     -> 25   "a"
    9 ALT         -> 17
   12 LITERAL     -> 25   "b"
   17 ALT         -> 25
   20 LITERAL     -> 25   "c"
   25 END         -
hints: first - | anchored no | literal -
)"},
      {"a|", R"(
    0 MAGIC
    1 ALT         -> 9
    4 LITERAL     -> 15   "a"
    9 ALT         -> 15
   12 EMPTY       -> 15
   15 END         -
hints: first - | anchored no | literal -
)"},
      {"|", R"(
    0 MAGIC
    1 ALT         -> 7
    4 EMPTY       -> 13
    7 ALT         -> 13
   10 EMPTY       -> 13
   13 END         -
hints: first - | anchored no | literal -
)"},
      {"(|a)", R"(
    0 MAGIC
    1 ALT         -> 24
    4 OPEN1       -> 7
    7 ALT         -> 13
   10 EMPTY       -> 21
   13 ALT         -> 21
   16 LITERAL     -> 21   "a"
   21 CLOSE1      -> 24
   24 END         -
hints: first - | anchored no | literal -
)"},
  };
  ExpectShapes(kCases, std::size(kCases));
}

TEST(RegCompileShapeTest, EscapesAndAnchors) {
  // An escaped byte joins the literal run around it, except that \< and \> are word anchors and
  // split it. A quantifier after an escaped byte applies to that byte alone: "ab\**" leaves "ab"
  // as a run and repeats the literal "*".
  const SShapeCase kCases[] = {
      {"a\\*b", R"(
    0 MAGIC
    1 ALT         -> 11
    4 LITERAL     -> 11   "a*b"
   11 END         -
hints: first "a" | anchored no | literal -
)"},
      {"\\**", R"(
    0 MAGIC
    1 ALT         -> 12
    4 REPEAT0     -> 12
    7   LITERAL   -       "*"
   12 END         -
hints: first - | anchored no | literal -
)"},
      {"ab\\**", R"(
    0 MAGIC
    1 ALT         -> 18
    4 LITERAL     -> 10   "ab"
   10 REPEAT0     -> 18
   13   LITERAL   -       "*"
   18 END         -
hints: first "a" | anchored no | literal -
)"},
      {"a\\b*", R"(
    0 MAGIC
    1 ALT         -> 17
    4 LITERAL     -> 9    "a"
    9 REPEAT0     -> 17
   12   LITERAL   -       "b"
   17 END         -
hints: first "a" | anchored no | literal -
)"},
      {"a\\<b", R"(
    0 MAGIC
    1 ALT         -> 17
    4 LITERAL     -> 9    "a"
    9 WORDSTART   -> 12
   12 LITERAL     -> 17   "b"
   17 END         -
hints: first "a" | anchored no | literal -
)"},
      {"\\>", R"(
    0 MAGIC
    1 ALT         -> 7
    4 WORDEND     -> 7
    7 END         -
hints: first - | anchored no | literal -
)"},
      {"a^b$", R"(
    0 MAGIC
    1 ALT         -> 20
    4 LITERAL     -> 9    "a"
    9 LINESTART   -> 12
   12 LITERAL     -> 17   "b"
   17 LINEEND     -> 20
   20 END         -
hints: first "a" | anchored no | literal -
)"},
      // No escape letters: \n is the letter n, \\ a backslash, \( a parenthesis.
      {"\\n\\\\\\(", R"(
    0 MAGIC
    1 ALT         -> 11
    4 LITERAL     -> 11   "n\\("
   11 END         -
hints: first "n" | anchored no | literal -
)"},
  };
  ExpectShapes(kCases, std::size(kCases));
}

TEST(RegCompileShapeTest, LiteralRunsGiveTheirLastByteToAQuantifier) {
  // A quantifier binds to one byte, so a run followed by '*', '+' or '?' is cut one byte short and
  // that byte becomes an item of its own. "abc*" gives the literal "ab" at 4 and a repeat of "c"
  // at 10. When the run is a single byte, as in "a?bcd", nothing is left in front of the
  // quantified item.
  const SShapeCase kCases[] = {
      {"abc*", R"(
    0 MAGIC
    1 ALT         -> 18
    4 LITERAL     -> 10   "ab"
   10 REPEAT0     -> 18
   13   LITERAL   -       "c"
   18 END         -
hints: first "a" | anchored no | literal -
)"},
      {"ab+", R"(
    0 MAGIC
    1 ALT         -> 17
    4 LITERAL     -> 9    "a"
    9 REPEAT1     -> 17
   12   LITERAL   -       "b"
   17 END         -
hints: first "a" | anchored no | literal -
)"},
      {"ab?", R"(
    0 MAGIC
    1 ALT         -> 23
    4 LITERAL     -> 9    "a"
    9 ALT         -> 17
   12 LITERAL     -> 20   "b"
   17 ALT         -> 20
   20 EMPTY       -> 23
   23 END         -
hints: first "a" | anchored no | literal -
)"},
      {"a?bcd", R"(
    0 MAGIC
    1 ALT         -> 25
    4 ALT         -> 12
    7 LITERAL     -> 15   "a"
   12 ALT         -> 15
   15 EMPTY       -> 18
   18 LITERAL     -> 25   "bcd"
   25 END         -
hints: first - | anchored no | literal -
)"},
      // A newline byte ends a run but starts one as an ordinary byte.
      {"a\nb", R"(
    0 MAGIC
    1 ALT         -> 15
    4 LITERAL     -> 9    "a"
    9 LITERAL     -> 15   "\x0Ab"
   15 END         -
hints: first "a" | anchored no | literal -
)"},
      {"a\n*", R"(
    0 MAGIC
    1 ALT         -> 17
    4 LITERAL     -> 9    "a"
    9 REPEAT0     -> 17
   12   LITERAL   -       "\x0A"
   17 END         -
hints: first "a" | anchored no | literal -
)"},
      // Outside brackets ']', '{', '}' and '-' are plain bytes.
      {"]{-}.", R"(
    0 MAGIC
    1 ALT         -> 15
    4 LITERAL     -> 12   "]{-}"
   12 ANYCHAR     -> 15
   15 END         -
hints: first "]" | anchored no | literal -
)"},
  };
  ExpectShapes(kCases, std::size(kCases));
}

TEST(RegCompileShapeTest, BracketExpressions) {
  // Ranges are written out member by member, so the operand is a plain string. In "[--/]" the
  // first '-' is the lower bound, which gives 2D to 2F hex, "-./". In "[a-c-e]" the second range
  // starts from the c already stored and adds only d and e. A ']' directly after '[' or '[^' is a
  // member, and so is a '-' that comes first or last.
  const SShapeCase kCases[] = {
      {"[]a]", R"(
    0 MAGIC
    1 ALT         -> 10
    4 INSET       -> 10   "]a"
   10 END         -
hints: first - | anchored no | literal -
)"},
      {"[^-a]", R"(
    0 MAGIC
    1 ALT         -> 10
    4 NOTINSET    -> 10   "-a"
   10 END         -
hints: first - | anchored no | literal -
)"},
      {"[a-]", R"(
    0 MAGIC
    1 ALT         -> 10
    4 INSET       -> 10   "a-"
   10 END         -
hints: first - | anchored no | literal -
)"},
      {"[--/]", R"(
    0 MAGIC
    1 ALT         -> 11
    4 INSET       -> 11   "-./"
   11 END         -
hints: first - | anchored no | literal -
)"},
      {"[a-c-e]", R"(
    0 MAGIC
    1 ALT         -> 13
    4 INSET       -> 13   "abcde"
   13 END         -
hints: first - | anchored no | literal -
)"},
      {"[a-a]", R"(
    0 MAGIC
    1 ALT         -> 9
    4 INSET       -> 9    "a"
    9 END         -
hints: first - | anchored no | literal -
)"},
      {"[^]a]", R"(
    0 MAGIC
    1 ALT         -> 10
    4 NOTINSET    -> 10   "]a"
   10 END         -
hints: first - | anchored no | literal -
)"},
      {"[]-a]", R"(
    0 MAGIC
    1 ALT         -> 13
    4 INSET       -> 13   "]^_`a"
   13 END         -
hints: first - | anchored no | literal -
)"},
      // No escapes inside brackets; '^' not first, '[' and '(' are members.
      {"[\\a^[(]", R"(
    0 MAGIC
    1 ALT         -> 13
    4 INSET       -> 13   "\\a^[("
   13 END         -
hints: first - | anchored no | literal -
)"},
      // Bounds on both sides of 0x80 fill in unsigned byte order.
      {"[\x7e-\x81]", R"(
    0 MAGIC
    1 ALT         -> 12
    4 INSET       -> 12   "~\x7F\x80\x81"
   12 END         -
hints: first - | anchored no | literal -
)"},
      {"[\xfe-\xff]", R"(
    0 MAGIC
    1 ALT         -> 10
    4 INSET       -> 10   "\xFE\xFF"
   10 END         -
hints: first - | anchored no | literal -
)"},
  };
  ExpectShapes(kCases, std::size(kCases));
}

// The whole byte range in one set: 255 members, none of them NUL.
TEST(RegCompileShapeTest, FullByteRangeHoldsEveryNonZeroByte) {
  auto pProgram = CompileExact("[\x01-\xff]");
  // A failed compile has no program, and the lines below read through this pointer.
  ASSERT_NE(pProgram->m_pProgram, nullptr);
  // Offset 4 is the first node after the magic byte and the top OP_ALT, here the set itself.
  const unsigned char* pSet = CRegProgramAccessor::regoperand(pProgram->m_pProgram.get() + 4);
  ASSERT_EQ(CRegProgramAccessor::regopcode(pProgram->m_pProgram.get() + 4), OP_INSET);
  // The members are stored in rising order from 1, so member n sits at index n - 1 and the
  // terminating NUL at index 255. The counter is an int because an unsigned char could not go past
  // 255 to end the loop.
  for (int nByte = 1; nByte <= 255; ++nByte) EXPECT_EQ(pSet[nByte - 1], nByte);
  EXPECT_EQ(pSet[255], 0);
}

// ---------------------------------------------------------------------------
// Listings.

TEST(RegDumpTest, ListsHintsWithTheLiteralsOffset) {
  // In the first pattern "ab" and "de" are both two bytes long and the later one is taken. Its
  // node starts at 32 and the hint shows 35, where the text begins after the three-byte header.
  // The second pattern checks the anchored hint and the quoting of '"' and of an unprintable byte.
  const SShapeCase kCases[] = {
      {"x*ab(c)de", R"(
    0 MAGIC
    1 ALT         -> 38
    4 REPEAT0     -> 12
    7   LITERAL   -       "x"
   12 LITERAL     -> 18   "ab"
   18 OPEN1       -> 21
   21 ALT         -> 29
   24 LITERAL     -> 29   "c"
   29 CLOSE1      -> 32
   32 LITERAL     -> 38   "de"
   38 END         -
hints: first - | anchored no | literal "de" at 35
)"},
      {"^\"\x7f", R"(
    0 MAGIC
    1 ALT         -> 13
    4 LINESTART   -> 7
    7 LITERAL     -> 13   "\"\x7F"
   13 END         -
hints: first - | anchored yes | literal -
)"},
  };
  ExpectShapes(kCases, std::size(kCases));
  // After a failed compile the listing gives the error text in place of the nodes, followed by
  // hints that are all unset.
  auto pFailed = CompileExact("a**");
  EXPECT_EQ(regdump(*pFailed), "no program: nested *?+\nhints: first - | anchored no | literal -\n");
}

// Damaged bytes list without reading past the given size (each buffer is
// exactly sized, so the sanitizer build sees any overrun).
TEST(RegDumpTest, DamagedProgramsListSafely) {
  struct SDumpCase {
    std::vector<unsigned char> bytes;
    const char* pszDump;
  };
  // A wrong first byte is reported and the nodes after it are still listed. Two bytes left over
  // are too few for a header, hence TRUNCATED. A link of FFFD hex is shown as a signed distance: 1
  // - 3 gives the target -2, printed but not followed. The opcodes 14 and 80 lie just past the
  // last anchor and the last group close, so they appear as numbers. The repeat in the last case
  // has no bytes left for its item.
  const SDumpCase kCases[] = {
      {{}, "(empty)\n"},
      {{0x9D, 0, 0, 0}, "    0 BADMAGIC 0x9D\n    1 END         -\n"},
      {{0x9C, 6, 3}, "    0 MAGIC\n    1 TRUNCATED\n"},
      {{0x9C, 8, 0, 0, 'a', 'b'}, "    0 MAGIC\n    1 LITERAL     -       \"ab\" UNTERMINATED\n"},
      {{0x9C, 14, 0xFD, 0xFF, 80, 0, 0}, "    0 MAGIC\n    1 ?0E         -> -2\n    4 ?50         -\n"},
      {{0x9C, 7, 1, 0, 10, 0, 0}, "    0 MAGIC\n    1 LOOPBACK    <- 0\n    4 REPEAT0     -\n"},
  };
  for (const SDumpCase& test : kCases) {
    std::unique_ptr<unsigned char[]> pExact(new unsigned char[test.bytes.size()]);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!test.bytes.empty()) std::memcpy(pExact.get(), test.bytes.data(), test.bytes.size());
    EXPECT_EQ(regdump(test.bytes.empty() ? nullptr : pExact.get(), static_cast<int>(test.bytes.size())),
              test.pszDump);
  }
}

// ---------------------------------------------------------------------------
// Parse flags handed back by the top-level parse.

TEST(RegCompileFlagsTest, TopLevelFlags) {
  struct SFlagsCase {
    const char* pszPattern;
    int nFlags;
  };
  // A sequence is non-empty as soon as one of its items is, but alternatives are non-empty only if
  // every branch is: "a|" gives 0. The loop flag comes from the first item of a sequence, and one
  // branch is enough to set it, as in "a|b*c". '?' clears both flags of its item, so "(a*)?b"
  // keeps only the non-empty flag that b brings.
  const SFlagsCase kCases[] = {
      {"a", FLAG_NONEMPTY},  // a one-byte run, but a sequence never hands back FLAG_ONEBYTE
      {"", 0},
      {"a*", FLAG_STARTSLOOP},
      {"a+", FLAG_NONEMPTY | FLAG_STARTSLOOP},
      {"a?", 0},
      {"a*b", FLAG_NONEMPTY | FLAG_STARTSLOOP},
      {"ba*", FLAG_NONEMPTY},  // the loop is not first
      {"(a*)b", FLAG_NONEMPTY | FLAG_STARTSLOOP},
      {"(a*)?b", FLAG_NONEMPTY},
      {"a|", 0},
      {"a|b*c", FLAG_NONEMPTY | FLAG_STARTSLOOP},
      {"^", 0},
      {"(|a)b", FLAG_NONEMPTY},
      {"(a|b)", FLAG_NONEMPTY},
  };
  for (const SFlagsCase& test : kCases) {
    SCOPED_TRACE(test.pszPattern);
    // The counting pass and the writing pass are run directly, without regcomp, and have to give
    // the same flags for the same pattern.
    for (int nPass = 0; nPass < 2; ++nPass) {
      // No expected value is -1, so a parse that leaves the flags unset shows up in the
      // comparison.
      int nFlags = -1;
      if (nPass == 0) {
        CRegValidator validator(test.pszPattern);
        ASSERT_NE(validator.regalternation(false, nFlags), nullptr);
      } else {
        // Far larger than the program of any pattern above; the writing pass is given only a start
        // address and no size.
        std::vector<unsigned char> buffer(1024);
        CRegCompiler compiler(buffer.data(), test.pszPattern);
        ASSERT_NE(compiler.regalternation(false, nFlags), nullptr);
      }
      EXPECT_EQ(nFlags, test.nFlags) << "pass " << nPass;
    }
  }
}

// ---------------------------------------------------------------------------
// Errors.

struct SErrorCase {
  // A std::string, because two of the cases are built at run time with 40000 bytes.
  std::string strPattern;
  int nCode;
};

TEST(RegCompileErrorTest, SyntaxErrorsRaiseTheirCodes) {
  // Some cases fix which error is met first. "[b-a" is a reversed range (18) before it is a
  // missing bracket (19), and "(\" is a trailing backslash (22) before it is an open group (13).
  // "[]" gives 19 because its ']' is a member and nothing closes the set. "(a?)+" gives 16 because
  // the group as a whole can match nothing. "[a-c-b]" fails on its second range, which runs from c
  // down to b.
  const SErrorCase kCases[] = {
      {"(ab", 13},     {"((a)", 13},     {"(", 13},        {"^ab(c|d", 13},
      {"a|b)", 14},    {")", 14},        {"ab)c", 14},     {"(a))", 14},
      {"^*", 16},      {"$+", 16},       {"\\<*", 16},     {"\\>+", 16},
      {"()*", 16},     {"(a?)+", 16},    {"(a|)*", 16},    {"(^)*", 16},
      {"a**", 17},     {"a*?", 17},      {"a??", 17},      {"a+*", 17},
      {"(a)*+", 17},   {"[a]?*", 17},    {"\\**?", 17},
      {"[z-a]", 18},   {"[a-c-b]", 18},  {"[b-a", 18},     {"[\x81-\x7f]", 18},
      {"[]", 19},      {"[^]", 19},      {"[ab", 19},      {"[", 19},
      {"[^", 19},      {"[a-", 19},      {"[]-", 19},      {"a[", 19},
      {"*a", 21},      {"a|*b", 21},     {"(*a)", 21},     {"+", 21},
      {"?", 21},       {"(?)", 21},
      {"\\", 22},      {"ab\\", 22},     {"a|\\", 22},     {"(\\", 22},
      // The first error met wins; all errors of the parser come from the
      // counting pass, before the size is looked at.
      {std::string(40000, 'x') + ")", 14},
      {Join({"(", std::string(40000, 'x')}), 13},
  };
  for (const SErrorCase& test : kCases) {
    // Long patterns are cut to five bytes, so that a failure does not print 40000 of them.
    SCOPED_TRACE(test.strPattern.size() < 40 ? test.strPattern : test.strPattern.substr(0, 5) + "...");
    bool bOk = true;
    auto pProgram = CompileExact(test.strPattern, &bOk);
    EXPECT_FALSE(bOk);
    // Compared with the text looked up for the code; the wording itself is pinned down by the next
    // test.
    EXPECT_EQ(pProgram->m_strErrorText, regerrortext(test.nCode));
    ExpectFailedState(*pProgram);
  }
}

TEST(RegCompileErrorTest, MessagesReachTheProgramVerbatim) {
  const SErrorCase kCases[] = {
      {"(a", 13}, {"a)", 14}, {"()+", 16}, {"a**", 17}, {"[b-a]", 18}, {"[a", 19}, {"?", 21}, {"\\", 22},
  };
  // Entry i belongs to entry i of kCases, so both lists have to be changed together. The texts are
  // spelled out here, because a changed message table would still agree with itself in the test
  // above.
  const char* kMessages[] = {"unterminated ()",    "unmatched ()",  "*+ operand could be empty",
                             "nested *?+",         "invalid [] range", "unmatched []",
                             "?+* follows nothing", "trailing \\"};
  for (size_t i = 0; i < std::size(kCases); ++i) {
    auto pProgram = CompileExact(kCases[i].strPattern);
    EXPECT_EQ(pProgram->m_strErrorText, kMessages[i]) << kCases[i].strPattern;
  }
}

TEST(RegCompileErrorTest, NullPatternRaisesTen) {
  // Calls regcomp directly, since CompileExact takes a std::string and that cannot be built from a
  // null pointer.
  CRegProgram program;
  EXPECT_FALSE(program.regcomp(nullptr));
  EXPECT_EQ(program.m_strErrorText, "NULL argument to regcomp");
  ExpectFailedState(program);
}

// Patterns whose hints would be set before the error is found.
TEST(RegCompileErrorTest, FailuresLeaveNoHints) {
  // Without their errors these patterns would yield hints: a first byte for "abc)", the anchor for
  // "^ab(" and "^x[". The trailing part that breaks them comes after the part the hint would be
  // taken from.
  for (const char* pszPattern : {"abc)", "^ab(", "a*bc|)", "ab\\", "^x[", "xy*z*q**"}) {
    SCOPED_TRACE(pszPattern);
    bool bOk = true;
    auto pProgram = CompileExact(pszPattern, &bOk);
    EXPECT_FALSE(bOk);
    EXPECT_FALSE(pProgram->m_strErrorText.empty());
    ExpectFailedState(*pProgram);
  }
}

// ---------------------------------------------------------------------------
// Limits.

TEST(RegCompileLimitTest, ProgramSizeBoundary) {
  bool bOk = false;
  // A lone literal costs 11 bytes besides its text: 1 magic, 3 for OP_ALT, 4 for the literal's
  // header and NUL, 3 for OP_END. 32755 + 11 gives 32766, which has to equal REG_MAX_PROGRAM_SIZE,
  // so this is the longest single run that compiles.
  auto pLargest = CompileExact(std::string(32755, 'q'), &bOk);
  ASSERT_TRUE(bOk);
  EXPECT_EQ(pLargest->m_nProgramSize, REG_MAX_PROGRAM_SIZE);
  // OP_ALT at 1 links to OP_END at 32763, a distance of 32762. It still fits a signed 16-bit
  // value.
  EXPECT_EQ(CRegProgramAccessor::reglinkvalue(pLargest->m_pProgram.get() + 1), 32762);
  EXPECT_EQ(pLargest->m_pProgram[REG_MAX_PROGRAM_SIZE - 3], OP_END);

  // One byte more makes 32767, just over the limit.
  auto pTooBig = CompileExact(std::string(32756, 'q'), &bOk);
  EXPECT_FALSE(bOk);
  EXPECT_EQ(pTooBig->m_strErrorText, "regexp too big");
  ExpectFailedState(*pTooBig);

  // A size of about a million does not fit in 16 bits, so the count must not wrap round to a small
  // number that would pass the limit.
  auto pHuge = CompileExact(std::string(1 << 20, 'q'), &bOk);
  EXPECT_FALSE(bOk);
  EXPECT_EQ(pHuge->m_strErrorText, "regexp too big");
}

TEST(RegCompileLimitTest, TwentyNineGroupsSideBySideOrNested) {
  std::string strSide;
  std::string strNested = "a";
  // Builds "(a)(a)..." and "((...a...))" together, both with REG_MAX_GROUPS groups. The first
  // opens and closes its groups in turn, the second has all of them open at once.
  for (int n = 1; n <= REG_MAX_GROUPS; ++n) {
    strSide += "(a)";
    strNested = Join({"(", strNested, ")"});
  }
  for (const std::string& strPattern : {strSide, strNested}) {
    bool bOk = false;
    auto pProgram = CompileExact(strPattern, &bOk);
    ASSERT_TRUE(bOk) << strPattern;
    // Every group number 1..29 opens and closes exactly once.
    std::multiset<int> opens, closes;
    const unsigned char* pBytes = pProgram->m_pProgram.get();
    for (int i = 1; i < pProgram->m_nProgramSize; i += 3) {
      // Nodes are 3 bytes here except the literal runs "a" (5 bytes).
      if (pBytes[i] == OP_LITERAL) i += 2;
      if (pBytes[i] > OP_GROUPOPEN && pBytes[i] < OP_GROUPCLOSE) opens.insert(pBytes[i] - OP_GROUPOPEN);
      if (pBytes[i] > OP_GROUPCLOSE && pBytes[i] < OP_GROUPCLOSE + 30) closes.insert(pBytes[i] - OP_GROUPCLOSE);
    }
    EXPECT_EQ(opens.size(), 29u);
    EXPECT_EQ(opens, closes);
    EXPECT_EQ(*opens.rbegin(), 29);
  }

  // One group too many in four ways: side by side, wrapped round the outside, and twice without
  // the closing parentheses. The last two show that the group limit is reported before the missing
  // ')' is noticed.
  const std::string kThirty[] = {strSide + "(a)", Join({"(", strNested, ")"}), strSide + "(", std::string(30, '(')};
  for (const std::string& strPattern : kThirty) {
    bool bOk = true;
    auto pProgram = CompileExact(strPattern, &bOk);
    EXPECT_FALSE(bOk);
    EXPECT_EQ(pProgram->m_strErrorText, "too many ()") << strPattern;
    ExpectFailedState(*pProgram);
  }
}

// ---------------------------------------------------------------------------
// Search hints.

struct SHintCase {
  const char* pszPattern;
  // 0 stands for no known first byte; it cannot be confused with a real one, because NUL ends the
  // pattern.
  char chFirst;
  unsigned char bAnchored;
  const char* pszLiteral;  // null: none
  int nLiteralOffset;      // offset of the literal's string in the program
};

TEST(RegCompileHintTest, HintsFollowTheProgramsShape) {
  // The first byte and the anchor are taken only from a pattern with a single top-level branch,
  // which is why "a|b" and "^a|^b" have neither. A literal is offered only when the pattern starts
  // with a loop, and only from nodes on the top-level chain; the longest wins. In "a*bc*de" that
  // is "de", whose node at 25 puts the text at 28.
  const SHintCase kCases[] = {
      {"", 0, 0, nullptr, 0},
      {"^ab", 0, 1, nullptr, 0},
      {"^a*bc", 0, 1, nullptr, 0},  // anchored, but no loop first
      {"ab", 'a', 0, nullptr, 0},
      {"ab*c", 'a', 0, nullptr, 0},
      {"\\(ab", '(', 0, nullptr, 0},
      {"\xe9x", static_cast<char>(0xE9), 0, nullptr, 0},
      {"a|b", 0, 0, nullptr, 0},
      {"^a|^b", 0, 0, nullptr, 0},
      {"a*xy|b", 0, 0, nullptr, 0},
      {"a?bcd", 0, 0, nullptr, 0},
      {"x*ab(c)de", 0, 0, "de", 35},  // equally long: the later one
      {"(a)*xy(b)*xy", 0, 0, "xy", 65},
      {"(a*b)c", 0, 0, "c", 29},      // the b inside the group is off the main chain
      {"a*", 0, 0, nullptr, 0},
      {"(x)+", 0, 0, nullptr, 0},
      {"(a|b)*c", 0, 0, "c", 41},
      {"[ab]*cd", 0, 0, "cd", 16},
      {"a+bb", 0, 0, "bb", 15},
      {"a*bc*de", 0, 0, "de", 28},    // "b" gives its c to the loop
  };
  for (const SHintCase& test : kCases) {
    SCOPED_TRACE(test.pszPattern);
    bool bOk = false;
    auto pProgram = CompileExact(test.pszPattern, &bOk);
    ASSERT_TRUE(bOk);
    EXPECT_EQ(pProgram->m_chFirstByte, test.chFirst);
    EXPECT_EQ(pProgram->m_bAnchored, test.bAnchored);
    if (test.pszLiteral == nullptr) {
      EXPECT_EQ(pProgram->m_pRequiredLiteral, nullptr);
      // A missing literal has a null pointer and the length 0; the two are set together.
      EXPECT_EQ(pProgram->m_nRequiredLength, 0);
    } else {
      const char* pBase = reinterpret_cast<const char*>(pProgram->m_pProgram.get());
      ASSERT_NE(pProgram->m_pRequiredLiteral, nullptr);
      // The hint points into the program's own bytes, not at a copy, so it is usable only as long
      // as that buffer is.
      EXPECT_EQ(pProgram->m_pRequiredLiteral - pBase, test.nLiteralOffset);
      EXPECT_EQ(pProgram->m_nRequiredLength, static_cast<int>(std::strlen(test.pszLiteral)));
      EXPECT_STREQ(pProgram->m_pRequiredLiteral, test.pszLiteral);
      // The text follows a three-byte header, so the opcode lies three bytes before it. This shows
      // that the hint starts at the beginning of a literal and not inside one.
      EXPECT_EQ(static_cast<unsigned char>(pProgram->m_pRequiredLiteral[-3]), OP_LITERAL);
    }
  }
}

// ---------------------------------------------------------------------------
// Structure checks shared by the relocation and robustness tests.

size_t NodeSize(const unsigned char* pBytes, int nOffset, int nSize) {
  const unsigned char chOpcode = pBytes[nOffset];
  // Only literals and sets carry a string. The operand of OP_ALT and of the repeats is a node in
  // its own right, so their size here is the bare header.
  if (chOpcode != OP_LITERAL && chOpcode != OP_INSET && chOpcode != OP_NOTINSET) return REG_NODE_HEADER;
  // The length cannot go negative: the caller has already checked that the last three bytes are
  // zero, so a node with a string opcode starts at least four bytes before the end.
  const void* pNul = std::memchr(pBytes + nOffset + 3, 0, static_cast<size_t>(nSize - nOffset - 3));
  // No NUL before the end. 0 is free to mean this, since a real node has at least three bytes.
  if (pNul == nullptr) return 0;
  // Distance to the NUL plus one. For the literal "a" the NUL is at +4, which gives 5.
  return static_cast<size_t>(static_cast<const unsigned char*>(pNul) - (pBytes + nOffset)) + 1;
}

// The group opcodes are a base plus the group number, 1 to 29. The bases themselves are not valid
// opcodes, because there is no group 0.
bool IsValidOpcode(unsigned char ch) {
  return ch <= OP_WORDEND || (ch > OP_GROUPOPEN && ch < OP_GROUPCLOSE) ||
         (ch > OP_GROUPCLOSE && ch < OP_GROUPCLOSE + 30);
}

// True for the items a repeat node may hold, those matching exactly one byte. For a literal the
// fourth byte is tested before the fifth, so an empty string is rejected without reading past its
// NUL.
bool IsSimpleItem(const unsigned char* pNode) {
  const unsigned char ch = pNode[0];
  if (ch == OP_ANYCHAR || ch == OP_INSET || ch == OP_NOTINSET) return true;
  return ch == OP_LITERAL && pNode[3] != 0 && pNode[4] == 0;
}

// Checks the format rules on a compiled program: nodes back to back from
// offset 1 to the OP_END in the last three bytes, valid opcodes, non-empty
// operands, every node reached from offset 1 (links, OP_ALT operands, repeat
// items) on a node boundary, link 0 only on OP_END and repeat items.
void ExpectWellFormed(const CRegProgram& program, const std::string& strPattern) {
  SCOPED_TRACE(regquotebytes(reinterpret_cast<const unsigned char*>(strPattern.data()), strPattern.size()));
  const int nSize = program.m_nProgramSize;
  const unsigned char* pBytes = program.m_pProgram.get();
  ASSERT_NE(pBytes, nullptr);
  // The smallest program is that of the empty pattern: magic, OP_ALT, OP_EMPTY and OP_END, 1 + 3 *
  // 3 bytes.
  ASSERT_GE(nSize, 10);
  ASSERT_LE(nSize, REG_MAX_PROGRAM_SIZE);
  ASSERT_EQ(pBytes[0], REG_MAGIC);
  ASSERT_EQ(pBytes[1], OP_ALT);
  ASSERT_EQ(pBytes[nSize - 3], OP_END);
  ASSERT_EQ(pBytes[nSize - 2], 0);
  ASSERT_EQ(pBytes[nSize - 1], 0);

  // Filled by a straight sweep over the bytes. The second half of the check then follows links and
  // needs this set to tell a node's start from a place inside one.
  std::set<int> boundaries;
  std::set<int> repeatItems;
  int nOffset = 1;
  while (nOffset < nSize) {
    ASSERT_TRUE(IsValidOpcode(pBytes[nOffset])) << "offset " << nOffset;
    const size_t nNode = NodeSize(pBytes, nOffset, nSize);
    ASSERT_NE(nNode, 0u) << "unterminated operand at " << nOffset;
    if (nNode != REG_NODE_HEADER) {
      // A string node with an empty operand would be 4 bytes long: header and NUL.
      ASSERT_GT(nNode, 4u) << "empty operand at " << nOffset;
    }
    boundaries.insert(nOffset);
    // The item starts directly after the repeat's header. It is remembered because it has the link
    // 0, which the link check below would otherwise reject.
    if (pBytes[nOffset] == OP_REPEAT0 || pBytes[nOffset] == OP_REPEAT1) repeatItems.insert(nOffset + 3);
    nOffset += static_cast<int>(nNode);
  }
  // The sweep has to land exactly on the end; a node that ran past it would leave nOffset larger.
  ASSERT_EQ(nOffset, nSize);
  // Confirms that the three zero bytes at the end are a node of their own and not the tail of some
  // operand.
  ASSERT_EQ(*boundaries.rbegin(), nSize - 3);

  std::vector<int> pending = {1};
  std::set<int> seen;
  while (!pending.empty()) {
    const int nNode = pending.back();
    pending.pop_back();
    // Loops lead back to nodes already visited, so without this the walk would not end.
    if (!seen.insert(nNode).second) continue;
    ASSERT_TRUE(boundaries.count(nNode)) << "reached offset " << nNode << " is not a node";
    const unsigned char* pNode = pBytes + nNode;
    const unsigned char chOpcode = CRegProgramAccessor::regopcode(pNode);
    const int nLink = CRegProgramAccessor::reglinkvalue(pNode);
    // Has to come before the checks on links: an item inside a repeat is not chained to anything,
    // and the repeat node itself carries the way onward.
    if (repeatItems.count(nNode)) {
      EXPECT_EQ(nLink, 0) << "repeat item at " << nNode;
      EXPECT_TRUE(IsSimpleItem(pNode)) << "repeat item at " << nNode;
      continue;
    }
    if (chOpcode == OP_END) {
      EXPECT_EQ(nLink, 0);
      continue;
    }
    ASSERT_GT(nLink, 0) << "node at " << nNode << " has no next node";
    // regfollow is used and not offset plus link, because OP_LOOPBACK counts its distance
    // backwards.
    const unsigned char* pNext = CRegProgramAccessor::regfollow(pNode);
    ASSERT_TRUE(pNext >= pBytes + 1 && pNext < pBytes + nSize) << "link out of range at " << nNode;
    pending.push_back(static_cast<int>(pNext - pBytes));
    // These opcodes have a second way on, through the node that directly follows their header.
    if (chOpcode == OP_ALT || chOpcode == OP_REPEAT0 || chOpcode == OP_REPEAT1)
      pending.push_back(static_cast<int>(CRegProgramAccessor::regoperand(pNode) - pBytes));
  }
  EXPECT_TRUE(seen.count(nSize - 3)) << "OP_END is never reached";
}

// Both passes run directly: the writing pass must fill exactly the bytes the
// counting pass counted, and both must agree on success and flags.
void ExpectPassesAgree(const std::string& strPattern) {
  // The counting pass goes first, because its m_nSize is what the buffer for the writing pass is
  // allocated from.
  CRegValidator validator(strPattern.c_str());
  int nCountFlags = 0;
  const bool bCounted = validator.regalternation(false, nCountFlags) != nullptr;
  // A pattern with a syntax error or an oversized program has nothing to be written, so there is
  // nothing to compare.
  if (!bCounted || validator.m_nSize > REG_MAX_PROGRAM_SIZE) return;
  // Eight spare bytes follow the counted size, filled with A5 hex. They must still hold that value
  // at the end, which exposes a writing pass that goes a little too far.
  std::vector<unsigned char> buffer(static_cast<size_t>(validator.m_nSize) + 8, 0xA5);
  CRegCompiler compiler(buffer.data(), strPattern.c_str());
  int nWriteFlags = 0;
  ASSERT_NE(compiler.regalternation(false, nWriteFlags), nullptr) << strPattern;
  EXPECT_EQ(compiler.m_pCursor - buffer.data(), validator.m_nSize) << strPattern;
  EXPECT_EQ(nWriteFlags, nCountFlags) << strPattern;
  for (size_t i = static_cast<size_t>(validator.m_nSize); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xA5);
}

// Lists the nodes reached from pNode as "offset:name". Offsets are taken from pBase, so the walks
// of two copies at different addresses can be compared as text.
std::vector<std::string> WalkOpcodes(const unsigned char* pBase, const unsigned char* pNode) {
  std::vector<std::string> steps;
  std::vector<const unsigned char*> pending = {pNode};
  std::set<const unsigned char*> seen;
  while (!pending.empty()) {
    const unsigned char* p = pending.back();
    pending.pop_back();
    // A null pointer means the node has no next one, and a node seen before closes a loop; both
    // end this path.
    if (p == nullptr || !seen.insert(p).second) continue;
    steps.push_back(std::to_string(p - pBase) + ":" + regopcodename(CRegProgramAccessor::regopcode(p)));
    pending.push_back(CRegProgramAccessor::regfollow(p));
    const unsigned char ch = CRegProgramAccessor::regopcode(p);
    // Pushed after the link and therefore taken first, so the inside of a branch or repeat is
    // listed before what follows it. The order is the same for equal programs, which the
    // comparison relies on.
    if (ch == OP_ALT || ch == OP_REPEAT0 || ch == OP_REPEAT1) pending.push_back(CRegProgramAccessor::regoperand(p));
  }
  return steps;
}

TEST(RegCompileStructureTest, ACopiedProgramWalksTheSame) {
  for (const char* pszPattern : {"(a|b)*c", "x*ab(c)de", "^(ab|[cd]+)?e.\\<f$", "((a)+|b)*z"}) {
    auto pProgram = CompileExact(pszPattern);
    ASSERT_NE(pProgram->m_pProgram, nullptr) << pszPattern;
    const size_t nSize = static_cast<size_t>(pProgram->m_nProgramSize);
    std::vector<unsigned char> copy(nSize + 64);
    // 37 bytes in front and a vector 64 bytes larger than the program leave room for the whole
    // copy.
    unsigned char* pCopy = copy.data() + 37;  // a different alignment too
    std::memcpy(pCopy, pProgram->m_pProgram.get(), nSize);
    const auto original = WalkOpcodes(pProgram->m_pProgram.get(), pProgram->m_pProgram.get() + 1);
    // Equal walks show that links are relative to their nodes. A stored address would lead from
    // the copy back into the original and give other offsets.
    EXPECT_EQ(WalkOpcodes(pCopy, pCopy + 1), original) << pszPattern;
    // Two walks that stop at once would also be equal, so the original must have a few steps.
    ASSERT_GT(original.size(), 3u);
    EXPECT_EQ(original.front(), "1:ALT");
  }
}

// Every pattern of up to three bytes over an alphabet of special bytes, and
// every prefix of longer patterns: each one compiles into a well-formed
// program or fails cleanly, and never reads past its NUL.
const char kSpecials[] = "ab|()*+?.[]^$\\-<>\n\xff";

TEST(RegCompileStructureTest, AllShortPatternsCompileOrFailCleanly) {
  // sizeof counts the NUL that ends the array; it is left out because it would end a pattern
  // early.
  const std::string strAlphabet(kSpecials, sizeof kSpecials - 1);
  std::vector<std::string> patterns = {""};
  // Every round extends only the patterns of the previous length, those from nStart to nEnd. With
  // 19 bytes in the alphabet this gives 1 + 19 + 361 + 6859 = 7240 patterns.
  for (size_t nStart = 0, nLength = 1; nLength <= 3; ++nLength) {
    // Taken before the inner loop, as the vector grows while it runs.
    const size_t nEnd = patterns.size();
    for (size_t i = nStart; i < nEnd; ++i)
      for (char ch : strAlphabet) patterns.push_back(patterns[i] + ch);
    nStart = nEnd;
  }
  int nCompiled = 0;
  for (const std::string& strPattern : patterns) {
    bool bOk = false;
    auto pProgram = CompileExact(strPattern, &bOk);
    if (bOk) {
      ++nCompiled;
      ExpectWellFormed(*pProgram, strPattern);
      EXPECT_TRUE(pProgram->m_strErrorText.empty());
    } else {
      ExpectFailedState(*pProgram);
      EXPECT_FALSE(pProgram->m_strErrorText.empty());
    }
    ExpectPassesAgree(strPattern);
    // An ASSERT in a helper leaves only that helper, so the test is stopped here. The pattern is
    // printed as well, and thousands of follow-up failures are avoided.
    if (HasFailure()) FAIL() << "first failing pattern: " << strPattern;
  }
  // The checks on a well-formed program run only for patterns that compile. This keeps the test
  // from passing when nearly all of them are rejected.
  EXPECT_GT(nCompiled, 1000);
}

TEST(RegCompileStructureTest, EveryPrefixCompilesOrFailsCleanly) {
  const char* kPatterns[] = {
      "^(ab|[^]a-c-e]+)?x\\*y\\<z\\>(q)*.$",
      "ab\\**c\\d+[--/]*(|a)(b|)",
      "[]-a][a-][\\]]\\\\\\",
      "abc\\<\\>\\",
  };
  for (const char* pszPattern : kPatterns) {
    const std::string strFull = pszPattern;
    // Runs from the empty prefix to the full pattern, so the text breaks off inside each construct
    // in turn: after a backslash, in a set, in an open group.
    for (size_t nLength = 0; nLength <= strFull.size(); ++nLength) {
      const std::string strPrefix = strFull.substr(0, nLength);
      bool bOk = false;
      auto pProgram = CompileExact(strPrefix, &bOk);
      if (bOk) {
        ExpectWellFormed(*pProgram, strPrefix);
      } else {
        ExpectFailedState(*pProgram);
      }
      ExpectPassesAgree(strPrefix);
    }
  }
}

TEST(RegCompileStructureTest, RandomPatternsCompileOrFailCleanly) {
  // A fixed seed, and the C++ standard defines the output of mt19937, so every run and platform
  // gets the same patterns and a failure can be repeated. Plain % keeps that property, which the
  // standard distributions do not promise.
  std::mt19937 random(20261215);
  // Adds ordinary letters, so that longer literal runs occur, and the bytes 80 and 01 hex. There
  // is no NUL among them, so the whole string is the pattern.
  const std::string strAlphabet = std::string(kSpecials, sizeof kSpecials - 1) + "xyz\x80\x01";
  int nCompiled = 0;
  for (int nRound = 0; nRound < 20000; ++nRound) {
    // Lengths 0 to 15, the empty pattern included.
    const size_t nLength = random() % 16;
    std::string strPattern;
    for (size_t i = 0; i < nLength; ++i) strPattern += strAlphabet[random() % strAlphabet.size()];
    bool bOk = false;
    auto pProgram = CompileExact(strPattern, &bOk);
    if (bOk) {
      ++nCompiled;
      ExpectWellFormed(*pProgram, strPattern);
    } else {
      ExpectFailedState(*pProgram);
    }
    ExpectPassesAgree(strPattern);
    if (HasFailure()) FAIL() << "first failing pattern: " << strPattern;
  }
  EXPECT_GT(nCompiled, 1000);
}

}  // namespace
