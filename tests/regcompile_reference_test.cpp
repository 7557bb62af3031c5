// Differential test of the compiler against a reference built a different
// way: the pattern is cut into tokens, parsed into a tree, and the tree is
// laid out in one pass with absolute offsets (no counting pass, no node
// insertion, no chain walks). Both must agree on success, the error message,
// every program byte and every hint, for all short patterns over an alphabet
// of special bytes and for many random ones.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "RegDump.h"
#include "RegProgram.h"

namespace {

// ---------------------------------------------------------------------------
// Tokens.

enum class ETok { Special, Set, NotSet, Lit, WordStart, WordEnd, Error, End };

// An Error token carries its code in ch and reaches the parser like any other token, so a syntax
// error earlier in the pattern is reported before a bad set or a trailing backslash further on.
struct STok {
  ETok eKind;
  unsigned char ch = 0;             // Special: the byte; Lit: the byte; Error: the code
  bool bRawNewline = false;         // Lit: an unescaped newline (it cannot extend a run)
  std::vector<unsigned char> set;   // Set / NotSet members in order
};

STok Tok(ETok eKind, unsigned char ch = 0, bool bRawNewline = false) {
  STok tok;
  tok.eKind = eKind;
  tok.ch = ch;
  tok.bRawNewline = bRawNewline;
  return tok;
}

// Tokens up to and including the first Error or End.
std::vector<STok> Tokenize(const unsigned char* p) {
  std::vector<STok> toks;
  size_t i = 0;
  for (;;) {
    const unsigned char c = p[i];
    if (c == 0) {
      toks.push_back(Tok(ETok::End));
      return toks;
    }
    // The test for the end of the pattern has to come first: strchr also finds the terminating NUL
    // of its string, so a zero byte would pass here as a special one.
    if (std::strchr("|()*+?^$.", c) != nullptr) {
      toks.push_back(Tok(ETok::Special, c));
      ++i;
    } else if (c == '[') {
      ++i;
      STok tok = Tok(ETok::Set);
      if (p[i] == '^') {
        tok.eKind = ETok::NotSet;
        ++i;
      }
      // A ']' or '-' in first place is a member, so "[]a]" holds ']' and 'a'. Taking it here also
      // means that a '-' met in the loop below has a member in front of it.
      if (p[i] == ']' || p[i] == '-') tok.set.push_back(p[i++]);
      for (;;) {
        const unsigned char b = p[i];
        if (b == 0) {
          toks.push_back(Tok(ETok::Error, 19));
          return toks;
        }
        ++i;
        if (b == ']') break;
        // A '-' right before ']' is an ordinary member, and one right before the end is pushed so
        // that the next turn reports the unterminated set.
        if (b == '-' && p[i] != ']' && p[i] != 0) {
          // i already stands past the '-', so p[i - 2] is the byte before it. That byte may itself
          // be the end of a range: in "[a-c-e]" the second '-' runs from 'c' to 'e'.
          const unsigned s = p[i - 2], e = p[i];
          if (s > e) {
            toks.push_back(Tok(ETok::Error, 18));
            return toks;
          }
          // The start is in the set already, so counting begins one above it: "[a-c]" pushes 'a',
          // then 'b' and 'c', and "[a-a]" adds nothing more. v is wider than a byte, so the loop
          // also ends when e is 255.
          for (unsigned v = s + 1; v <= e; ++v) tok.set.push_back(static_cast<unsigned char>(v));
          ++i;
        } else {
          tok.set.push_back(b);
        }
      }
      toks.push_back(tok);
    } else if (c == '\\') {
      const unsigned char e = p[i + 1];
      if (e == 0) {
        toks.push_back(Tok(ETok::Error, 22));
        return toks;
      }
      // An escaped byte becomes a literal whatever it is. An escaped newline lacks the raw mark,
      // so unlike a bare one it can extend a run.
      if (e == '<')
        toks.push_back(Tok(ETok::WordStart));
      else if (e == '>')
        toks.push_back(Tok(ETok::WordEnd));
      else
        toks.push_back(Tok(ETok::Lit, e));
      i += 2;
    } else {
      toks.push_back(Tok(ETok::Lit, c, c == '\n'));
      ++i;
    }
  }
}

// ---------------------------------------------------------------------------
// Tree.

struct SAlt;

// nGroup and pGroup are set for Group only. The pointer lets the type refer to SAlt before it is
// defined, and copies of an atom share one subtree.
struct SAtom {
  enum EKind { LineStart, LineEnd, Any, Set, NotSet, Literal, WordStart, WordEnd, Group } eKind;
  std::vector<unsigned char> bytes;  // Literal string or set members
  int nGroup = 0;
  std::shared_ptr<SAlt> pGroup;
};

struct SRep {
  SAtom atom;
  unsigned char chQuant = 0;  // 0, '*', '+', '?'
};

// An empty alternative is kept as an empty sequence: "a|" has two alternatives, the second without
// elements.
struct SAlt {
  std::vector<std::vector<SRep>> alternatives;
};

SAtom Atom(SAtom::EKind eKind, std::vector<unsigned char> bytes = {}) {
  SAtom atom;
  atom.eKind = eKind;
  atom.bytes = std::move(bytes);
  return atom;
}

// Declared ahead because the two overloads call each other: a group asks its elements, and an
// element asks its atom.
bool NonEmpty(const SRep& rep);

// True when the atom must take at least one byte. A group qualifies only if each alternative has
// an element that does: "(a|bc*)" qualifies, "(a|b*)" and "(a|)" do not. ParseRep relies on this
// to refuse loops over something that can match nothing.
bool NonEmpty(const SAtom& atom) {
  switch (atom.eKind) {
    case SAtom::Any:
    case SAtom::Set:
    case SAtom::NotSet:
    case SAtom::Literal:
      return true;
    case SAtom::Group:
      for (const auto& seq : atom.pGroup->alternatives) {
        bool bAny = false;
        for (const SRep& rep : seq) bAny = bAny || NonEmpty(rep);
        if (!bAny) return false;
      }
      return true;
    default:
      return false;
  }
}

bool NonEmpty(const SRep& rep) {
  if (rep.chQuant == '*' || rep.chQuant == '?') return false;
  return NonEmpty(rep.atom);
}

// Tells whether a loop can be the first thing matched, looking through unquantified groups at the
// first element of each alternative: true for "a+" and "(c|a*b)", false for "(ab*)" and "(a*)?".
// ReferenceCompile looks for a required literal only when this holds for the first element.
bool StartsLoop(const SRep& rep) {
  if (rep.chQuant == '*' || rep.chQuant == '+') return true;
  if (rep.chQuant == '?' || rep.atom.eKind != SAtom::Group) return false;
  for (const auto& seq : rep.atom.pGroup->alternatives)
    if (!seq.empty() && StartsLoop(seq.front())) return true;
  return false;
}

bool OneByte(const SAtom& atom) {
  return atom.eKind == SAtom::Any || atom.eKind == SAtom::Set || atom.eKind == SAtom::NotSet ||
         (atom.eKind == SAtom::Literal && atom.bytes.size() == 1);
}

struct SParser {
  // The last token is End or Error and nPos does not pass End: End closes a sequence, and taking
  // an Error token makes the parse fail before anything peeks again.
  std::vector<STok> toks;
  size_t nPos = 0;
  int nGroups = 0;
  int nError = 0;

  const STok& Peek() const { return toks[nPos]; }
  bool IsSpecial(unsigned char c) const { return Peek().eKind == ETok::Special && Peek().ch == c; }
  bool IsQuant() const { return IsSpecial('*') || IsSpecial('+') || IsSpecial('?'); }
  // Error is deliberately not an end, so that ParseAtom takes the token and reports its code.
  bool SeqEnds() const { return Peek().eKind == ETok::End || IsSpecial('|') || IsSpecial(')'); }

  // Parses alternatives up to the end or a ')'. With bParen the closing ')' is required and
  // consumed; at the top level a ')' left over is an error. On failure the result is null and
  // nError holds the code.
  std::shared_ptr<SAlt> ParseAlt(bool bParen) {
    auto pAlt = std::make_shared<SAlt>();
    for (;;) {
      std::vector<SRep> seq;
      while (!SeqEnds()) {
        auto rep = ParseRep();
        if (!rep) return nullptr;
        seq.push_back(*rep);
      }
      pAlt->alternatives.push_back(seq);
      if (!IsSpecial('|')) break;
      ++nPos;
    }
    if (bParen) {
      if (!IsSpecial(')')) return Fail(13);
      ++nPos;
    } else if (IsSpecial(')')) {
      return Fail(14);
    }
    return pAlt;
  }

  // Returning nullptr_t lets ParseAlt return the failure directly; the functions returning an
  // optional use the comma operator to record the code and return nullopt.
  std::nullptr_t Fail(int nCode) {
    nError = nCode;
    return nullptr;
  }

  std::optional<SRep> ParseRep() {
    auto atom = ParseAtom();
    if (!atom) return std::nullopt;
    SRep rep{*atom};
    if (!IsQuant()) return rep;
    rep.chQuant = Peek().ch;
    // '?' is exempt since it does not loop: "(a*)?" compiles and "(a*)*" does not. This check
    // precedes the one for a doubled quantifier, so "(a*)**" reports this code and not the next
    // one.
    if (rep.chQuant != '?' && !NonEmpty(rep.atom)) return Fail(16), std::nullopt;
    ++nPos;
    if (IsQuant()) return Fail(17), std::nullopt;
    return rep;
  }

  std::optional<SAtom> ParseAtom() {
    const STok tok = Peek();
    ++nPos;
    switch (tok.eKind) {
      case ETok::Error:
        return Fail(tok.ch), std::nullopt;
      case ETok::Set:
        return Atom(SAtom::Set, tok.set);
      case ETok::NotSet:
        return Atom(SAtom::NotSet, tok.set);
      case ETok::WordStart:
        return Atom(SAtom::WordStart);
      case ETok::WordEnd:
        return Atom(SAtom::WordEnd);
      case ETok::Lit: {
        // A bare newline may begin a run but not continue one: the pattern bytes a, newline, b
        // give the literal "a" and then a second literal of newline and b.
        SAtom atom = Atom(SAtom::Literal, {tok.ch});
        while (Peek().eKind == ETok::Lit && !Peek().bRawNewline) atom.bytes.push_back(toks[nPos++].ch);
        // A quantifier binds to one byte. For "abc*" the run "abc" is cut to "ab" and nPos goes
        // back to the token of 'c', which the next ParseAtom takes as an atom of its own, followed
        // by '*'.
        if (IsQuant() && atom.bytes.size() > 1) {  // the last byte goes with the quantifier
          atom.bytes.pop_back();
          --nPos;
        }
        return atom;
      }
      case ETok::Special:
        break;
      case ETok::End:
        break;
    }
    switch (tok.ch) {
      case '^':
        return Atom(SAtom::LineStart);
      case '$':
        return Atom(SAtom::LineEnd);
      case '.':
        return Atom(SAtom::Any);
      case '(': {
        if (nGroups >= REG_MAX_GROUPS) return Fail(12), std::nullopt;
        SAtom atom = Atom(SAtom::Group);
        // The number is given before the body is parsed, so groups count by their opening
        // parenthesis: in "((a)b)" the outer group is 1 and the inner one 2.
        atom.nGroup = ++nGroups;
        atom.pGroup = ParseAlt(true);
        if (!atom.pGroup) return std::nullopt;
        return atom;
      }
      default:  // a quantifier where an element should start
        return Fail(21), std::nullopt;
    }
  }
};

// ---------------------------------------------------------------------------
// Layout with absolute offsets.

struct SLayout {
  // The magic byte occupies offset 0, so the first node lies at offset 1.
  std::vector<unsigned char> bytes = {REG_MAGIC};

  // Appends an opcode and two link bytes, zero until Link fills them. Nodes are named by offset,
  // which stays valid when the vector grows, and nothing is inserted in front of a node already
  // laid.
  int Node(unsigned char chOpcode) {
    const int nAt = static_cast<int>(bytes.size());
    bytes.insert(bytes.end(), {chOpcode, 0, 0});
    return nAt;
  }
  void String(const std::vector<unsigned char>& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
  }
  // Stores the distance from node to node, low byte first: 300 becomes 0x2C, 0x01. OP_LOOPBACK
  // leads backwards, so its distance is taken the other way round to stay positive.
  void Link(int nFrom, int nTo) {
    const std::size_t nAt = static_cast<std::size_t>(nFrom);
    const int nDistance = bytes[nAt] == OP_LOOPBACK ? nFrom - nTo : nTo - nFrom;
    bytes[nAt + 1] = static_cast<unsigned char>(nDistance & 0xFF);
    bytes[nAt + 2] = static_cast<unsigned char>(nDistance >> 8);
  }

  // Each Lay* returns {first node, tail node}.
  std::pair<int, int> LayAtom(const SAtom& atom) {
    int n = 0;
    switch (atom.eKind) {
      case SAtom::LineStart: n = Node(OP_LINESTART); break;
      case SAtom::LineEnd: n = Node(OP_LINEEND); break;
      case SAtom::Any: n = Node(OP_ANYCHAR); break;
      case SAtom::WordStart: n = Node(OP_WORDSTART); break;
      case SAtom::WordEnd: n = Node(OP_WORDEND); break;
      case SAtom::Set: n = Node(OP_INSET); String(atom.bytes); break;
      case SAtom::NotSet: n = Node(OP_NOTINSET); String(atom.bytes); break;
      case SAtom::Literal: n = Node(OP_LITERAL); String(atom.bytes); break;
      case SAtom::Group: {
        n = Node(static_cast<unsigned char>(OP_GROUPOPEN + atom.nGroup));
        const auto ends = LayChoice(*atom.pGroup);
        const int nClose = Node(static_cast<unsigned char>(OP_GROUPCLOSE + atom.nGroup));
        Link(n, ends.first);
        // Whichever alternative matched, its tail leads to the close node, and so does the last
        // ALT. The caller continues from the close node.
        for (int nTail : ends.second) Link(nTail, nClose);
        return {n, nClose};
      }
    }
    return {n, n};
  }

  // Lays ALT+body per alternative; links the ALT chain and returns the first
  // ALT and the nodes (last ALT, every body tail) that must lead past it.
  std::pair<int, std::vector<int>> LayChoice(const SAlt& alt) {
    // For a top-level "a|b" the nodes are ALT at 1, "a" at 4, ALT at 9, "b" at 12 and END at 17.
    // The first ALT links to the second (distance 8); the returned nodes 4, 12 and 9 are left for
    // the caller to link to 17.
    int nPrevAlt = -1, nFirst = -1;
    std::vector<int> open;
    for (const auto& seq : alt.alternatives) {
      const int nAlt = Node(OP_ALT);
      if (nPrevAlt >= 0) Link(nPrevAlt, nAlt); else nFirst = nAlt;
      nPrevAlt = nAlt;
      open.push_back(LaySeq(seq));
    }
    open.push_back(nPrevAlt);
    return {nFirst, open};
  }

  int LaySeq(const std::vector<SRep>& seq) {  // returns the tail
    // An empty alternative still needs a node, or there would be no tail to link onwards.
    if (seq.empty()) return Node(OP_EMPTY);
    int nTail = -1;
    for (const SRep& rep : seq) {
      const auto item = LayRep(rep);
      if (nTail >= 0) Link(nTail, item.first);
      nTail = item.second;
    }
    return nTail;
  }

  std::pair<int, int> LayRep(const SRep& rep) {
    if (rep.chQuant == 0) return LayAtom(rep.atom);
    if ((rep.chQuant == '*' || rep.chQuant == '+') && OneByte(rep.atom)) {
      // The repeated atom directly follows the repeat node as its operand and its link stays zero.
      // The chain goes on from the repeat node, which is therefore both first node and tail.
      const int nRepeat = Node(rep.chQuant == '*' ? OP_REPEAT0 : OP_REPEAT1);
      LayAtom(rep.atom);
      return {nRepeat, nRepeat};
    }
    if (rep.chQuant == '*') {
      // Laid as ALT, atom, LOOPBACK, ALT, EMPTY. The first ALT holds the atom, whose tail runs
      // into the LOOPBACK and back to that ALT for another turn; the second ALT holds the way out
      // through EMPTY.
      const int nA1 = Node(OP_ALT);
      const auto item = LayAtom(rep.atom);
      const int nLoop = Node(OP_LOOPBACK);
      const int nA2 = Node(OP_ALT);
      const int nEmpty = Node(OP_EMPTY);
      Link(item.second, nLoop);
      Link(nLoop, nA1);
      Link(nA1, nA2);
      Link(nA2, nEmpty);
      return {nA1, nEmpty};
    }
    if (rep.chQuant == '+') {
      // The atom comes before the choice, so it is matched once in any case. Then the first ALT
      // loops back to the atom and the second leaves through EMPTY.
      const auto item = LayAtom(rep.atom);
      const int nA1 = Node(OP_ALT);
      const int nLoop = Node(OP_LOOPBACK);
      const int nA2 = Node(OP_ALT);
      const int nEmpty = Node(OP_EMPTY);
      Link(item.second, nA1);
      Link(nLoop, item.first);
      Link(nA1, nA2);
      Link(nA2, nEmpty);
      return {item.first, nEmpty};
    }
    // The '?' form has no loop: the atom's tail skips the second ALT and goes straight to EMPTY.
    // One-byte atoms get no shorter form here, so "a?" takes 14 bytes: 3 + 5 + 3 + 3.
    const int nA1 = Node(OP_ALT);
    const auto item = LayAtom(rep.atom);
    const int nA2 = Node(OP_ALT);
    const int nEmpty = Node(OP_EMPTY);
    Link(item.second, nEmpty);
    Link(nA1, nA2);
    Link(nA2, nEmpty);
    return {nA1, nEmpty};
  }
};

// The hints keep these defaults when none applies; an offset of -1 stands for no required literal
// and is counted from the start of the program bytes.
struct SReference {
  int nError = 0;  // 0: compiled
  std::vector<unsigned char> bytes;
  char chFirst = 0;
  unsigned char bAnchored = 0;
  int nLiteralOffset = -1;
  int nLiteralLength = 0;
};

SReference ReferenceCompile(const std::string& strPattern) {
  SReference ref;
  SParser parser;
  parser.toks = Tokenize(reinterpret_cast<const unsigned char*>(strPattern.c_str()));
  auto pTop = parser.ParseAlt(false);
  if (!pTop) {
    ref.nError = parser.nError;
    return ref;
  }
  SLayout layout;
  const auto ends = layout.LayChoice(*pTop);
  const int nEnd = layout.Node(OP_END);
  for (int nTail : ends.second) layout.Link(nTail, nEnd);
  // The size is looked at only after the whole pattern has parsed, so a syntax error wins over a
  // program that is too big.
  if (layout.bytes.size() > static_cast<size_t>(REG_MAX_PROGRAM_SIZE)) {
    ref.nError = 11;
    return ref;
  }
  ref.bytes = layout.bytes;

  // Hints, from the tree: only with a single top-level alternative.
  if (pTop->alternatives.size() != 1 || pTop->alternatives[0].empty()) return ref;
  const std::vector<SRep>& seq = pTop->alternatives[0];
  // A quantified first element gives no first byte: "a*b" has none, while "ab*" starts with the
  // separate literal "a" and has 'a'.
  if (seq[0].chQuant == 0 && seq[0].atom.eKind == SAtom::Literal) ref.chFirst = static_cast<char>(seq[0].atom.bytes[0]);
  if (seq[0].chQuant == 0 && seq[0].atom.eKind == SAtom::LineStart) ref.bAnchored = 1;
  if (!StartsLoop(seq[0])) return ref;
  // The unquantified literal elements are the literals on the main chain;
  // find the longest (the last of equals) and its offset by laying out again
  // element by element.
  SLayout again;
  // Repeats the start of the real program, magic byte and ALT, so that the offsets agree; the
  // missing links between elements do not change any size. For "x*foo", x* takes the 8 bytes from
  // 4 on and the node of "foo" lies at 12.
  again.Node(OP_ALT);
  for (const SRep& rep : seq) {
    const int nAt = static_cast<int>(again.bytes.size());
    again.LayRep(rep);
    // Literals inside groups or under a quantifier do not count, as a match can do without them or
    // they are off the main chain. With >= the later of two equally long ones wins: "a*bc.de"
    // gives "de".
    if (rep.chQuant == 0 && rep.atom.eKind == SAtom::Literal &&
        static_cast<int>(rep.atom.bytes.size()) >= ref.nLiteralLength) {
      ref.nLiteralLength = static_cast<int>(rep.atom.bytes.size());
      ref.nLiteralOffset = nAt + REG_NODE_HEADER;
    }
  }
  return ref;
}

// ---------------------------------------------------------------------------
// Comparison.

void ExpectSameAsReference(const std::string& strPattern) {
  // The copy has exactly the pattern's size and is freed before anything is compared, so a record
  // that still pointed into the pattern would show up under a memory checker.
  std::unique_ptr<char[]> pCopy(new char[strPattern.size() + 1]);
  std::memcpy(pCopy.get(), strPattern.c_str(), strPattern.size() + 1);
  CRegProgram program;
  const bool bOk = program.regcomp(pCopy.get());
  pCopy.reset();

  const SReference ref = ReferenceCompile(strPattern);
  const std::string strShown =
      regquotebytes(reinterpret_cast<const unsigned char*>(strPattern.data()), strPattern.size());
  // A fatal failure returns from this function only, which is why the callers ask HasFatalFailure
  // after each pattern.
  ASSERT_EQ(bOk, ref.nError == 0) << strShown << ": " << program.m_strErrorText << " / reference code "
                                  << ref.nError;
  if (!bOk) {
    EXPECT_EQ(program.m_strErrorText, regerrortext(ref.nError)) << strShown;
    return;
  }
  const std::vector<unsigned char> actual(program.m_pProgram.get(),
                                          program.m_pProgram.get() + program.m_nProgramSize);
  // The bytes must be equal before the hints are compared, since the literal's offset means the
  // same on both sides only within equal programs.
  ASSERT_EQ(actual, ref.bytes) << strShown << "\ncompiled:\n"
                               << regdump(actual.data(), static_cast<int>(actual.size())) << "reference:\n"
                               << regdump(ref.bytes.data(), static_cast<int>(ref.bytes.size()));
  EXPECT_EQ(program.m_chFirstByte, ref.chFirst) << strShown;
  EXPECT_EQ(program.m_bAnchored, ref.bAnchored) << strShown;
  EXPECT_EQ(program.m_nRequiredLength, ref.nLiteralLength) << strShown;
  const long nOffset = program.m_pRequiredLiteral == nullptr
                           ? -1
                           : program.m_pRequiredLiteral - reinterpret_cast<const char*>(program.m_pProgram.get());
  EXPECT_EQ(nOffset, ref.nLiteralOffset) << strShown;
}

// The literal has 18 bytes, so the length 19 takes in its terminating NUL as well. A pattern with
// a NUL inside is read by both compilers only up to that byte.
const std::string kAlphabet = std::string("ab|()*+?.[]^$\\-<>\n", 19) + "\xff";

void ExpectAllPatternsSame(const std::string& strAlphabet, int nMaxLength) {
  // Goes through the patterns by length, each level made from the one before by appending every
  // byte of the alphabet. The last level is not extended.
  std::vector<std::string> level = {""};
  for (int nLength = 0; nLength <= nMaxLength; ++nLength) {
    std::vector<std::string> next;
    for (const std::string& strPattern : level) {
      ExpectSameAsReference(strPattern);
      if (::testing::Test::HasFatalFailure()) return;
      if (nLength < nMaxLength)
        for (char ch : strAlphabet) next.push_back(strPattern + ch);
    }
    level.swap(next);
  }
}

TEST(RegCompileReferenceTest, AllShortPatterns) {
  // 20 bytes up to length 3 make 8421 patterns; the 13 bytes below up to length 4 make 30941.
  ExpectAllPatternsSame(kAlphabet, 3);
  ExpectAllPatternsSame("a|()*+?[]^-\\\n", 4);  // backslash and newline last
}

TEST(RegCompileReferenceTest, RandomFlatPatterns) {
  // A fixed seed gives the same patterns on every run, so a failure can be repeated.
  std::mt19937 random(4242);
  const std::string strAlphabet = kAlphabet + "xyz\x80";
  for (int nRound = 0; nRound < 20000; ++nRound) {
    std::string strPattern;
    for (size_t n = random() % 24; n > 0; --n) strPattern += strAlphabet[random() % strAlphabet.size()];
    ExpectSameAsReference(strPattern);
    if (HasFatalFailure()) return;
  }
}

// Random patterns built from the grammar, so that most of them compile and
// nest groups, loops and choices several levels deep.
std::string RandomRegex(std::mt19937& random, int nDepth) {
  std::string strOut;
  const int nAlternatives = random() % 4 == 0 ? 1 + static_cast<int>(random() % 3) : 1;
  for (int a = 0; a < nAlternatives; ++a) {
    if (a > 0) strOut += '|';
    for (int nItems = static_cast<int>(random() % 5); nItems > 0; --nItems) {
      switch (random() % 10) {
        case 0:
          // At depth 4 this falls through to a set, which bounds the recursion to four nested
          // groups.
          if (nDepth < 4) {
            strOut += '(';
            strOut += RandomRegex(random, nDepth + 1);
            strOut += ')';
            break;
          }
          [[fallthrough]];
        case 1: strOut += random() % 2 ? "[^a-c]" : "[a-c]"; break;
        case 2: strOut += "."; break;
        case 3: strOut += random() % 2 ? "^" : "$"; break;
        case 4: strOut += random() % 2 ? "\\<" : "\\>"; break;
        case 5: strOut += "\\*"; break;
        default:
          for (size_t n = 1 + random() % 4; n > 0; --n) strOut += "abcxyz\n"[random() % 7];
      }
      // The quantifier lands on whatever came last: a whole group or set, but only the final
      // letter of a run. After '^' or "\\<" a '*' or '+' is an error, so some patterns are still
      // refused.
      if (random() % 3 == 0) strOut += "*+?"[random() % 3];
    }
  }
  return strOut;
}

TEST(RegCompileReferenceTest, RandomStructuredPatterns) {
  std::mt19937 random(777);
  int nCompiled = 0;
  for (int nRound = 0; nRound < 5000; ++nRound) {
    const std::string strPattern = RandomRegex(random, 0);
    CRegProgram probe;
    nCompiled += probe.regcomp(strPattern.c_str()) ? 1 : 0;
    ExpectSameAsReference(strPattern);
    if (HasFatalFailure()) return;
  }
  // Guards the test itself: if most patterns were refused, the comparison would cover little more
  // than error codes.
  EXPECT_GT(nCompiled, 2000);
}

}  // namespace
