// The pattern compiler: turns a NUL-terminated pattern into the node program
// of a CRegProgram and sets its search hints.
//
// Entry points: regcompinto, and CRegProgram::regcomp on top of it. The one
// parser of CRegCompiler runs once, writing into a buffer of
// REG_MAX_PROGRAM_SIZE bytes; a program that outgrows it is counted to the end
// of the parse and refused. regcomp then copies the program into a block of
// exactly its size (a list compiler copies it into its own block). Cost:
// O(pattern length + program size). Each pattern byte is read a bounded number
// of times (a literal run gives back at most its last byte), regwrapnode moves
// only the element just parsed, and reglink walks only chains of the construct
// being built; nesting depth is bounded by the 29-group limit, so the recursion
// is shallow.
#include "RegCompiler.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>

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

}  // namespace

// ---------------------------------------------------------------------------
// The parser.

unsigned char* CRegCompiler::regalternation(bool bParen, int& nFlags) {
  nFlags = FLAG_NONEMPTY;
  unsigned char* pHead = nullptr;
  int nGroup = 0;
  if (bParen) {
    if (m_nNextGroup > REG_MAX_GROUPS) {
      regerrmessage(REG_ERR_TOO_MANY_GROUPS);
      return nullptr;
    }
    nGroup = m_nNextGroup++;
    pHead = regnewnode(static_cast<unsigned char>(OP_GROUPOPEN + nGroup));
  }

  // The last items of the first alternatives, so that their tails are found
  // from there instead of by a walk along each alternative; an alternative
  // beyond these is walked.
  constexpr int nKeptLasts = 8;
  unsigned char* pLasts[nKeptLasts];
  int nBranches = 0;
  unsigned char* pLast = nullptr;
  int nBranchFlags = 0;
  unsigned char* pBranch = regsequence(nBranchFlags, pLast);
  if (pBranch == nullptr) return nullptr;
  pLasts[nBranches++] = pLast;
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
    pBranch = regsequence(nBranchFlags, pLast);
    if (pBranch == nullptr) return nullptr;
    if (nBranches < nKeptLasts) pLasts[nBranches] = pLast;
    ++nBranches;
    reglink(pHead, pBranch);  // appends to the chain of OP_ALT nodes
    merge(nBranchFlags);
  }

  unsigned char* pEnder =
      regnewnode(static_cast<unsigned char>(bParen ? OP_GROUPCLOSE + nGroup : OP_END + 0));
  reglink(pHead, pEnder);
  // Every alternative's tail leads to the node after the choice. The chain
  // from pHead holds the group's opening node, if any, then the alternatives'
  // OP_ALT nodes in order.
  int nBranch = 0;
  for (unsigned char* pNode = pHead; pNode != nullptr; pNode = regfollow(pNode)) {
    if (regopcode(pNode) != OP_ALT) continue;
    if (nBranch < nKeptLasts)
      reglink(pLasts[nBranch], pEnder);
    else
      reglinkbranch(pNode, pEnder);
    ++nBranch;
  }

  if (bParen) {
    const unsigned char chClose = *m_pParse;
    if (chClose != ')') {  // the pattern ended inside the group
      regerrmessage(REG_ERR_UNTERMINATED_GROUP);
      return nullptr;
    }
    ++m_pParse;
  } else if (*m_pParse == ')') {
    regerrmessage(REG_ERR_UNMATCHED_GROUP);
    return nullptr;
  }
  return pHead;
}

unsigned char* CRegCompiler::regsequence(int& nFlags, unsigned char*& pLast) {
  nFlags = 0;
  unsigned char* pHead = regnewnode(OP_ALT);
  unsigned char* pPrevious = nullptr;
  bool bAnyItem = false;
  for (unsigned char ch = *m_pParse; ch != 0 && ch != '|' && ch != ')'; ch = *m_pParse) {
    int nItemFlags = 0;
    unsigned char* pItem = ch == '[' ? reglettersetitem(nItemFlags) : nullptr;
    if (pItem == nullptr) pItem = regrepetition(nItemFlags);
    if (pItem == nullptr) return nullptr;
    nFlags |= nItemFlags & FLAG_NONEMPTY;
    if (!bAnyItem)
      nFlags |= nItemFlags & FLAG_STARTSLOOP;
    else
      reglink(pPrevious, pItem);
    pPrevious = pItem;
    bAnyItem = true;
  }
  pLast = bAnyItem ? pPrevious : regnewnode(OP_EMPTY);
  return pHead;  // its link stays 0 for regalternation to fill in
}

// The item the case rewrite makes of a letter: "[Aa]", a set of two plain
// members with no quantifier after it. Makes the node regrepetition would
// make and returns it; returns null, having read and written nothing, for
// any other item or when the node does not fit whole.
unsigned char* CRegCompiler::reglettersetitem(int& nFlags) {
  const unsigned char* const p = m_pParse;  // at the '['
  const unsigned char chFirst = p[1];
  if (chFirst == 0 || chFirst == '^' || chFirst == ']' || chFirst == '-') return nullptr;
  const unsigned char chSecond = p[2];  // chFirst is not NUL, so this is in bounds
  if (chSecond == 0 || chSecond == ']' || chSecond == '-' || p[3] != ']' || regisquantifier(p[4])) return nullptr;
  if (m_pEnd - m_pCursor < REG_NODE_HEADER + 3) return nullptr;
  unsigned char* const pNode = m_pCursor;
  pNode[0] = OP_INSET;
  pNode[1] = 0;
  pNode[2] = 0;
  pNode[3] = chFirst;
  pNode[4] = chSecond;
  pNode[5] = 0;
  m_pCursor += REG_NODE_HEADER + 3;
  m_nSize += REG_NODE_HEADER + 3;
  m_pParse += 4;
  nFlags = FLAG_NONEMPTY | FLAG_ONEBYTE;
  return pNode;
}

unsigned char* CRegCompiler::regrepetition(int& nFlags) {
  int nItemFlags = 0;
  unsigned char* pItem = regelement(nItemFlags);
  if (pItem == nullptr) return nullptr;

  const unsigned char chQuant = *m_pParse;
  if (!regisquantifier(chQuant)) {
    nFlags = nItemFlags;
    return pItem;
  }
  if (chQuant != '?' && (nItemFlags & FLAG_NONEMPTY) == 0) {
    regerrmessage(REG_ERR_EMPTY_REPEAT);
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
    regerrmessage(REG_ERR_NESTED_REPEAT);
    return nullptr;
  }
  return pItem;  // after regwrapnode it designates the inserted node
}

unsigned char* CRegCompiler::regelement(int& nFlags) {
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
      regerrmessage(REG_ERR_REPEAT_FOLLOWS_NOTHING);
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
unsigned char* CRegCompiler::regbracket(int& nFlags) {
  unsigned char* pNode = nullptr;
  if (*m_pParse == '^') {
    pNode = regnewnode(OP_NOTINSET);
    ++m_pParse;
  } else {
    pNode = regnewnode(OP_INSET);
  }
  // A ']' or '-' right after "[" or "[^" is a member.
  if (*m_pParse == ']' || *m_pParse == '-') {
    regemit(*m_pParse++);
  } else {
    // A set of plain members (no range, no ']' or '-' among them) up to its
    // ']' is copied at once: the loop below would emit the same bytes one by
    // one.
    size_t nMembers = 0;
    for (unsigned char ch = m_pParse[0]; ch != 0 && ch != ']' && ch != '-'; ch = m_pParse[++nMembers]) {
    }
    if (m_pParse[nMembers] == ']' && m_pEnd - m_pCursor > static_cast<std::ptrdiff_t>(nMembers)) {
      // Mostly two members: copied inline rather than by a library call.
      unsigned char* const pOut = m_pCursor;
      for (size_t i = 0; i < nMembers; ++i) pOut[i] = m_pParse[i];
      pOut[nMembers] = 0;
      m_pCursor += nMembers + 1;
      m_nSize += static_cast<int>(nMembers + 1);
      m_pParse += nMembers + 1;
      nFlags = FLAG_NONEMPTY | FLAG_ONEBYTE;
      return pNode;
    }
  }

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
      regerrmessage(REG_ERR_BAD_RANGE);
      return nullptr;
    }
    for (int nByte = chStart + 1; nByte <= chEnd; ++nByte) regemit(static_cast<unsigned char>(nByte));
    ++m_pParse;  // over the range end
  }
  regemit(0);
  if (!bClosed) {
    regerrmessage(REG_ERR_UNMATCHED_BRACKET);
    return nullptr;
  }
  nFlags = FLAG_NONEMPTY | FLAG_ONEBYTE;
  return pNode;
}

// An escape; the '\' has been read.
unsigned char* CRegCompiler::regescape(int& nFlags) {
  const unsigned char chEscaped = *m_pParse;
  if (chEscaped == 0) {
    regerrmessage(REG_ERR_TRAILING_BACKSLASH);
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
unsigned char* CRegCompiler::regliteralrun(int& nFlags) {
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
// The writer. Invariant: bytes are written only while the program fits; the
// first operation that does not fit closes the room (m_pEnd = m_pCursor), and
// from then on every operation only counts and no link is stored. The parse
// takes the same decisions either way: they depend on the pattern alone, and
// the one chain walk that reads links (regalternation's) reads only nodes
// written whole, whose links lead to nodes written whole or are 0.

CRegCompiler::CRegCompiler(unsigned char* pBuffer, int nRoom, const char* pszPattern)
    : m_pCursor(pBuffer + 1),
      m_pEnd(pBuffer + nRoom),
      m_bCounting(false),
      m_pParse(reinterpret_cast<const unsigned char*>(pszPattern)) {
  assert(nRoom >= 1);
  pBuffer[0] = REG_MAGIC;
}

CRegCompiler::CRegCompiler(const char* pszPattern)
    : m_pCursor(nullptr),
      m_pEnd(nullptr),
      m_bCounting(true),
      m_pParse(reinterpret_cast<const unsigned char*>(pszPattern)) {}

void CRegCompiler::regcount(int nBytes) {
  m_bCounting = true;
  m_pEnd = m_pCursor;
  // Saturate well above the largest program: the parse goes on to find syntax
  // errors, and the size is refused anyway.
  constexpr int nCeiling = 1 << 30;
  if (m_nSize < nCeiling) m_nSize += nBytes;
}

void CRegCompiler::regemit(unsigned char chByte) {
  if (m_pCursor == m_pEnd) {
    regcount(1);
    return;
  }
  *m_pCursor++ = chByte;
  ++m_nSize;
}

unsigned char* CRegCompiler::regnewnode(unsigned char chOpcode) {
  if (m_pEnd - m_pCursor < REG_NODE_HEADER) {
    regcount(REG_NODE_HEADER);
    return m_chPlaceholderNode;
  }
  unsigned char* pNode = m_pCursor;
  pNode[0] = chOpcode;
  pNode[1] = 0;
  pNode[2] = 0;
  m_pCursor += REG_NODE_HEADER;
  m_nSize += REG_NODE_HEADER;
  return pNode;
}

void CRegCompiler::regwrapnode(unsigned char chOpcode, unsigned char* pNode) {
  if (m_pEnd - m_pCursor < REG_NODE_HEADER) {
    regcount(REG_NODE_HEADER);
    return;
  }
  // Links are relative and the moved operand has no link leading out of it
  // yet, so moving it keeps it intact.
  std::memmove(pNode + REG_NODE_HEADER, pNode, static_cast<size_t>(m_pCursor - pNode));
  pNode[0] = chOpcode;
  pNode[1] = 0;
  pNode[2] = 0;
  m_pCursor += REG_NODE_HEADER;
  m_nSize += REG_NODE_HEADER;
}

void CRegCompiler::reglink(unsigned char* pNode, unsigned char* pTarget) {
  if (m_bCounting) return;
  unsigned char* pLast = pNode;
  for (unsigned char* pNext = regfollow(pLast); pNext != nullptr; pNext = regfollow(pLast)) pLast = pNext;
  const std::ptrdiff_t nDistance = regopcode(pLast) == OP_LOOPBACK ? pLast - pTarget : pTarget - pLast;
  regstorelink(pLast, static_cast<int>(nDistance));
}

void CRegCompiler::reglinkbranch(unsigned char* pNode, unsigned char* pTarget) {
  if (m_bCounting) return;
  if (regopcode(pNode) == OP_ALT) reglink(regoperand(pNode), pTarget);
}

// ---------------------------------------------------------------------------
// regcomp and the search hints.

namespace {

// The start node of the program's one alternative, or null when the program
// holds several.
const unsigned char* regsinglestart(const unsigned char* pProgram) {
  const unsigned char* pFirst = pProgram + 1;  // always an OP_ALT
  const unsigned char* pAfter = CRegProgramAccessor::regfollow(pFirst);
  if (pAfter == nullptr || CRegProgramAccessor::regopcode(pAfter) != OP_END) return nullptr;
  return CRegProgramAccessor::regoperand(pFirst);
}

// Sets the hints from a complete program and the parse's flags. Only sets a
// hint whose condition holds; never clears one.
void regsethints(CRegProgram& program, int nFlags) {
  const unsigned char* pStart = regsinglestart(program.m_pProgram.get());
  if (pStart == nullptr) return;  // several alternatives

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

bool regisanchored(const unsigned char* pProgram) {
  const unsigned char* pStart = regsinglestart(pProgram);
  return pStart != nullptr && CRegProgramAccessor::regopcode(pStart) == OP_LINESTART;
}

int regcompinto(const char* pszPattern, unsigned char* pBuffer, CRegErrorHandler& errors, int& nFlags) {
  nFlags = 0;
  CRegCompiler compiler(pBuffer, REG_MAX_PROGRAM_SIZE, pszPattern);
  if (compiler.regalternation(false, nFlags) == nullptr) {
    compiler.reghandon(errors);
    return 0;
  }
  if (!compiler.regfits()) {
    errors.regerrmessage(REG_ERR_TOO_BIG);
    return 0;
  }
  assert(compiler.m_pCursor == pBuffer + compiler.m_nSize);
  return compiler.m_nSize;
}

bool CRegProgram::regcomp(const char* pszPattern) {
  if (pszPattern == nullptr) {
    regerrmessage(REG_ERR_NULL_PATTERN);
    return false;
  }

  // The program is laid out here first, then copied into a block of its own
  // size: one parse, and the record owns no more than its program.
  unsigned char scratch[REG_MAX_PROGRAM_SIZE];
  int nFlags = 0;
  const int nSize = regcompinto(pszPattern, scratch, *this, nFlags);
  if (nSize == 0) return false;

  // May throw std::bad_alloc; nothing is owned yet that could leak.
  std::unique_ptr<unsigned char[]> pProgram = std::make_unique_for_overwrite<unsigned char[]>(static_cast<size_t>(nSize));
  std::memcpy(pProgram.get(), scratch, static_cast<size_t>(nSize));
  m_pProgram = std::move(pProgram);
  m_nProgramSize = nSize;
  regsethints(*this, nFlags);
  return true;
}
