// The compiler that the one-pass compiler replaced, kept as the oracle the
// one-pass compiler is tested against: one parser run twice through virtual
// node operations, a counting pass that sizes the program and a writing pass
// that lays it into a buffer of exactly that size, then the hints. It must
// stay as it was: a test that disagrees with it has found a change of
// answers. Entry point: OracleCompile (COldCounter alone counts and checks a
// pattern). Cost: two parses of the pattern, O(length) each.
#pragma once

#include "RegBudgets.h"
#include "RegCompiler.h"
#include "RegProgram.h"

namespace testsupport {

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

// regcomp as the two passes did it: count, refuse what is too big, allocate
// exactly the size, write, set the hints. False with the error text on
// `program` when the pattern is refused. A writing pass that disagrees with
// the counting pass fails the running test.
bool OracleCompile(const char* pszPattern, CRegProgram& program);

}  // namespace testsupport
