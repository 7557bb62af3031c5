// The two-pass compiler kept as the one-pass compiler's oracle (see
// TwoPassCompiler.h). Entry point: OracleCompile. Cost: two parses of the
// pattern, O(length) each.
#include "TwoPassCompiler.h"

#include <gtest/gtest.h>

#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>

namespace testsupport {

namespace {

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

}  // namespace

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

}  // namespace testsupport
