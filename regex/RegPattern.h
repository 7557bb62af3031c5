// Expression objects: the case-fold rewrite of a pattern and CRegPattern, the
// object through which the filter asks whether a line matches an expression.
//
// Entry points: CRegPattern(pattern) and CRegPattern::IsMatch(line); the
// CRegProgram(pattern) constructor (declared in RegProgram.h) is defined with
// them, and so is CRegListCompiler::regcompfolded, the same rewrite and
// compile for many patterns in a row. Cost: construction is O(pattern length)
// for the rewrite plus one compile; IsMatch is one regexec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "RegProgram.h"

// The ASCII letters, the only bytes the case rules touch: A-Z and a-z.
constexpr bool regisasciiletter(unsigned char ch) { return static_cast<unsigned char>((ch | 0x20) - 'a') < 26u; }

// ch with the ASCII capitals A-Z mapped to a-z; every other byte, 0x80 and up
// included, unchanged. The one fold of the exact list and of the rewrite below.
constexpr unsigned char regfoldascii(unsigned char ch) {
  return static_cast<unsigned char>(ch - 'A') < 26u ? static_cast<unsigned char>(ch | 0x20) : ch;
}

// The eight bytes of nWord each as regfoldascii maps them: the same fold, a
// word at a time. Per byte: the low seven bits plus 0x3F carry into bit 7
// exactly from 'A' up, plus 0x25 exactly from 'Z' + 1 up, and neither sum
// carries into the next byte.
constexpr std::uint64_t regfoldasciiword(std::uint64_t nWord) {
  constexpr std::uint64_t ONES = 0x0101010101010101ull;
  const std::uint64_t nLow = nWord & (0x7F * ONES);
  const std::uint64_t nFromA = nLow + (0x80 - 'A') * ONES;
  const std::uint64_t nPastZ = nLow + (0x80 - 'Z' - 1) * ONES;
  const std::uint64_t nCapital = nFromA & ~nPastZ & ~nWord & (0x80 * ONES);
  return nWord | (nCapital >> 2);
}

// The shape the case-fold rewrite gives a letter: the set of its two cases,
// capital first ("[Aa]", an OP_INSET operand "Aa"). Given the three bytes of
// a set's operand (the caller makes sure they are inside the program), the
// letter in lower case when they are that shape, else 0. Sets written by
// hand as "[Aa]" or "[aA]" are the same set and answer alike.
constexpr unsigned char regfoldedletter(const unsigned char* pOperand) {
  const unsigned nLower = pOperand[0] | 0x20u;
  const bool bFold = pOperand[0] != 0 && pOperand[2] == 0 && (pOperand[1] | 0x20u) == nLower &&
                     pOperand[0] != pOperand[1] && nLower >= 'a' && nLower <= 'z';
  return bFold ? static_cast<unsigned char>(nLower) : 0;
}

// The bracket state of the case-fold rewrite after the byte ch: a '[' turns
// it on and a ']' off, whatever stands before them (an escape or a ']' first
// in a set included); every other byte leaves it.
constexpr bool regbracketstate(bool bInsideBrackets, unsigned char ch) {
  return ch == '[' ? true : ch == ']' ? false : bInsideBrackets;
}

// Writes pszPattern into pszOut with every ASCII letter outside a bracket
// expression replaced by the set of its two cases ("a" becomes "[Aa]"). A '['
// turns the inside-brackets state on and a ']' turns it off, whatever stands
// before them. pszOut must hold 4n+1 bytes for a pattern of n bytes.
void regfoldcase(const char* pszPattern, char* pszOut);
// The pattern as the case-fold rewrite makes it: two patterns with the same
// key are the same expression (they differ only in the case of letters
// outside brackets). The key that finds duplicate patterns everywhere.
std::string regfoldkey(const char* pszPattern);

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

// Compiles the entries of a list one after another, each rewritten and
// compiled exactly as CRegProgram(pattern) does it, into buffers that it keeps
// from entry to entry: once the longest entry so far has been seen, an entry
// costs no allocation. The program of the last entry stays readable until the
// next call.
class CRegListCompiler : public CRegErrorHandler {
 public:
  CRegListCompiler() = default;
  CRegListCompiler(const CRegListCompiler&) = delete;
  CRegListCompiler& operator=(const CRegListCompiler&) = delete;
  ~CRegListCompiler() = default;

  // As CRegProgram(pszPattern): true when the pattern compiled, its program
  // then in regprogram(); false after raising the same error (the text
  // stands in this object), and no program. std::bad_alloc, when a buffer
  // must grow, passes out with no program and nothing leaked; the object
  // serves the next pattern as before.
  bool regcompfolded(const char* pszPattern);

  // The last compiled program: REG_MAGIC and its nodes, regprogramsize()
  // bytes, as CRegProgram holds it; and its anchor hint (m_bAnchored).
  const unsigned char* regprogram() const { return m_pProgram.get(); }
  int regprogramsize() const { return m_nProgramSize; }
  bool reganchored() const { return m_bAnchored; }

 private:
  // The case rewrite of the pattern; m_nFoldedRoom bytes, grown on demand.
  std::unique_ptr<char[]> m_pFolded;
  std::size_t m_nFoldedRoom = 0;
  // REG_MAX_PROGRAM_SIZE bytes, taken on the first compile.
  std::unique_ptr<unsigned char[]> m_pProgram;
  int m_nProgramSize = 0;  // 0: the last pattern did not compile
  bool m_bAnchored = false;
};
