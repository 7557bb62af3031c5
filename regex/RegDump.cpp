// Readable listings of node programs and search hints (see RegDump.h).
//
// Entry point: regdump. Walks the bytes in memory order, one node after the
// other, and never reads past the given size, so damaged programs list safely
// (an operand without its NUL or a header cut short ends the listing with a
// note). Cost O(program size).
#include "RegDump.h"

#include <cstdio>
#include <cstring>

// Reads exactly nLength bytes, so a NUL inside is printed as \x00 rather than ending the text, and
// length 0 gives a bare pair of quotes. The bytes 61 22 0A (hex) come out as "a\"\x0A".
std::string regquotebytes(const unsigned char* pBytes, size_t nLength) {
  std::string strOut = "\"";
  for (size_t i = 0; i < nLength; ++i) {
    // Kept unsigned: as a negative char, a byte from 0x80 up would be sign-extended by the varargs
    // call and print more than two hex digits.
    const unsigned char ch = pBytes[i];
    if (ch == '"' || ch == '\\') {
      strOut += '\\';
      strOut += static_cast<char>(ch);
    } else if (ch >= 0x20 && ch < 0x7F) {
      strOut += static_cast<char>(ch);
    } else {
      char szHex[8];
      std::snprintf(szHex, sizeof szHex, "\\x%02X", ch);
      strOut += szHex;
    }
  }
  strOut += '"';
  return strOut;
}

std::string regopcodename(unsigned char chOpcode) {
  switch (chOpcode) {
    case OP_END: return "END";
    case OP_LINESTART: return "LINESTART";
    case OP_LINEEND: return "LINEEND";
    case OP_ANYCHAR: return "ANYCHAR";
    case OP_INSET: return "INSET";
    case OP_NOTINSET: return "NOTINSET";
    case OP_ALT: return "ALT";
    case OP_LOOPBACK: return "LOOPBACK";
    case OP_LITERAL: return "LITERAL";
    case OP_EMPTY: return "EMPTY";
    case OP_REPEAT0: return "REPEAT0";
    case OP_REPEAT1: return "REPEAT1";
    case OP_WORDSTART: return "WORDSTART";
    case OP_WORDEND: return "WORDEND";
    default: break;
  }
  // A group's number is its opcode's distance from the base, 1 to 29. The base value itself is no
  // group and, unless the switch names it, falls through to the "?" form.
  if (chOpcode > OP_GROUPOPEN && chOpcode < OP_GROUPOPEN + 30)
    return "OPEN" + std::to_string(chOpcode - OP_GROUPOPEN);
  if (chOpcode > OP_GROUPCLOSE && chOpcode < OP_GROUPCLOSE + 30)
    return "CLOSE" + std::to_string(chOpcode - OP_GROUPCLOSE);
  char szName[8];
  std::snprintf(szName, sizeof szName, "?%02X", chOpcode);
  return szName;
}

namespace {

// Tells regdump which nodes carry a NUL-terminated string after the header. An opcode wrongly left
// out would have its operand bytes listed as nodes.
bool reghasoperandstring(unsigned char chOpcode) {
  return chOpcode == OP_LITERAL || chOpcode == OP_INSET || chOpcode == OP_NOTINSET;
}

// The format must take exactly one int; text beyond 31 characters is cut off.
void regappendf(std::string& strOut, const char* pszFormat, int nValue) {
  char szBuffer[32];
  std::snprintf(szBuffer, sizeof szBuffer, pszFormat, nValue);
  strOut += szBuffer;
}

}  // namespace

std::string regdump(const unsigned char* pProgram, int nSize) {
  std::string strOut;
  if (pProgram == nullptr || nSize <= 0) return "(empty)\n";
  // A wrong first byte is only noted; the nodes from offset 1 on are still listed.
  if (pProgram[0] == REG_MAGIC)
    strOut += "    0 MAGIC\n";
  else
    regappendf(strOut, "    0 BADMAGIC 0x%02X\n", pProgram[0]);

  int nOffset = 1;
  bool bRepeatItem = false;  // the node at nOffset is the item of a repeat
  while (nOffset < nSize) {
    // Must come before the opcode and link are read, since both lie in the header.
    if (nSize - nOffset < REG_NODE_HEADER) {
      regappendf(strOut, "%5d TRUNCATED\n", nOffset);
      break;
    }
    const unsigned char* pNode = pProgram + nOffset;
    const unsigned char chOpcode = CRegProgramAccessor::regopcode(pNode);
    const int nLink = CRegProgramAccessor::reglinkvalue(pNode);

    std::string strName = (bRepeatItem ? "  " : "") + regopcodename(chOpcode);
    std::string strLink;
    // The link is a distance from this node, counted backward for OP_LOOPBACK: at offset 10, a
    // link of 6 prints "<- 4". The target is printed but never followed, so a bad link cannot
    // derail the walk.
    if (nLink == 0)
      strLink = "-";
    else if (chOpcode == OP_LOOPBACK)
      strLink = "<- " + std::to_string(nOffset - nLink);
    else
      strLink = "-> " + std::to_string(nOffset + nLink);

    char szHead[64];
    std::snprintf(szHead, sizeof szHead, "%5d %-11s %s", nOffset, strName.c_str(), strLink.c_str());
    strOut += szHead;

    int nNodeSize = REG_NODE_HEADER;
    if (reghasoperandstring(chOpcode)) {
      const unsigned char* pOperand = pNode + REG_NODE_HEADER;
      const size_t nRoom = static_cast<size_t>(nSize - nOffset - REG_NODE_HEADER);
      // The search stops at the program's end. When the header fills the last bytes, nRoom is 0
      // and the node is listed with an empty operand as unterminated.
      const void* pNul = std::memchr(pOperand, 0, nRoom);
      const size_t nLength = pNul ? static_cast<size_t>(static_cast<const unsigned char*>(pNul) - pOperand) : nRoom;
      // Pads the link to 8 columns so that operands line up; a longer link still gets one space.
      strOut.append(strLink.size() < 8 ? 8 - strLink.size() : 1, ' ');
      strOut += regquotebytes(pOperand, nLength);
      if (pNul == nullptr) {
        strOut += " UNTERMINATED\n";
        break;
      }
      // The NUL counts too: with a 3-byte header, the literal "b" at offset 7 takes 3 + 1 + 1 = 5
      // bytes, so the next node is at 12.
      nNodeSize += static_cast<int>(nLength) + 1;
    }
    strOut += '\n';
    // Only the node right after a repeat is its item. A repeat that is itself an item does not
    // mark its follower, so in REPEAT0, REPEAT1, LITERAL only REPEAT1 is indented.
    bRepeatItem = !bRepeatItem && (chOpcode == OP_REPEAT0 || chOpcode == OP_REPEAT1);
    nOffset += nNodeSize;
  }
  return strOut;
}

std::string regdumphints(const CRegProgram& program) {
  std::string strOut = "hints: first ";
  if (program.m_chFirstByte != 0) {
    const unsigned char chFirst = static_cast<unsigned char>(program.m_chFirstByte);
    strOut += regquotebytes(&chFirst, 1);
  } else {
    strOut += "-";
  }
  strOut += program.m_bAnchored ? " | anchored yes" : " | anchored no";
  strOut += " | literal ";
  if (program.m_pRequiredLiteral != nullptr) {
    // A negative length is taken as 0, since converting it to size_t would give a huge count.
    strOut += regquotebytes(reinterpret_cast<const unsigned char*>(program.m_pRequiredLiteral),
                            static_cast<size_t>(program.m_nRequiredLength > 0 ? program.m_nRequiredLength : 0));
    const unsigned char* pStart = program.m_pProgram.get();
    const unsigned char* pLiteral = reinterpret_cast<const unsigned char*>(program.m_pRequiredLiteral);
    // The offset is that of the literal's text, not of its node: with a 3-byte header, a node at
    // 32 shows as 35.
    if (pStart != nullptr && pLiteral >= pStart && pLiteral < pStart + program.m_nProgramSize)
      strOut += " at " + std::to_string(pLiteral - pStart);
    else
      strOut += " outside the program";
  } else {
    // A length without a literal is an inconsistent record, so it is shown instead of a plain "-".
    strOut += program.m_nRequiredLength != 0 ? "- length " + std::to_string(program.m_nRequiredLength) : "-";
  }
  strOut += '\n';
  return strOut;
}

std::string regdump(const CRegProgram& program) {
  std::string strOut;
  if (program.m_pProgram == nullptr)
    strOut = "no program: " + program.m_strErrorText + "\n";
  else
    strOut = regdump(program.m_pProgram.get(), program.m_nProgramSize);
  return strOut + regdumphints(program);
}
