// The lines --suggest does not hold whole (see LongLines.h): read in pieces,
// their head, tail and bytes kept; what an entry needs of a line to match it.
// Entry points: CLongLineReader, CPatternReach. Cost: O(piece length) per
// piece (a diagnostic looked for in it and around the cut before it), O(1)
// memory per line.
#include "LongLines.h"

#include <cstring>

#include "Diagnostics.h"
#include "RegPattern.h"

namespace {

// The bytes a line's end is trimmed of.
bool IsTrimmed(char ch) { return ch == ' ' || ch == '\r' || ch == '\n'; }

void SetBit(std::uint64_t* pBits, unsigned char ch) { pBits[ch >> 6] |= std::uint64_t{1} << (ch & 63); }

// A literal byte of a pattern: a letter matches in either case.
void SetLiteralBit(std::uint64_t* pBits, unsigned char ch) {
  SetBit(pBits, ch);
  if (regisasciiletter(ch)) {
    SetBit(pBits, static_cast<unsigned char>(ch | 0x20));
    SetBit(pBits, static_cast<unsigned char>(ch & ~0x20));
  }
}

// The last nKeep bytes of `text` after `more` is appended.
void KeepLast(std::string& text, std::string_view more, std::size_t nKeep) {
  if (more.size() >= nKeep) {
    text.assign(more.substr(more.size() - nKeep));
    return;
  }
  text.append(more);
  if (text.size() > nKeep) text.erase(0, text.size() - nKeep);
}

}  // namespace

void CLongLine::AddBytes(std::string_view text) {
  bool seen[256] = {};
  for (const char ch : text) seen[static_cast<unsigned char>(ch)] = true;
  for (int ch = 0; ch < 256; ++ch) {
    if (seen[ch]) SetBit(m_bytes, static_cast<unsigned char>(ch));
  }
}

void CLongLineReader::Take(const char* pData, std::size_t nSize) {
  if (m_bNul) return;
  const void* pNul = std::memchr(pData, '\0', nSize);
  if (pNul != nullptr) {
    nSize = static_cast<std::size_t>(static_cast<const char*>(pNul) - pData);
    m_bNul = true;
  }
  const std::string_view part(pData, nSize);
  // A diagnostic in the piece, or across the cut before it.
  if (!m_bDiagnostic) {
    const std::size_t nSeam = SUGGEST_LONG_LINE_SEAM_BYTES;
    const std::size_t nBefore = m_strSeam.size();
    m_strSeam.append(part.substr(0, nSeam));
    m_bDiagnostic = (nBefore > 0 && LooksLikeDiagnostic(m_strSeam)) || LooksLikeDiagnostic(part);
    m_strSeam.resize(nBefore);
    KeepLast(m_strSeam, part, nSeam);
  }
  const std::size_t nEdge = SUGGEST_LONG_LINE_EDGE_BYTES;
  if (m_strHead.size() < nEdge) m_strHead.append(part.substr(0, nEdge - m_strHead.size()));
  // The bytes up to the last one not trimmed are the text's; those after
  // wait for a later byte that is not trimmed either.
  std::size_t nText = nSize;
  while (nText > 0 && IsTrimmed(part[nText - 1])) --nText;
  if (nText > 0) {
    m_kept.AddBytes(m_strPending);
    m_kept.AddBytes(part.substr(0, nText));
    KeepLast(m_kept.m_strTail, m_strPending, nEdge);
    KeepLast(m_kept.m_strTail, part.substr(0, nText), nEdge);
    m_nLength += m_nPending + nText;
    m_strPending.clear();
    m_nPending = 0;
  }
  KeepLast(m_strPending, part.substr(nText), nEdge);
  m_nPending += nSize - nText;
}

CLongLine CLongLineReader::Kept() const {
  CLongLine kept = m_kept;
  kept.m_strHead.assign(Head());
  return kept;
}

void CLongLineReader::Clear() { *this = CLongLineReader(); }

namespace {

// The bytes one position of a pattern can match, read at pattern[i]; i is
// moved past it. False when the syntax is not one the entry writers use
// (the caller then assumes any byte, anywhere).
bool ReadAtom(const std::string& pattern, std::size_t& i, std::uint64_t* pBits, bool& bLiteral, unsigned char& chLiteral) {
  bLiteral = false;
  const unsigned char ch = static_cast<unsigned char>(pattern[i]);
  if (ch == '\\') {
    if (i + 1 >= pattern.size() || regisasciiletter(static_cast<unsigned char>(pattern[i + 1])) ||
        (pattern[i + 1] >= '0' && pattern[i + 1] <= '9') || pattern[i + 1] == '<' || pattern[i + 1] == '>') {
      return false;
    }
    chLiteral = static_cast<unsigned char>(pattern[i + 1]);
    i += 2;
  } else if (ch == '[') {
    // A bracket: '^' first negates, ']' first (after it) is a member, a-b a range.
    std::size_t j = i + 1;
    const bool bNegated = j < pattern.size() && pattern[j] == '^';
    if (bNegated) ++j;
    std::uint64_t members[4] = {};
    std::size_t nMembers = 0;
    bool bFirst = true;
    for (;; bFirst = false, ++nMembers) {
      if (j >= pattern.size()) return false;
      const unsigned char chAt = static_cast<unsigned char>(pattern[j]);
      if (chAt == ']' && !bFirst) break;
      if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
        for (unsigned n = chAt; n <= static_cast<unsigned char>(pattern[j + 2]); ++n) SetBit(members, static_cast<unsigned char>(n));
        j += 3;
        nMembers += 2;  // a range is never one byte
        continue;
      }
      SetBit(members, chAt);
      // An escape in brackets, read either way.
      if (chAt == '\\' && j + 1 < pattern.size()) SetBit(members, static_cast<unsigned char>(pattern[j + 1]));
      ++j;
    }
    // One byte in brackets ("[[]") is that byte written literally.
    if (!bNegated && nMembers == 1 && pattern[i + 1] != '\\') {
      chLiteral = static_cast<unsigned char>(pattern[i + 1]);
      i = j + 1;
      bLiteral = true;
      SetLiteralBit(pBits, chLiteral);
      return true;
    }
    for (int n = 0; n < 4; ++n) pBits[n] |= bNegated ? ~members[n] : members[n];
    // Letters in either case: a superset is safe.
    for (unsigned n = 'a'; n <= 'z'; ++n) {
      const unsigned char chUpper = static_cast<unsigned char>(n - 'a' + 'A');
      const bool bEither = ((pBits[n >> 6] >> (n & 63)) & 1u) || ((pBits[chUpper >> 6] >> (chUpper & 63)) & 1u);
      if (bEither) {
        SetBit(pBits, static_cast<unsigned char>(n));
        SetBit(pBits, chUpper);
      }
    }
    i = j + 1;
    return true;
  } else if (ch == '.') {
    for (int n = 0; n < 4; ++n) pBits[n] = ~std::uint64_t{0};
    ++i;
    return true;
  } else {
    chLiteral = ch;
    ++i;
  }
  bLiteral = true;
  SetLiteralBit(pBits, chLiteral);
  return true;
}

}  // namespace

CPatternReach::CPatternReach(const std::string& pattern) {
  // The atoms in order: a literal byte at the top level, not repeated nor
  // optional, is part of the literal start or end; anything else ends them.
  std::string atoms;  // per atom: the folded byte, or '\0' where not fixed
  std::size_t nDepth = 0;
  bool bAlternation = false, bKnown = true;
  const bool bStart = !pattern.empty() && pattern[0] == '^';
  bool bEnd = false;
  for (std::size_t i = bStart ? 1 : 0; i < pattern.size() && bKnown;) {
    const char ch = pattern[i];
    if (ch == '$' && i + 1 == pattern.size()) {
      bEnd = true;
      ++i;
    } else if (ch == '(' || ch == ')') {
      nDepth += ch == '(' ? 1 : 0;
      if (ch == ')') {
        if (nDepth == 0) bKnown = false;
        else --nDepth;
      }
      atoms += '\0';
      ++i;
    } else if (ch == '|') {
      bAlternation = bAlternation || nDepth == 0;
      atoms += '\0';
      ++i;
    } else if (ch == '*' || ch == '+' || ch == '?') {
      if (!atoms.empty()) atoms.back() = '\0';
      ++i;
    } else if (ch == '^' || ch == '$') {
      bKnown = false;
    } else {
      bool bLiteral = false;
      unsigned char chLiteral = 0;
      if (!ReadAtom(pattern, i, m_bytes, bLiteral, chLiteral)) {
        bKnown = false;
        break;
      }
      atoms += bLiteral && nDepth == 0 && chLiteral != 0 ? static_cast<char>(regfoldascii(chLiteral)) : '\0';
    }
  }
  if (!bKnown) {
    for (int n = 0; n < 4; ++n) m_bytes[n] = ~std::uint64_t{0};
    return;
  }
  // Only a pattern anchored at both ends matches every byte of the line.
  if (!bStart || !bEnd || bAlternation) {
    for (int n = 0; n < 4; ++n) m_bytes[n] = ~std::uint64_t{0};
  }
  if (bAlternation) return;
  if (bStart) m_strHead = atoms.substr(0, atoms.find('\0'));
  if (bEnd) {
    const std::size_t nLast = atoms.rfind('\0');
    m_strTail = nLast == std::string::npos ? atoms : atoms.substr(nLast + 1);
  }
}

bool CPatternReach::CouldMatch(const CLongLine& line) const {
  for (std::size_t i = 0; i < m_strHead.size() && i < line.m_strHead.size(); ++i) {
    if (regfoldascii(static_cast<unsigned char>(line.m_strHead[i])) != static_cast<unsigned char>(m_strHead[i])) return false;
  }
  const std::string& tail = line.m_strTail;
  for (std::size_t i = 0; i < m_strTail.size() && i < tail.size(); ++i) {
    if (regfoldascii(static_cast<unsigned char>(tail[tail.size() - 1 - i])) !=
        static_cast<unsigned char>(m_strTail[m_strTail.size() - 1 - i])) {
      return false;
    }
  }
  for (int n = 0; n < 4; ++n) {
    if ((line.m_bytes[n] & ~m_bytes[n]) != 0) return false;
  }
  return true;
}
