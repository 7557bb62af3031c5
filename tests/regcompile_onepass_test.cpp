// Differential test of the one-pass compiler. The oracle is the compiler in
// its earlier form: one parser run twice through virtual node operations, a
// counting pass that sizes the program and a writing pass that lays it into a
// buffer of exactly that size. Both must agree on success, the error text,
// every program byte, the size and every hint: on random patterns, on
// patterns whose program outgrows REG_MAX_PROGRAM_SIZE at every point of
// their tail (the one-pass compiler then only counts), on choices of many
// alternatives, and through the list compiler, which keeps its buffers from
// entry to entry. The case rewrite is checked against a byte-by-byte model
// on all short patterns over the bytes that steer it.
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

namespace {

// ---------------------------------------------------------------------------
// The oracle: the two-pass compiler.

// The parser. Every parser operation returns the position of the first node of
// the construct it parsed, or null after raising an error on this object's
// error text; a caller that receives null returns null at once. Positions are
// real program positions in the writing pass and the placeholder node in the
// counting pass.
class COldParser : public CRegProgramAccessor {
 public:
  // Alternatives separated by '|'; with bParen a group whose '(' has been read.
  unsigned char* regalternation(bool bParen, int& nFlags);
  // One alternative: a concatenation of repetitions.
  unsigned char* regsequence(int& nFlags);
  // One element and an optional '*', '+' or '?'.
  unsigned char* regrepetition(int& nFlags);
  // One element.
  unsigned char* regelement(int& nFlags);

  // Appends one operand byte.
  virtual void regemit(unsigned char chByte) = 0;
  // Appends a node with link 0 and returns its position.
  virtual unsigned char* regnewnode(unsigned char chOpcode) = 0;
  // Inserts a node in front of the operand that runs from pNode to the end of
  // what is written; afterwards pNode designates the inserted node.
  virtual void regwrapnode(unsigned char chOpcode, unsigned char* pNode) = 0;
  // Makes the tail of the chain that starts at pNode lead to pTarget.
  virtual void reglink(unsigned char* pNode, unsigned char* pTarget) = 0;
  // reglink applied to the alternative of pNode when pNode is an OP_ALT.
  virtual void reglinkbranch(unsigned char* pNode, unsigned char* pTarget) = 0;

 protected:
  explicit COldParser(const char* pszPattern)
      : m_pParse(reinterpret_cast<const unsigned char*>(pszPattern)) {}
  // Both concrete passes are locals of one regcomp call: never deleted through
  // a base pointer, hence no virtual destructor.
  ~COldParser() = default;
  COldParser(const COldParser&) = delete;
  COldParser& operator=(const COldParser&) = delete;

 private:
  unsigned char* regbracket(int& nFlags);
  unsigned char* regescape(int& nFlags);
  unsigned char* regliteralrun(int& nFlags);

  // Next unread pattern byte. Invariant: it never moves past the pattern's
  // terminating NUL; every step over a byte first checks that it is not NUL.
  const unsigned char* m_pParse;
  int m_nNextGroup = 1;  // number the next '(' receives
};

// The counting pass: adds up the bytes of the program, writes nothing.
class COldCounter final : public COldParser {
 public:
  explicit COldCounter(const char* pszPattern) : COldParser(pszPattern) {}

  void regemit(unsigned char chByte) override;
  unsigned char* regnewnode(unsigned char chOpcode) override;
  void regwrapnode(unsigned char chOpcode, unsigned char* pNode) override;
  void reglink(unsigned char* pNode, unsigned char* pTarget) override;
  void reglinkbranch(unsigned char* pNode, unsigned char* pTarget) override;

  // Program bytes counted so far, REG_MAGIC included. Saturates far above
  // REG_MAX_PROGRAM_SIZE, so it cannot overflow on any pattern.
  int m_nSize = 1;
  // What every regnewnode of this pass returns: an OP_EMPTY with link 0, so
  // every chain walk stops on it at once. Never written.
  unsigned char m_chPlaceholderNode[REG_NODE_HEADER] = {OP_EMPTY, 0, 0};

 private:
  void regcount(int nBytes);
};

// The writing pass: lays the program into a buffer sized by the counting pass.
class COldWriter final : public COldParser {
 public:
  // Stores REG_MAGIC at pBuffer[0]; writing goes on at pBuffer[1].
  COldWriter(unsigned char* pBuffer, const char* pszPattern);

  void regemit(unsigned char chByte) override;
  unsigned char* regnewnode(unsigned char chOpcode) override;
  void regwrapnode(unsigned char chOpcode, unsigned char* pNode) override;
  void reglink(unsigned char* pNode, unsigned char* pTarget) override;
  void reglinkbranch(unsigned char* pNode, unsigned char* pTarget) override;

  unsigned char* m_pCursor;  // next free byte of the buffer
};


bool regisquantifier(unsigned char ch) { return ch == '*' || ch == '+' || ch == '?'; }

// Bytes after which a literal run ends (the byte itself is not taken).
bool regendsrun(unsigned char ch) {
  switch (ch) {
    case 0:
    case '\n':
    case '$':
    case '(':
    case ')':
    case '.':
    case '[':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Stores a link as a signed 16-bit little-endian value. Links are always
// positive distances below REG_MAX_PROGRAM_SIZE.
void regstorelink(unsigned char* pNode, int nLink) {
  assert(nLink > 0 && nLink < REG_MAX_PROGRAM_SIZE);
  pNode[1] = static_cast<unsigned char>(nLink & 0xFF);
  pNode[2] = static_cast<unsigned char>((nLink >> 8) & 0xFF);
}

// ---------------------------------------------------------------------------
// The parser (shared by both passes).

unsigned char* COldParser::regalternation(bool bParen, int& nFlags) {
  nFlags = FLAG_NONEMPTY;
  unsigned char* pHead = nullptr;
  int nGroup = 0;
  if (bParen) {
    if (m_nNextGroup > REG_MAX_GROUPS) {
      regerrmessage(12);
      return nullptr;
    }
    nGroup = m_nNextGroup++;
    pHead = regnewnode(static_cast<unsigned char>(OP_GROUPOPEN + nGroup));
  }

  int nBranchFlags = 0;
  unsigned char* pBranch = regsequence(nBranchFlags);
  if (pBranch == nullptr) return nullptr;
  if (bParen)
    reglink(pHead, pBranch);
  else
    pHead = pBranch;
  // A choice can match the empty string when any alternative can; it begins
  // with a loop when any alternative does.
  auto merge = [&nFlags](int nBranch) {
    if ((nBranch & FLAG_NONEMPTY) == 0) nFlags &= ~FLAG_NONEMPTY;
    nFlags |= nBranch & FLAG_STARTSLOOP;
  };
  merge(nBranchFlags);

  while (*m_pParse == '|') {
    ++m_pParse;
    pBranch = regsequence(nBranchFlags);
    if (pBranch == nullptr) return nullptr;
    reglink(pHead, pBranch);  // appends to the chain of OP_ALT nodes
    merge(nBranchFlags);
  }

  unsigned char* pEnder =
      regnewnode(static_cast<unsigned char>(bParen ? OP_GROUPCLOSE + nGroup : OP_END + 0));
  reglink(pHead, pEnder);
  // Every alternative's tail leads to the node after the choice.
  for (unsigned char* pNode = pHead; pNode != nullptr; pNode = regfollow(pNode))
    reglinkbranch(pNode, pEnder);

  if (bParen) {
    const unsigned char chClose = *m_pParse;
    if (chClose != ')') {  // the pattern ended inside the group
      regerrmessage(13);
      return nullptr;
    }
    ++m_pParse;
  } else if (*m_pParse == ')') {
    regerrmessage(14);
    return nullptr;
  }
  return pHead;
}

unsigned char* COldParser::regsequence(int& nFlags) {
  nFlags = 0;
  unsigned char* pHead = regnewnode(OP_ALT);
  unsigned char* pPrevious = nullptr;
  bool bAnyItem = false;
  for (unsigned char ch = *m_pParse; ch != 0 && ch != '|' && ch != ')'; ch = *m_pParse) {
    int nItemFlags = 0;
    unsigned char* pItem = regrepetition(nItemFlags);
    if (pItem == nullptr) return nullptr;
    nFlags |= nItemFlags & FLAG_NONEMPTY;
    if (!bAnyItem)
      nFlags |= nItemFlags & FLAG_STARTSLOOP;
    else
      reglink(pPrevious, pItem);
    pPrevious = pItem;
    bAnyItem = true;
  }
  if (!bAnyItem) regnewnode(OP_EMPTY);
  return pHead;  // its link stays 0 for regalternation to fill in
}

unsigned char* COldParser::regrepetition(int& nFlags) {
  int nItemFlags = 0;
  unsigned char* pItem = regelement(nItemFlags);
  if (pItem == nullptr) return nullptr;

  const unsigned char chQuant = *m_pParse;
  if (!regisquantifier(chQuant)) {
    nFlags = nItemFlags;
    return pItem;
  }
  if (chQuant != '?' && (nItemFlags & FLAG_NONEMPTY) == 0) {
    regerrmessage(16);
    return nullptr;
  }

  // The order of the operations below produces the exact node shapes.
  if (chQuant == '*') {
    nFlags = FLAG_STARTSLOOP;
    if (nItemFlags & FLAG_ONEBYTE) {
      regwrapnode(OP_REPEAT0, pItem);
    } else {
      // A1 item LOOPBACK A2 EMPTY: A1 tries the item and loops back to itself,
      // A2 leaves through the EMPTY.
      regwrapnode(OP_ALT, pItem);
      unsigned char* pLoop = regnewnode(OP_LOOPBACK);
      reglinkbranch(pItem, pLoop);
      reglinkbranch(pItem, pItem);
      unsigned char* pAlt2 = regnewnode(OP_ALT);
      reglink(pItem, pAlt2);
      unsigned char* pEmpty = regnewnode(OP_EMPTY);
      reglink(pItem, pEmpty);
    }
  } else if (chQuant == '+') {
    nFlags = FLAG_NONEMPTY | FLAG_STARTSLOOP;
    if (nItemFlags & FLAG_ONEBYTE) {
      regwrapnode(OP_REPEAT1, pItem);
    } else {
      // item A1 LOOPBACK A2 EMPTY: after the item, A1 loops back to the item's
      // first node, A2 leaves through the EMPTY.
      unsigned char* pAlt1 = regnewnode(OP_ALT);
      reglink(pItem, pAlt1);
      unsigned char* pLoop = regnewnode(OP_LOOPBACK);
      reglink(pLoop, pItem);
      unsigned char* pAlt2 = regnewnode(OP_ALT);
      reglink(pAlt1, pAlt2);
      unsigned char* pEmpty = regnewnode(OP_EMPTY);
      reglink(pItem, pEmpty);
    }
  } else {
    // A1 item A2 EMPTY: the item's tail and A2 both lead to the EMPTY.
    nFlags = 0;
    regwrapnode(OP_ALT, pItem);
    unsigned char* pAlt2 = regnewnode(OP_ALT);
    reglink(pItem, pAlt2);
    unsigned char* pEmpty = regnewnode(OP_EMPTY);
    reglink(pItem, pEmpty);
    reglinkbranch(pItem, pEmpty);
  }

  ++m_pParse;  // over the quantifier
  if (regisquantifier(*m_pParse)) {
    regerrmessage(17);
    return nullptr;
  }
  return pItem;  // after regwrapnode it designates the inserted node
}

unsigned char* COldParser::regelement(int& nFlags) {
  nFlags = 0;
  // regsequence never calls here at a NUL, '|' or ')'.
  const unsigned char ch = *m_pParse++;
  switch (ch) {
    case '^':
      return regnewnode(OP_LINESTART);
    case '$':
      return regnewnode(OP_LINEEND);
    case '(': {
      int nGroupFlags = 0;
      unsigned char* pGroup = regalternation(true, nGroupFlags);
      if (pGroup == nullptr) return nullptr;
      nFlags |= nGroupFlags & (FLAG_NONEMPTY | FLAG_STARTSLOOP);
      return pGroup;
    }
    case '*':
    case '+':
    case '?':
      regerrmessage(21);
      return nullptr;
    case '.':
      nFlags = FLAG_NONEMPTY | FLAG_ONEBYTE;
      return regnewnode(OP_ANYCHAR);
    case '[':
      return regbracket(nFlags);
    case '\\':
      return regescape(nFlags);
    default:
      --m_pParse;  // the run starts with this byte
      return regliteralrun(nFlags);
  }
}

// A bracket expression; the '[' has been read.
unsigned char* COldParser::regbracket(int& nFlags) {
  unsigned char* pNode = nullptr;
  if (*m_pParse == '^') {
    pNode = regnewnode(OP_NOTINSET);
    ++m_pParse;
  } else {
    pNode = regnewnode(OP_INSET);
  }
  // A ']' or '-' right after "[" or "[^" is a member.
  if (*m_pParse == ']' || *m_pParse == '-') regemit(*m_pParse++);

  bool bClosed = false;
  for (;;) {
    const unsigned char chByte = *m_pParse;
    if (chByte == 0) break;
    ++m_pParse;
    if (chByte == ']') {
      bClosed = true;
      break;
    }
    if (chByte != '-') {
      regemit(chByte);
      continue;
    }
    const unsigned char chEnd = *m_pParse;
    if (chEnd == ']' || chEnd == 0) {  // a '-' before the closing ']' is a member
      regemit('-');
      continue;
    }
    // The range start is the byte before this '-': a member, the end of an
    // earlier range (so ranges chain) or the leading ']' / '-'. It always lies
    // inside the brackets, since a '-' first in the set was taken above.
    // Bounds compare as unsigned bytes everywhere, so a range whose bounds
    // lie on both sides of 0x80 is filled in unsigned byte order (0x7E-0x81
    // adds 0x7F, 0x80, 0x81).
    const unsigned char chStart = m_pParse[-2];
    if (chStart > chEnd) {
      regerrmessage(18);
      return nullptr;
    }
    for (int nByte = chStart + 1; nByte <= chEnd; ++nByte) regemit(static_cast<unsigned char>(nByte));
    ++m_pParse;  // over the range end
  }
  regemit(0);
  if (!bClosed) {
    regerrmessage(19);
    return nullptr;
  }
  nFlags = FLAG_NONEMPTY | FLAG_ONEBYTE;
  return pNode;
}

// An escape; the '\' has been read.
unsigned char* COldParser::regescape(int& nFlags) {
  const unsigned char chEscaped = *m_pParse;
  if (chEscaped == 0) {
    regerrmessage(22);
    return nullptr;
  }
  if (chEscaped == '<') {
    ++m_pParse;
    return regnewnode(OP_WORDSTART);
  }
  if (chEscaped == '>') {
    ++m_pParse;
    return regnewnode(OP_WORDEND);
  }
  return regliteralrun(nFlags);  // the escaped byte starts a run as a plain byte
}

// A literal run starting at the parse position (its first byte is not NUL).
// The run takes escaped bytes into its string, stops before every special
// byte and gives its last byte back when a quantifier follows.
unsigned char* COldParser::regliteralrun(int& nFlags) {
  unsigned char* pNode = regnewnode(OP_LITERAL);
  // Where the last byte taken began (its backslash, if escaped); null while
  // the run holds one byte.
  const unsigned char* pGiveBack = nullptr;
  for (;;) {
    const unsigned char chByte = *m_pParse++;  // never NUL: checked before taking it
    const unsigned char chNext = *m_pParse;
    if (regendsrun(chNext)) {
      regemit(chByte);
      break;
    }
    if (regisquantifier(chNext)) {
      if (pGiveBack == nullptr)
        regemit(chByte);
      else
        m_pParse = pGiveBack;  // chByte is read again, with its quantifier
      break;
    }
    regemit(chByte);
    if (chNext == '\\') {
      const unsigned char chAfter = m_pParse[1];  // chNext is not NUL, so this is in bounds
      if (chAfter == 0 || chAfter == '<' || chAfter == '>') break;  // left for the next element
      pGiveBack = m_pParse;
      ++m_pParse;  // the escaped byte is the next one taken
      continue;
    }
    pGiveBack = m_pParse;
  }
  regemit(0);
  nFlags = FLAG_NONEMPTY | (pGiveBack == nullptr ? FLAG_ONEBYTE : 0);
  return pNode;
}

// ---------------------------------------------------------------------------
// The counting pass.

void COldCounter::regcount(int nBytes) {
  // Saturate well above the largest program: the parse goes on to find syntax
  // errors, and the size is refused anyway.
  constexpr int nCeiling = 1 << 30;
  if (m_nSize < nCeiling) m_nSize += nBytes;
}

void COldCounter::regemit(unsigned char /*chByte*/) { regcount(1); }

unsigned char* COldCounter::regnewnode(unsigned char /*chOpcode*/) {
  regcount(REG_NODE_HEADER);
  return m_chPlaceholderNode;
}

void COldCounter::regwrapnode(unsigned char /*chOpcode*/, unsigned char* /*pNode*/) {
  regcount(REG_NODE_HEADER);
}

void COldCounter::reglink(unsigned char* /*pNode*/, unsigned char* /*pTarget*/) {}

void COldCounter::reglinkbranch(unsigned char* /*pNode*/, unsigned char* /*pTarget*/) {}

// ---------------------------------------------------------------------------
// The writing pass. Invariant: the buffer holds exactly the size the counting
// pass found, and both passes take the same decisions, so the cursor never
// passes its end.

COldWriter::COldWriter(unsigned char* pBuffer, const char* pszPattern)
    : COldParser(pszPattern), m_pCursor(pBuffer + 1) {
  pBuffer[0] = REG_MAGIC;
}

void COldWriter::regemit(unsigned char chByte) { *m_pCursor++ = chByte; }

unsigned char* COldWriter::regnewnode(unsigned char chOpcode) {
  unsigned char* pNode = m_pCursor;
  pNode[0] = chOpcode;
  pNode[1] = 0;
  pNode[2] = 0;
  m_pCursor += REG_NODE_HEADER;
  return pNode;
}

void COldWriter::regwrapnode(unsigned char chOpcode, unsigned char* pNode) {
  // Links are relative and the moved operand has no link leading out of it
  // yet, so moving it keeps it intact.
  std::memmove(pNode + REG_NODE_HEADER, pNode, static_cast<size_t>(m_pCursor - pNode));
  pNode[0] = chOpcode;
  pNode[1] = 0;
  pNode[2] = 0;
  m_pCursor += REG_NODE_HEADER;
}

void COldWriter::reglink(unsigned char* pNode, unsigned char* pTarget) {
  unsigned char* pLast = pNode;
  for (unsigned char* pNext = regfollow(pLast); pNext != nullptr; pNext = regfollow(pLast)) pLast = pNext;
  const std::ptrdiff_t nDistance = regopcode(pLast) == OP_LOOPBACK ? pLast - pTarget : pTarget - pLast;
  regstorelink(pLast, static_cast<int>(nDistance));
}

void COldWriter::reglinkbranch(unsigned char* pNode, unsigned char* pTarget) {
  if (regopcode(pNode) == OP_ALT) reglink(regoperand(pNode), pTarget);
}

// Sets the hints from a complete program and the writing pass's flags. Only
// sets a hint whose condition holds; never clears one.
void regsethints(CRegProgram& program, int nFlags) {
  const unsigned char* pFirst = program.m_pProgram.get() + 1;  // always an OP_ALT
  const unsigned char* pAfter = CRegProgramAccessor::regfollow(pFirst);
  if (pAfter == nullptr || CRegProgramAccessor::regopcode(pAfter) != OP_END) return;  // several alternatives

  const unsigned char* pStart = CRegProgramAccessor::regoperand(pFirst);
  if (CRegProgramAccessor::regopcode(pStart) == OP_LITERAL)
    program.m_chFirstByte = static_cast<char>(*CRegProgramAccessor::regoperand(pStart));
  else if (CRegProgramAccessor::regopcode(pStart) == OP_LINESTART)
    program.m_bAnchored = 1;

  if ((nFlags & FLAG_STARTSLOOP) == 0) return;
  // The longest literal on the alternative's main chain; of equal ones the
  // last. Literals inside groups, choices and loops are off this chain.
  const unsigned char* pBest = nullptr;
  size_t nBest = 0;
  for (const unsigned char* pNode = pStart; pNode != nullptr; pNode = CRegProgramAccessor::regfollow(pNode)) {
    if (CRegProgramAccessor::regopcode(pNode) != OP_LITERAL) continue;
    const unsigned char* pString = CRegProgramAccessor::regoperand(pNode);
    const size_t nLength = std::strlen(reinterpret_cast<const char*>(pString));
    if (nLength >= nBest) {
      pBest = pString;
      nBest = nLength;
    }
  }
  if (pBest != nullptr) {
    program.m_pRequiredLiteral = reinterpret_cast<const char*>(pBest);
    program.m_nRequiredLength = static_cast<int>(nBest);
  }
}


// regcomp as the two passes did it: count, refuse what is too big, allocate
// exactly the size, write, set the hints.
bool OracleCompile(const char* pszPattern, CRegProgram& program) {
  int nFlags = 0;
  COldCounter counter(pszPattern);
  if (counter.regalternation(false, nFlags) == nullptr) {
    counter.reghandon(program);
    return false;
  }
  if (counter.m_nSize > REG_MAX_PROGRAM_SIZE) {
    program.regerrmessage(11);
    return false;
  }
  const int nSize = counter.m_nSize;
  std::unique_ptr<unsigned char[]> pProgram = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(nSize));
  COldWriter writer(pProgram.get(), pszPattern);
  if (writer.regalternation(false, nFlags) == nullptr) {
    ADD_FAILURE() << "the writing pass fails where counting passed: " << pszPattern;
    return false;
  }
  EXPECT_EQ(writer.m_pCursor, pProgram.get() + nSize) << pszPattern;
  program.m_pProgram = std::move(pProgram);
  program.m_nProgramSize = nSize;
  regsethints(program, nFlags);
  return true;
}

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
