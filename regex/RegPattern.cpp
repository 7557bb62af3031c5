// Expression objects: regfoldcase, the CRegProgram(pattern) constructor and
// CRegPattern.
//
// Entry point: CRegPattern::IsMatch. Building a pattern rewrites it into a
// temporary buffer of exactly 4n+1 bytes, compiles that and frees it; nothing
// of the compiled program points into the buffer. A pattern longer than
// REG_MAX_PATTERN_BYTES is refused as too big before the buffer is taken.
// Cost: O(pattern length) plus the compile at construction, one regexec per
// IsMatch.
#include "RegPattern.h"

#include <cstring>

#include "RegBudgets.h"

void regfoldcase(const char* pszPattern, char* pszOut) {
  bool bInsideBrackets = false;
  for (const char* p = pszPattern; *p != '\0'; ++p) {
    const unsigned char ch = static_cast<unsigned char>(*p);
    bInsideBrackets = regbracketstate(bInsideBrackets, ch);
    if (bInsideBrackets || !regisasciiletter(ch)) {
      *pszOut++ = static_cast<char>(ch);
      continue;
    }
    const unsigned char chLower = regfoldascii(ch);
    *pszOut++ = '[';
    *pszOut++ = static_cast<char>(chLower - 'a' + 'A');
    *pszOut++ = static_cast<char>(chLower);
    *pszOut++ = ']';
  }
  *pszOut = '\0';
}

CRegProgram::CRegProgram(const char* pszPattern) {
  // The fields start empty (their initialisers); the buffer is freed on every
  // path, an exception from regcomp included.
  const std::size_t nLength = std::strlen(pszPattern);
  if (nLength > REG_MAX_PATTERN_BYTES) {
    // Too big to compile, known from the length (see RegBudgets.h); the
    // rewrite's buffer is never allocated.
    regerrmessage(11);
    return;
  }
  std::unique_ptr<char[]> buffer(new char[4 * nLength + 1]);
  regfoldcase(pszPattern, buffer.get());
  m_bCompiled = regcomp(buffer.get());
}

CRegPattern::CRegPattern(const char* pszPattern) : m_pRegProgram(std::make_unique<CRegProgram>(pszPattern)) {}

bool CRegPattern::IsMatch(const char* pszLine) {
  if (m_pRegProgram) m_pRegProgram->regclearerror();
  m_errorHandler.regclearerror();
  m_pSubject = pszLine;
  if (!m_pRegProgram) {
    m_errorHandler.regerrmessage(24);
    return false;
  }
  return regexec(pszLine, *m_pRegProgram);
}
