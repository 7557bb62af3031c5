// Tests of the matcher (regexec, CRegMatcher): answers and capture spans on a
// table of cases, the search hints, the errors of damaged programs, depth on
// million-byte lines, the memo against the plain walk, and pathological
// entries on long lines. Patterns are compiled as written (regcomp, no case
// rewrite). Subjects are copied into heap blocks of exactly their size, so the
// sanitizer build catches any read past the terminating NUL.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RegMatcher.h"
#include "RegPattern.h"
#include "RegProgram.h"

namespace {

std::unique_ptr<CRegProgram> CompileAsWritten(const std::string& strPattern) {
  auto program = std::make_unique<CRegProgram>();
  program->m_bCompiled = program->regcomp(strPattern.c_str());
  return program;
}

// A subject in a heap block of exactly its size plus the NUL.
class CSubject {
 public:
  explicit CSubject(const std::string& strText) : m_nSize(strText.size()), m_pBytes(new char[strText.size() + 1]) {
    std::memcpy(m_pBytes.get(), strText.c_str(), strText.size() + 1);
  }
  const char* c_str() const { return m_pBytes.get(); }
  std::size_t size() const { return m_nSize; }

 private:
  std::size_t m_nSize;
  std::unique_ptr<char[]> m_pBytes;
};

// "no", or the slots as "s-e" (offsets, -1 for none; "-" when both are none)
// up to the last slot that is set.
std::string Describe(bool bMatched, const CRegProgram& program, const char* pszSubject) {
  if (!bMatched) return "no";
  std::vector<std::string> slots;
  for (int i = 0; i < REG_NSLOTS; ++i) {
    const char* pStart = program.m_pCaptureStart[i];
    const char* pEnd = program.m_pCaptureEnd[i];
    if (pStart == nullptr && pEnd == nullptr) {
      slots.push_back("-");
    } else {
      slots.push_back(std::to_string(pStart ? pStart - pszSubject : -1) + "-" +
                      std::to_string(pEnd ? pEnd - pszSubject : -1));
    }
  }
  while (!slots.empty() && slots.back() == "-") slots.pop_back();
  std::string strOut;
  for (const std::string& strSlot : slots) strOut += (strOut.empty() ? "" : " ") + strSlot;
  return strOut;
}

std::string RunPattern(const std::string& strPattern, const std::string& strSubject) {
  std::unique_ptr<CRegProgram> program = CompileAsWritten(strPattern);
  if (!program->m_bCompiled) return "compile error: " + program->m_strErrorText;
  CSubject subject(strSubject);
  const bool bMatched = regexec(subject.c_str(), *program);
  std::string strOut = Describe(bMatched, *program, subject.c_str());
  if (!program->m_strErrorText.empty()) strOut += " (" + program->m_strErrorText + ")";
  return strOut;
}

struct SMatchCase {
  std::string strPattern;
  std::string strSubject;
  const char* pszExpected;
};

TEST(RegMatch, TableOfCases) {
  const std::string E9 = "\xE9";
  const SMatchCase cases[] = {
      // The empty subject is tried once, at its end.
      {"x*", "", "0-0"},
      {"^$", "", "0-0"},
      {"\\<", "", "no"},
      {"\\>", "", "0-0"},
      {"", "", "0-0"},
      {"", "abc", "0-0"},
      {"a", "", "no"},
      {"[^a]", "", "no"},
      {".", "", "no"},
      // Anchors: only the subject's start and its terminating NUL.
      {"^a", "ba", "no"},
      {"^a", "ab", "0-1"},
      {"$", "ab", "2-2"},
      {"a$", "aba", "2-3"},
      {"a$", "ab\n", "no"},
      {"a^b", "ab", "no"},
      {"(^a|b)+", "ab", "0-2 1-2"},
      {"b|^a", "xa", "no"},
      // Word boundaries: '_' is a word byte, bytes from 0x80 up never are.
      {"\\>", " a", "0-0"},
      {"b\\>", "ab", "1-2"},
      {"a\\>", "ab a", "3-4"},
      {"\\<b", "a_b b", "4-5"},
      {"\\<", E9 + "a", "1-1"},
      {"a\\>", "a" + E9, "0-1"},
      {"\\<" + E9, E9, "no"},
      {"\\<_", "a_", "no"},
      {"\\<_", " _x", "1-2"},
      {"\\<9", "x9 9", "3-4"},
      {"x\\>", "x_", "no"},
      {"\\<a\\>", "a", "0-1"},
      {"(ab)\\>", "abc ab", "4-6 4-6"},
      // Leftmost, then alternatives in program order, not the longest.
      {"a|ab", "ab", "0-1"},
      {"ab|a", "ab", "0-2"},
      {"(a|ab)(c|bcd)", "abcd", "0-4 0-1 1-4"},
      {"(a|ab)c", "abc", "0-3 0-2"},
      {"b|a", "ab", "0-1"},
      // Repeated groups hold their last pass; unpassed groups stay none.
      {"(ab)*", "ababx", "0-4 2-4"},
      {"([0-9])+", "ab123x", "2-5 4-5"},
      {"(a)|b", "b", "0-1"},
      {"((a)|b)*", "ab", "0-2 1-2 0-1"},
      {"((a)|b)*", "ba", "0-2 1-2 1-2"},
      {"((a)(b))+", "abab", "0-4 2-4 2-3 3-4"},
      {"(a(b))c|ab", "ab", "0-2"},
      {"(a)x|ab", "ab", "0-2"},
      {"(a|b)*c", "abac", "0-4 2-3"},
      {"(a*)b", "aab", "0-3 0-2"},
      {"(a*)*", "b", "compile error: *+ operand could be empty"},
      {"(a?)x", "x", "0-1 0-0"},
      {"(x)?y", "y", "0-1"},
      {"(ab)?abc", "ababc", "0-5 0-2"},
      {"((x)|(y))+", "xyx", "0-3 2-3 2-3 1-2"},
      // Simple repetitions: longest count first, backing off, look-ahead.
      {".*1", "a1b1c", "0-4"},
      {"a*ab", "aaab", "0-4"},
      {"a*a", "aaa", "0-3"},
      {"[ab]*b", "abab", "0-4"},
      {"a+", "baaa", "1-4"},
      {"a+b", "aac aab", "4-7"},
      {"x*", "aaa", "0-0"},
      {"[^ ]+", "ab cd", "0-2"},
      {"a?ab", "ab", "0-2"},
      {"(.*)(.*)", "abc", "0-3 0-3 3-3"},
      {"(a*)(a*)(a)", "aaaa", "0-4 0-3 3-3 3-4"},
      {"(.*)c(.*)", "abcabc", "0-6 0-5 6-6"},
      {".*", "", "0-0"},
      // Literal runs stop at the subject's end.
      {"abc", "xabcx", "1-4"},
      {"ab", "a", "no"},
      {"abcd", "abc", "no"},
      {"a\\*b", "a*b", "0-3"},
      {"\\\\", "a\\b", "1-2"},
      // Sets and bytes from 0x80 up compare by unsigned value.
      {"[" + std::string("\xE9") + "]", "a" + E9, "1-2"},
      {"[^" + std::string("\xE9") + "]", E9, "no"},
      {"[\x80-\xFF]+", "a\x80\xFF" "b", "1-3"},
      {"." + E9, "a" + E9, "0-2"},
      {E9 + "*x", E9 + E9 + "x", "0-3"},
      {"[^a]$", "b", "0-1"},
      {"[]a]+", "x]a]", "1-4"},
      // First-byte hint: the start whatever it holds, then the hint bytes.
      {"b", "aab", "2-3"},
      {"ab", "aaab", "2-4"},
      {"ba", "ba", "0-2"},
      {"b*c", "abbc", "1-4"},
      {"\\*", "a*", "1-2"},
  };
  for (const SMatchCase& c : cases) {
    EXPECT_EQ(RunPattern(c.strPattern, c.strSubject), c.pszExpected)
        << "pattern \"" << c.strPattern << "\" on \"" << c.strSubject << "\"";
  }
}

TEST(RegMatch, RejectedSubjectKeepsTheSlotsAndAFailedSearchClearsThem) {
  std::unique_ptr<CRegProgram> program = CompileAsWritten("x*abc(d)");
  ASSERT_TRUE(program->m_bCompiled);
  ASSERT_NE(program->m_pRequiredLiteral, nullptr);
  CSubject hit("zabcd");
  ASSERT_TRUE(regexec(hit.c_str(), *program));
  EXPECT_EQ(Describe(true, *program, hit.c_str()), "1-5 4-5");

  // No "abc" anywhere: rejected before any attempt, the slots are untouched.
  CSubject rejected("zzzz");
  EXPECT_FALSE(regexec(rejected.c_str(), *program));
  EXPECT_EQ(Describe(true, *program, hit.c_str()), "1-5 4-5");

  // "abc" present but no match: the attempts clear all 60 slots.
  CSubject missed("abcx");
  EXPECT_FALSE(regexec(missed.c_str(), *program));
  for (int i = 0; i < REG_NSLOTS; ++i) {
    EXPECT_EQ(program->m_pCaptureStart[i], nullptr);
    EXPECT_EQ(program->m_pCaptureEnd[i], nullptr);
  }
  EXPECT_TRUE(program->m_strErrorText.empty());
}

struct SAttemptCase {
  const char* pszPattern;
  const char* pszSubject;
  std::size_t nAttempts;
  bool bMatched;
};

TEST(RegMatch, AttemptsFollowTheHints) {
  const SAttemptCase cases[] = {
      {"ab", "xaxaab", 4, true},     // start, then the three 'a's
      {"ab", "", 1, false},          // hint and empty subject: one attempt
      {"ab", "b", 1, false},         // the start holds no 'a'; none after it
      {"ab", "abx", 1, true},
      {"^ab", "xxab", 1, false},     // anchored: the start only
      {"^a*", "bbb", 1, true},
      {"[ab]", "xxx", 4, false},     // no hint: every position and the end
      {"x|ab", "aac", 4, false},     // two alternatives: no hint
      {"", "abc", 1, true},
  };
  for (const SAttemptCase& c : cases) {
    std::unique_ptr<CRegProgram> program = CompileAsWritten(c.pszPattern);
    ASSERT_TRUE(program->m_bCompiled) << c.pszPattern;
    CSubject subject(c.pszSubject);
    CRegMatcher matcher(subject.c_str(), *program);
    EXPECT_EQ(matcher.regsearch(), c.bMatched) << c.pszPattern << " on " << c.pszSubject;
    EXPECT_EQ(matcher.m_nAttempts, c.nAttempts) << c.pszPattern << " on " << c.pszSubject;
  }
}

TEST(RegMatch, ScannedBytesAreTheRunsAndLookAheads) {
  // Per attempt at offset i of "aaa": a* scans its run (3 - i bytes), then
  // the look-ahead for the next literal's first byte scans down from the
  // run's end. "a*b" finds no 'b' (3 - i more); "a*ab" finds an 'a' one byte
  // down, then backtracks over counts whose byte is there at once. The count
  // is what the work budget holds besides the steps it counts from the first
  // backtrack on, so a search that backtracks is among the cases.
  const struct {
    const char* pszPattern;
    std::size_t nScanned;
    bool bBacktracks;
  } cases[] = {
      {"a*", 3, false},    // matches at the start: the run only
      {"a*b", 12, false},  // (3 + 3) + (2 + 2) + (1 + 1) + 0
      {"a*ab", 9, true},   // (3 + 1) + (2 + 1) + (1 + 1) + 0
  };
  for (const auto& c : cases) {
    std::unique_ptr<CRegProgram> program = CompileAsWritten(c.pszPattern);
    ASSERT_TRUE(program->m_bCompiled) << c.pszPattern;
    CSubject subject("aaa");
    CRegMatcher matcher(subject.c_str(), *program);
    matcher.regsearch();
    EXPECT_EQ(matcher.regscanned(), c.nScanned) << c.pszPattern;
    EXPECT_EQ(matcher.m_nSteps > matcher.m_nAttempts * 3, c.bBacktracks) << c.pszPattern;
  }
}

// ---- Damaged programs ------------------------------------------------------

// Lays nodes out by hand: offsets from the program start, links set later.
class CProgramBuilder {
 public:
  CProgramBuilder() { m_bytes.push_back(REG_MAGIC); }
  int Node(unsigned char chOp, const std::string& strOperand = std::string(), bool bTerminated = false) {
    const int nAt = static_cast<int>(m_bytes.size());
    m_bytes.push_back(chOp);
    m_bytes.push_back(0);
    m_bytes.push_back(0);
    for (char ch : strOperand) m_bytes.push_back(static_cast<unsigned char>(ch));
    if (bTerminated) m_bytes.push_back(0);
    return nAt;
  }
  int Literal(const std::string& strText) { return Node(OP_LITERAL, strText, true); }
  void Link(int nFrom, int nTo) {
    const int nLink = m_bytes[static_cast<std::size_t>(nFrom)] == OP_LOOPBACK ? nFrom - nTo : nTo - nFrom;
    m_bytes[static_cast<std::size_t>(nFrom) + 1] = static_cast<unsigned char>(nLink & 0xFF);
    m_bytes[static_cast<std::size_t>(nFrom) + 2] = static_cast<unsigned char>((nLink >> 8) & 0xFF);
  }
  void Install(CRegProgram& program) const {
    program.m_pProgram = std::make_unique<unsigned char[]>(m_bytes.size());
    std::memcpy(program.m_pProgram.get(), m_bytes.data(), m_bytes.size());
    program.m_nProgramSize = static_cast<int>(m_bytes.size());
    program.m_bCompiled = true;
  }

 private:
  std::vector<unsigned char> m_bytes;
};

// regexec leaves an earlier error text in place; each run starts without one.
std::string RunProgram(CRegProgram& program, const std::string& strSubject) {
  program.regclearerror();
  CSubject subject(strSubject);
  const bool bMatched = regexec(subject.c_str(), program);
  std::string strOut = Describe(bMatched, program, subject.c_str());
  if (!program.m_strErrorText.empty()) strOut += " (" + program.m_strErrorText + ")";
  return strOut;
}

TEST(RegMatchErrors, NullSubjectAndMissingProgram) {
  std::unique_ptr<CRegProgram> program = CompileAsWritten("a");
  CSubject subject("a");
  ASSERT_TRUE(regexec(subject.c_str(), *program));
  EXPECT_FALSE(regexec(nullptr, *program));
  EXPECT_EQ(program->m_strErrorText, "NULL argument to regexec");
  EXPECT_EQ(Describe(true, *program, subject.c_str()), "0-1");  // slots untouched

  program->m_pProgram[0] = REG_MAGIC + 1;
  EXPECT_FALSE(regexec(subject.c_str(), *program));
  EXPECT_EQ(program->m_strErrorText, "corrupted regexp");
  EXPECT_EQ(Describe(true, *program, subject.c_str()), "0-1");

  CRegProgram failed;
  EXPECT_FALSE(failed.regcomp("(a"));
  EXPECT_FALSE(regexec("", failed));
  EXPECT_EQ(failed.m_strErrorText, "corrupted regexp");
}

TEST(RegMatchErrors, UnknownOpcodeOnTheOnlyPath) {
  CProgramBuilder builder;
  const int nAlt = builder.Node(OP_ALT);
  const int nBad = builder.Node(14);
  const int nEnd = builder.Node(OP_END);
  builder.Link(nAlt, nEnd);
  builder.Link(nBad, nEnd);
  CRegProgram program;
  builder.Install(program);
  EXPECT_EQ(RunProgram(program, "abc"), "no (regexp corruption)");
  EXPECT_EQ(RunProgram(program, ""), "no (regexp corruption)");
}

TEST(RegMatchErrors, ErrorStandsEvenWhenALaterPositionMatches) {
  // Alternatives: the literal "b", then an opcode 14.
  CProgramBuilder builder;
  const int nAlt1 = builder.Node(OP_ALT);
  const int nLit = builder.Literal("b");
  const int nAlt2 = builder.Node(OP_ALT);
  const int nBad = builder.Node(50);
  const int nEnd = builder.Node(OP_END);
  builder.Link(nAlt1, nAlt2);
  builder.Link(nAlt2, nEnd);
  builder.Link(nLit, nEnd);
  builder.Link(nBad, nEnd);
  CRegProgram program;
  builder.Install(program);
  EXPECT_EQ(RunProgram(program, "ab"), "1-2 (regexp corruption)");
  EXPECT_EQ(RunProgram(program, "b"), "0-1");  // matched before the bad one ran
}

TEST(RegMatchErrors, ChainThatEndsWithoutEnd) {
  // The only alternative: "a" with no next node.
  CProgramBuilder builder;
  const int nAlt = builder.Node(OP_ALT);
  builder.Literal("a");
  const int nEnd = builder.Node(OP_END);
  builder.Link(nAlt, nEnd);
  CRegProgram program;
  builder.Install(program);
  EXPECT_EQ(RunProgram(program, "xa"), "no (corrupted pointers)");
  // Failing before going on raises nothing.
  EXPECT_EQ(RunProgram(program, "xyz"), "no");

  // A group boundary without a next node.
  CProgramBuilder group;
  const int nGroupAlt = group.Node(OP_ALT);
  group.Node(OP_GROUPOPEN + 1);
  const int nGroupEnd = group.Node(OP_END);
  group.Link(nGroupAlt, nGroupEnd);
  CRegProgram groupProgram;
  group.Install(groupProgram);
  EXPECT_EQ(RunProgram(groupProgram, "x"), "no (corrupted pointers)");
}

TEST(RegMatchErrors, LaterErrorReplacesTheEarlier) {
  // Alternatives: ^ then opcode 14 (error 3 at position 0); "b" with no next
  // node (error 4 at position 1).
  CProgramBuilder builder;
  const int nAlt1 = builder.Node(OP_ALT);
  const int nStart = builder.Node(OP_LINESTART);
  const int nBad = builder.Node(14);
  const int nAlt2 = builder.Node(OP_ALT);
  builder.Literal("b");
  const int nEnd = builder.Node(OP_END);
  builder.Link(nAlt1, nAlt2);
  builder.Link(nAlt2, nEnd);
  builder.Link(nStart, nBad);
  builder.Link(nBad, nEnd);
  CRegProgram program;
  builder.Install(program);
  EXPECT_EQ(RunProgram(program, "ab"), "no (corrupted pointers)");
  EXPECT_EQ(RunProgram(program, "a"), "no (regexp corruption)");
}

TEST(RegMatchErrors, RepeatOfANodeThatIsNoSimpleItem) {
  for (unsigned char chOp : {OP_REPEAT0, OP_REPEAT1}) {
    CProgramBuilder builder;
    const int nAlt = builder.Node(OP_ALT);
    const int nRepeat = builder.Node(chOp);
    builder.Node(OP_EMPTY);  // the item
    const int nEnd = builder.Node(OP_END);
    builder.Link(nAlt, nEnd);
    builder.Link(nRepeat, nEnd);
    CRegProgram program;
    builder.Install(program);
    // Count 0: OP_REPEAT0 goes on with zero repetitions, OP_REPEAT1 fails.
    EXPECT_EQ(RunProgram(program, "xy"), chOp == OP_REPEAT0 ? "0-0 (internal error: bad call of regrepeat)"
                                                            : "no (internal error: bad call of regrepeat)");
  }
  // A repetition without a next node tries every count, each raising 4.
  CProgramBuilder builder;
  const int nAlt = builder.Node(OP_ALT);
  builder.Node(OP_REPEAT0);
  builder.Literal("a");
  const int nEnd = builder.Node(OP_END);
  builder.Link(nAlt, nEnd);
  CRegProgram program;
  builder.Install(program);
  EXPECT_EQ(RunProgram(program, "aa"), "no (corrupted pointers)");
}

// Finds every OP_LITERAL node whose string is exactly "X" (bytes 08 ll hh 58
// 00) in a compiled program.
std::vector<std::size_t> FindLiteralX(const CRegProgram& program) {
  std::vector<std::size_t> found;
  const unsigned char* p = program.m_pProgram.get();
  for (std::size_t i = 1; i + 4 < static_cast<std::size_t>(program.m_nProgramSize); ++i) {
    if (p[i] == OP_LITERAL && p[i + 3] == 'X' && p[i + 4] == 0) found.push_back(i);
  }
  return found;
}

TEST(RegMatchErrors, MemoDoesNotHideErrorsOnALongLine) {
  // (a|a)* then an opcode 14 where the "X" was: on a long line of a's the
  // walk would take exponential time without the memo, and the memo must
  // still leave the error; the later alternative "b" matches at the end.
  std::unique_ptr<CRegProgram> program = CompileAsWritten("(a|a)*X|b");
  ASSERT_TRUE(program->m_bCompiled);
  const std::vector<std::size_t> found = FindLiteralX(*program);
  ASSERT_EQ(found.size(), 1u);
  program->m_pProgram[found[0]] = 14;
  const std::string strLine(4000, 'a');
  EXPECT_EQ(RunProgram(*program, strLine), "no (regexp corruption)");
  EXPECT_EQ(RunProgram(*program, strLine + "b"), "4000-4001 (regexp corruption)");
  EXPECT_EQ(RunProgram(*program, "b" + strLine), "0-1 (regexp corruption)");
}

// ---- The memo against the plain walk ---------------------------------------

std::string RunWithThreshold(CRegProgram& program, const char* pszSubject, std::size_t nThreshold) {
  program.regclearerror();
  const bool bMatched = regexec(pszSubject, program, nThreshold);
  return Describe(bMatched, program, pszSubject) + " [" + program.m_strErrorText + "]";
}

// Random patterns rich in repetitions and groups over a two-letter alphabet.
class CDenseGrammar {
 public:
  explicit CDenseGrammar(std::mt19937& rng) : m_rng(rng) {}
  std::string Alternation(int nDepth) {
    std::string strOut = Sequence(nDepth);
    while (Roll() < 0.3) strOut += "|" + Sequence(nDepth);
    return strOut;
  }

 private:
  double Roll() { return std::uniform_real_distribution<double>(0.0, 1.0)(m_rng); }
  std::string Sequence(int nDepth) {
    static const char* const items[] = {"a", "b", ".", "[ab]", "[^b]", "X", "ab", "$", "\\<"};
    std::string strOut;
    const int nCount = 1 + static_cast<int>(Roll() * 4);
    for (int i = 0; i < nCount; ++i) {
      std::string strItem;
      if (Roll() < 0.3 && nDepth < 2 && m_nGroups < 29) {
        ++m_nGroups;
        strItem = "(" + Alternation(nDepth + 1) + ")";
      } else {
        strItem = items[static_cast<std::size_t>(Roll() * 9)];
      }
      const double dQuantifier = Roll();
      strOut += strItem + (dQuantifier < 0.25 ? "*" : dQuantifier < 0.45 ? "+" : dQuantifier < 0.55 ? "?" : "");
    }
    return strOut;
  }
  std::mt19937& m_rng;
  int m_nGroups = 0;
};

TEST(RegMatchMemo, MemoAnswersAsThePlainWalk) {
  // Same answer, slots and error text with the memo from the first branch
  // node on and without it, on sound and on damaged programs (an "X" of the
  // pattern turned into opcode 14, a missing link or a bad repeat item).
  std::mt19937 rng(77);
  int nCompared = 0;
  for (int nPattern = 0; nPattern < 1500; ++nPattern) {
    CDenseGrammar grammar(rng);
    const std::string strPattern = grammar.Alternation(0);
    std::unique_ptr<CRegProgram> program = CompileAsWritten(strPattern);
    if (!program->m_bCompiled) continue;
    const std::vector<std::size_t> found = FindLiteralX(*program);
    const int nDamage = static_cast<int>(rng() % 4);
    for (std::size_t nAt : found) {
      if (nDamage == 1) program->m_pProgram[nAt] = 14;
      if (nDamage == 2) program->m_pProgram[nAt + 1] = program->m_pProgram[nAt + 2] = 0;
      // A repeat's item that is no simple item: error 5. (Only there: an
      // empty node elsewhere could make a loop that does not move, which
      // the plain walk would follow forever.)
      const unsigned char chBefore = program->m_pProgram[nAt - 3];
      if (nDamage == 3 && (chBefore == OP_REPEAT0 || chBefore == OP_REPEAT1)) program->m_pProgram[nAt] = OP_EMPTY;
    }
    for (int nSubject = 0; nSubject < 6; ++nSubject) {
      std::string strSubject;
      const int nLength = static_cast<int>(rng() % 13);
      for (int i = 0; i < nLength; ++i) strSubject += "aaabX"[rng() % 5];
      CSubject subject(strSubject);
      const std::string strPlain = RunWithThreshold(*program, subject.c_str(), REG_MEMO_NEVER);
      // From the first branch node, and built in the middle of the search,
      // with choice points pushed before it on the stack.
      for (std::size_t nThreshold : {std::size_t{0}, std::size_t{3}, std::size_t{11}, std::size_t{40}}) {
        EXPECT_EQ(RunWithThreshold(*program, subject.c_str(), nThreshold), strPlain)
            << "pattern \"" << strPattern << "\" damage " << nDamage << " on \"" << strSubject << "\" memo after "
            << nThreshold;
      }
      ++nCompared;
    }
  }
  EXPECT_GT(nCompared, 3000);
}

TEST(RegMatchMemo, MemoAnswersAsThePlainWalkOnLongerRuns) {
  // Patterns whose repetitions are entered at many offsets of one run, on
  // subjects with long runs and a few breaks; the plain walk stays feasible.
  const char* const patterns[] = {
      "(.*)(.*)(b)",  "(a*)(a*)(a*)b",  "(a|aa)*(b)",   "([ab]*)([ab]*)c", "(a*b)*(a*)$",   "(.*a)+(b)",
      "(a+)(a+)(b)",  "a*(a*)a*(a*)b",  "(a+|b)+$",       "(\\<a+)*b",       "([^b]*)(b*)(a)$", "(aa|a)*(ab)",
      "(.*)(a)(.*)b", "(a*)(ab)*(b)",   "(ab|a)*(b)+$", "((a*)b)*a",
  };
  std::mt19937 rng(5);
  for (const char* pszPattern : patterns) {
    std::unique_ptr<CRegProgram> program = CompileAsWritten(pszPattern);
    ASSERT_TRUE(program->m_bCompiled) << pszPattern;
    for (int nSubject = 0; nSubject < 12; ++nSubject) {
      std::string strSubject;
      const int nLength = 8 + static_cast<int>(rng() % 11);
      for (int i = 0; i < nLength; ++i) strSubject += (rng() % 6 == 0) ? "bc"[rng() % 2] : 'a';
      CSubject subject(strSubject);
      const std::string strPlain = RunWithThreshold(*program, subject.c_str(), REG_MEMO_NEVER);
      for (std::size_t nThreshold : {std::size_t{0}, std::size_t{5}, std::size_t{30}}) {
        EXPECT_EQ(RunWithThreshold(*program, subject.c_str(), nThreshold), strPlain)
            << pszPattern << " on " << strSubject << " memo after " << nThreshold;
      }
    }
  }
}

// ---- Depth and pathological entries -----------------------------------------

// Lines whose match takes one or two choice points per byte. Up to the
// choice-point budget the walk finds the match and its groups; past it (a
// million bytes) the set matcher gives the same answer and the slots are left
// none, since that search records no positions.
// (100,000 bytes take at most 200,000 choice points of 24 bytes: the stack
// grows to 262,144 of them, 6 MiB.)
const std::size_t DEEP_LENGTHS[] = {100000, 1000000};
static_assert(262144 * 24 <= REG_FRAME_MAX_BYTES && 1000000 * 24 > REG_FRAME_MAX_BYTES);
bool FitsTheStack(std::size_t nLength) { return nLength <= 100000; }

TEST(RegMatchDepth, TwentyNineNestedGroupsUnderARepetitionOnLongLines) {
  std::string strPattern = std::string(29, '(') + "a" + std::string(29, ')') + "*";
  std::unique_ptr<CRegProgram> program = CompileAsWritten(strPattern);
  ASSERT_TRUE(program->m_bCompiled);
  for (const std::size_t nLength : DEEP_LENGTHS) {
    CSubject subject(std::string(nLength, 'a'));
    ASSERT_TRUE(regexec(subject.c_str(), *program)) << nLength;
    if (!FitsTheStack(nLength)) {
      EXPECT_EQ(Describe(true, *program, subject.c_str()), "") << nLength;
      continue;
    }
    EXPECT_EQ(program->m_pCaptureEnd[0] - subject.c_str(), static_cast<std::ptrdiff_t>(nLength));
    for (int nGroup = 1; nGroup <= 29; ++nGroup) {
      EXPECT_EQ(program->m_pCaptureStart[nGroup] - subject.c_str(), static_cast<std::ptrdiff_t>(nLength - 1));
      EXPECT_EQ(program->m_pCaptureEnd[nGroup] - subject.c_str(), static_cast<std::ptrdiff_t>(nLength));
    }
  }
}

TEST(RegMatchDepth, RepeatedGroupsOnLongLines) {
  for (const std::size_t nLength : DEEP_LENGTHS) {
    std::string strText(nLength, 'a');
    for (std::size_t i = 1; i < nLength; i += 3) strText[i] = 'b';
    const std::string strEnd = std::to_string(nLength);
    const std::string strLast = std::to_string(nLength - 1) + "-" + strEnd;
    const std::string strMatch = FitsTheStack(nLength) ? "0-" + strEnd + " " + strLast : "";
    EXPECT_EQ(RunPattern("(a)*", std::string(nLength, 'a')), strMatch);
    EXPECT_EQ(RunPattern("(a|b)*", strText), strMatch);
    EXPECT_EQ(RunPattern("(a|b)*$", strText), strMatch);
    // A failing end: every start position backtracks over the rest.
    EXPECT_EQ(RunPattern("(a|b)*[c]", strText), "no");
  }
}

TEST(RegMatchDepth, PathologicalEntriesOnLongLinesFinishWithinTheBound) {
  // Without the memo each of these takes exponential or high polynomial
  // time on the lines below. The step count must stay within a small
  // multiple of program size x (line length + 1).
  struct SCase {
    const char* pszPattern;
    char chFill;
    bool bMatched;
  };
  const SCase cases[] = {
      {"(a|a)*b", 'a', false},        {"(a+)+b", 'a', false},       {"(x+x+)+y", 'x', false},
      {"(.*a)+b", 'a', false},        {"(a|b|ab)*c", 'a', false},   {".*.*.*.*x", 'a', false},
      {"((a+)+)+b", 'a', false},      {"(a|aa)+b", 'a', false},     {"(a?a?a?a?a?a?a)+b", 'a', false},
      {"(a*a*a*a*a)+b", 'a', false}, {"(.*a)*x", 'a', false},      {"(\\<a|a)*b", 'a', false},
      {"(a|a)*$", 'a', true},         {"((a|a)(a|a))*b|a$", 'a', true},
      {".*.*:", 'a', false},          {"[ab]*[ab]*[ab]*[c]", 'a', false},
  };
  for (const SCase& c : cases) {
    // Case-folded, as the filter builds them: no literal for a prefilter.
    CRegPattern pattern(c.pszPattern);
    if (!pattern.m_pRegProgram->m_bCompiled) continue;  // e.g. a nested quantifier
    const std::string strLine(4095, c.chFill);
    CSubject subject(strLine);
    CRegMatcher matcher(subject.c_str(), *pattern.m_pRegProgram);
    EXPECT_EQ(matcher.regsearch(), c.bMatched) << c.pszPattern;
    const std::size_t nBound = 8 * static_cast<std::size_t>(pattern.m_pRegProgram->m_nProgramSize) * (strLine.size() + 1);
    EXPECT_LT(matcher.m_nSteps + matcher.regscanned(), nBound) << c.pszPattern;
  }
}

TEST(RegMatchDepth, RepetitionsEnteredAllOverOneLongRun) {
  // Every entry of the second repetition scans the rest of the run for its
  // look-ahead byte or its count: quadratic, minutes on this line, without
  // the memo and the repetition records.
  const std::string strRun(200000, 'a');
  EXPECT_EQ(RunPattern(".*.*:", ":" + strRun), "0-1");
  EXPECT_EQ(RunPattern(".*.*:", strRun + ":"), "0-200001");
  EXPECT_EQ(RunPattern("[ab]*[ab]*[c]", strRun), "no");
  EXPECT_EQ(RunPattern("(.*a)+:", ":" + strRun), "no");
}

}  // namespace
