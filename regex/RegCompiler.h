// The pattern compiler: one recursive-descent parser (CRegCompiler) that
// lays the nodes of a program into a buffer of fixed room in one pass. A
// program that outgrows the room is only counted from there on: nothing more
// is written and no link is stored, but the parse runs to its end, so every
// syntax error is found in the same order as for a program that fits, and the
// count says how large the program would be. CRegValidator is the compiler
// given no room at all: it counts the whole program and writes nothing.
//
// Entry point: regcompinto (RegCompiler.cpp), which CRegProgram::regcomp and
// CRegListCompiler (RegPattern.h) call with a buffer of REG_MAX_PROGRAM_SIZE
// bytes. Cost: O(pattern length + program size); the node operations are
// plain member calls, the only extra work is regwrapnode's move of the
// element just parsed by 3 bytes and the chain walks of reglink, which stay
// inside the construct being built.
#pragma once

#include "RegProgram.h"

// Parse flags that every parser operation hands back to its caller.
enum : int {
  FLAG_NONEMPTY = 1,    // the construct can never match the empty string
  FLAG_ONEBYTE = 2,     // a single node that always matches exactly one byte
  FLAG_STARTSLOOP = 4,  // the construct begins with a * or + repetition
};

// The parser and its writer. Every parser operation returns the position of
// the first node of the construct it parsed, or null after raising an error on
// this object's error text; a caller that receives null returns null at once.
// Positions are real program positions while the program fits and the
// placeholder node once it has outgrown the room.
class CRegCompiler : public CRegProgramAccessor {
 public:
  // Stores REG_MAGIC at pBuffer[0] and writes on from pBuffer[1]; the buffer
  // holds nRoom bytes (at least 1) and is never written past them.
  CRegCompiler(unsigned char* pBuffer, int nRoom, const char* pszPattern);
  // For a buffer known to hold the whole program, which is never larger than
  // REG_MAX_PROGRAM_SIZE: only the program's own bytes are written.
  CRegCompiler(unsigned char* pBuffer, const char* pszPattern)
      : CRegCompiler(pBuffer, REG_MAX_PROGRAM_SIZE, pszPattern) {}
  ~CRegCompiler() = default;
  CRegCompiler(const CRegCompiler&) = delete;
  CRegCompiler& operator=(const CRegCompiler&) = delete;

  // Alternatives separated by '|'; with bParen a group whose '(' has been read.
  unsigned char* regalternation(bool bParen, int& nFlags);
  // One alternative: a concatenation of repetitions. pLast receives the
  // alternative's last item (its OP_EMPTY when it has none): the chain from
  // the alternative's first node passes through it, so its tail is the
  // alternative's tail.
  unsigned char* regsequence(int& nFlags, unsigned char*& pLast);
  // One element and an optional '*', '+' or '?'.
  unsigned char* regrepetition(int& nFlags);
  // One element.
  unsigned char* regelement(int& nFlags);

  // Appends one operand byte.
  void regemit(unsigned char chByte);
  // Appends a node with link 0 and returns its position.
  unsigned char* regnewnode(unsigned char chOpcode);
  // Inserts a node in front of the operand that runs from pNode to the end of
  // what is written; afterwards pNode designates the inserted node.
  void regwrapnode(unsigned char chOpcode, unsigned char* pNode);
  // Makes the tail of the chain that starts at pNode lead to pTarget.
  void reglink(unsigned char* pNode, unsigned char* pTarget);
  // reglink applied to the alternative of pNode when pNode is an OP_ALT.
  void reglinkbranch(unsigned char* pNode, unsigned char* pTarget);

  // True while every byte counted has been written: the program fits.
  bool regfits() const { return !m_bCounting; }

  // Program bytes counted so far, REG_MAGIC included. While the program fits
  // it is the number of bytes written; past the room it saturates far above
  // REG_MAX_PROGRAM_SIZE, so it cannot overflow on any pattern.
  int m_nSize = 1;
  // Next free byte of the buffer. Invariant: m_pCursor <= m_pEnd, and once
  // the program has outgrown the room m_pEnd == m_pCursor, so that no later
  // operation writes.
  unsigned char* m_pCursor;

 protected:
  // No room: every byte is counted, none written.
  explicit CRegCompiler(const char* pszPattern);

 private:
  unsigned char* reglettersetitem(int& nFlags);
  unsigned char* regbracket(int& nFlags);
  unsigned char* regescape(int& nFlags);
  unsigned char* regliteralrun(int& nFlags);
  // Counts nBytes that did not fit: from now on nothing is written.
  void regcount(int nBytes);

  unsigned char* m_pEnd;    // one past the last byte of the room
  bool m_bCounting;         // the program has outgrown the room
  // Next unread pattern byte. Invariant: it never moves past the pattern's
  // terminating NUL; every step over a byte first checks that it is not NUL.
  const unsigned char* m_pParse;
  int m_nNextGroup = 1;  // number the next '(' receives
  // What regnewnode returns once the program has outgrown the room: an
  // OP_EMPTY with link 0, so every chain walk stops on it at once. Never
  // written.
  unsigned char m_chPlaceholderNode[REG_NODE_HEADER] = {OP_EMPTY, 0, 0};
};

// The compiler with no room: it adds up the bytes of the program and writes
// nothing (the size of a program without laying it out).
class CRegValidator final : public CRegCompiler {
 public:
  explicit CRegValidator(const char* pszPattern) : CRegCompiler(pszPattern) {}
};

// Compiles pszPattern (as written, no case rewrite) into pBuffer, which holds
// REG_MAX_PROGRAM_SIZE bytes. Returns the program size, magic included, with
// nFlags the top-level parse flags; returns 0 after raising the error on
// `errors` (the syntax error, or 11 for a program larger than the buffer,
// found only after the whole pattern has parsed).
int regcompinto(const char* pszPattern, unsigned char* pBuffer, CRegErrorHandler& errors, int& nFlags);

// True when the program (from its REG_MAGIC byte) can match only at the
// start of the subject: one alternative that begins with OP_LINESTART.
bool regisanchored(const unsigned char* pProgram);
