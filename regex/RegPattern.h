// Expression objects: the case-fold rewrite of a pattern and CRegPattern, the
// object through which the filter asks whether a line matches an expression.
//
// Entry points: CRegPattern(pattern) and CRegPattern::IsMatch(line); the
// CRegProgram(pattern) constructor (declared in RegProgram.h) is defined with
// them. Cost: construction is O(pattern length) for the rewrite plus one
// compile; IsMatch is one regexec.
#pragma once

#include <memory>

#include "RegProgram.h"

// The ASCII letters, the only bytes the case rules touch: A-Z and a-z.
inline bool regisasciiletter(unsigned char ch) { return static_cast<unsigned char>((ch | 0x20) - 'a') < 26u; }

// ch with the ASCII capitals A-Z mapped to a-z; every other byte, 0x80 and up
// included, unchanged. The one fold of the exact list and of the rewrite below.
inline unsigned char regfoldascii(unsigned char ch) {
  return static_cast<unsigned char>(ch - 'A') < 26u ? static_cast<unsigned char>(ch | 0x20) : ch;
}

// The bracket state of the case-fold rewrite after the byte ch: a '[' turns
// it on and a ']' off, whatever stands before them (an escape or a ']' first
// in a set included); every other byte leaves it.
inline bool regbracketstate(bool bInsideBrackets, unsigned char ch) {
  return ch == '[' ? true : ch == ']' ? false : bInsideBrackets;
}

// Writes pszPattern into pszOut with every ASCII letter outside a bracket
// expression replaced by the set of its two cases ("a" becomes "[Aa]"). A '['
// turns the inside-brackets state on and a ']' turns it off, whatever stands
// before them. pszOut must hold 4n+1 bytes for a pattern of n bytes.
void regfoldcase(const char* pszPattern, char* pszOut);

// One expression of the pattern list: owns its compiled program. Never copied.
class CRegPattern {
 public:
  // Rewrites and compiles the pattern; a malformed pattern gives an object
  // that never matches. std::bad_alloc passes out with nothing leaked.
  explicit CRegPattern(const char* pszPattern);
  CRegPattern(const CRegPattern&) = delete;
  CRegPattern& operator=(const CRegPattern&) = delete;
  ~CRegPattern() = default;

  // True when the expression matches somewhere in pszLine; false on no match
  // and on every engine failure (the message stands in an error text). Clears
  // both error texts first.
  bool IsMatch(const char* pszLine);

  const char* m_pSubject = nullptr;            // subject of the last search
  CRegErrorHandler m_errorHandler;             // receives code 24
  std::unique_ptr<CRegProgram> m_pRegProgram;  // owned; null only if never built
};
