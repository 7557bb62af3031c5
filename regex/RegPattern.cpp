// Expression objects: regfoldcase, the CRegProgram(pattern) constructor,
// CRegListCompiler and CRegPattern.
//
// Entry point: CRegPattern::IsMatch. Building a pattern rewrites it into a
// temporary buffer of exactly 4n+1 bytes, compiles that and frees it; nothing
// of the compiled program points into the buffer. A pattern longer than
// REG_MAX_PATTERN_BYTES is refused as too big before the buffer is taken.
// CRegListCompiler does the same with a rewrite buffer and a program buffer
// that it keeps from one pattern to the next.
// Cost: O(pattern length) plus the compile at construction, one regexec per
// IsMatch.
#include "RegPattern.h"

#include <cstdint>
#include <cstring>

#include "RegBudgets.h"
#include "RegCompiler.h"

namespace {

// What the rewrite writes for one byte outside brackets: four bytes stored at
// once, of which the first nLength count.
struct SFoldStep {
  unsigned char chBytes[4];
  std::uint32_t nLength;
};

struct SFoldTable {
  SFoldStep step[256];
  constexpr SFoldTable() : step() {
    for (int nByte = 0; nByte < 256; ++nByte) {
      const unsigned char ch = static_cast<unsigned char>(nByte);
      if (!regisasciiletter(ch)) {
        step[nByte] = {{ch, 0, 0, 0}, 1};
        continue;
      }
      const unsigned char chLower = regfoldascii(ch);
      const unsigned char chUpper = static_cast<unsigned char>(chLower - 'a' + 'A');
      step[nByte] = {{'[', chUpper, chLower, ']'}, 4};
    }
  }
};
constexpr SFoldTable kFoldTable;

}  // namespace

void regfoldcase(const char* pszPattern, char* pszOut) {
  // The bracket state is followed by position in the code: the first loop
  // runs outside brackets up to a '[', the second inside up to a ']'
  // (regbracketstate). Outside, every byte stores a whole word and advances
  // by its length; the word of byte i starts at most 4i bytes into the output
  // and so ends before 4n, and the terminating NUL lands at most at 4n: the
  // 4n+1 bytes always suffice.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pszPattern);
  for (;;) {
    unsigned char ch = 0;
    while ((ch = *p++) != '\0' && ch != '[') {
      const SFoldStep& step = kFoldTable.step[ch];
      std::memcpy(pszOut, step.chBytes, sizeof step.chBytes);
      pszOut += step.nLength;
    }
    if (ch == '\0') break;
    *pszOut++ = '[';
    while ((ch = *p++) != '\0' && ch != ']') *pszOut++ = static_cast<char>(ch);
    if (ch == '\0') break;
    *pszOut++ = ']';
  }
  *pszOut = '\0';
}

std::string regfoldkey(const char* pszPattern) {
  std::string folded(4 * std::strlen(pszPattern) + 1, '\0');
  regfoldcase(pszPattern, folded.data());
  folded.resize(std::strlen(folded.c_str()));
  return folded;
}

CRegProgram::CRegProgram(const char* pszPattern) {
  // The fields start empty (their initialisers); the buffer is freed on every
  // path, an exception from regcomp included.
  const std::size_t nLength = std::strlen(pszPattern);
  if (nLength > REG_MAX_PATTERN_BYTES) {
    // Too big to compile, known from the length (see RegBudgets.h); the
    // rewrite's buffer is never allocated.
    regerrmessage(REG_ERR_TOO_BIG);
    return;
  }
  std::unique_ptr<char[]> buffer(new char[4 * nLength + 1]);
  regfoldcase(pszPattern, buffer.get());
  m_bCompiled = regcomp(buffer.get());
}

bool CRegListCompiler::regcompfolded(const char* pszPattern) {
  m_nProgramSize = 0;
  m_bAnchored = false;
  regclearerror();
  const std::size_t nLength = std::strlen(pszPattern);
  if (nLength > REG_MAX_PATTERN_BYTES) {
    regerrmessage(REG_ERR_TOO_BIG);  // as CRegProgram(pattern): refused before the rewrite
    return false;
  }
  const std::size_t nFolded = 4 * nLength + 1;
  if (m_nFoldedRoom < nFolded) {
    // At least doubled, so that a list of ever longer entries grows the
    // buffer a logarithmic number of times, but never beyond the rewrite of
    // the longest pattern taken.
    constexpr std::size_t nMostRoom = 4 * REG_MAX_PATTERN_BYTES + 1;
    std::size_t nRoom = 2 * m_nFoldedRoom < nMostRoom ? 2 * m_nFoldedRoom : nMostRoom;
    if (nRoom < nFolded) nRoom = nFolded;
    m_pFolded.reset();
    m_nFoldedRoom = 0;
    m_pFolded.reset(new char[nRoom]);
    m_nFoldedRoom = nRoom;
  }
  if (!m_pProgram) m_pProgram.reset(new unsigned char[REG_MAX_PROGRAM_SIZE]);
  regfoldcase(pszPattern, m_pFolded.get());
  int nFlags = 0;
  const int nSize = regcompinto(m_pFolded.get(), m_pProgram.get(), *this, nFlags);
  if (nSize == 0) return false;
  m_nProgramSize = nSize;
  m_bAnchored = regisanchored(m_pProgram.get());
  return true;
}

CRegPattern::CRegPattern(const char* pszPattern) : m_pRegProgram(std::make_unique<CRegProgram>(pszPattern)) {}

bool CRegPattern::IsMatch(const char* pszLine) {
  if (m_pRegProgram) m_pRegProgram->regclearerror();
  m_errorHandler.regclearerror();
  m_pSubject = pszLine;
  if (!m_pRegProgram) {
    m_errorHandler.regerrmessage(REG_ERR_NULL_PROGRAM);
    return false;
  }
  return regexec(pszLine, *m_pRegProgram);
}
