// The record of one compiled regular expression and the node-program format
// that the compiler writes and the matcher walks.
//
// A program is one flat byte block: REG_MAGIC, then nodes back to back. Each
// node is an opcode byte, a signed 16-bit little-endian link (distance to the
// next node; 0 = none; backward for OP_LOOPBACK) and, for some opcodes, an
// operand. Links are relative, so a program copied elsewhere is the same
// program. Reading a node (CRegProgramAccessor) is O(1).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// First byte of every node program.
inline constexpr unsigned char REG_MAGIC = 156;
// Capture groups 1..REG_MAX_GROUPS; slot 0 is the whole match.
inline constexpr int REG_MAX_GROUPS = 29;
// Number of capture slots (whole match plus every group).
inline constexpr int REG_NSLOTS = 30;
// Largest program in bytes, magic byte included; keeps every link below 32767.
inline constexpr int REG_MAX_PROGRAM_SIZE = 32766;
// Bytes in a node header: opcode plus 16-bit link.
inline constexpr int REG_NODE_HEADER = 3;

// Opcodes. Values 14..20, 50 and 80..255 never occur in a program.
enum : unsigned char {
  OP_END = 0,         // end of the program: the whole expression has matched
  OP_LINESTART = 1,   // ^: only at the start of the subject
  OP_LINEEND = 2,     // $: only at the end of the subject
  OP_ANYCHAR = 3,     // .: any one byte
  OP_INSET = 4,       // one byte that is a member of the NUL-terminated operand set
  OP_NOTINSET = 5,    // one byte, not NUL, that is not a member of the operand set
  OP_ALT = 6,         // one alternative of a choice; its operand node starts the alternative
  OP_LOOPBACK = 7,    // matches the empty string; its link leads backward to the loop start
  OP_LITERAL = 8,     // the bytes of the NUL-terminated operand string, in order
  OP_EMPTY = 9,       // matches the empty string
  OP_REPEAT0 = 10,    // the operand item node zero or more times, longest first
  OP_REPEAT1 = 11,    // the operand item node one or more times, longest first
  OP_WORDSTART = 12,  // \<: a word byte here and none before
  OP_WORDEND = 13,    // \>: no word byte here
  OP_GROUPOPEN = 20,  // + n (n = 1..29): start of capture group n
  OP_GROUPCLOSE = 50, // + n (n = 1..29): end of capture group n
};

// The one home of three rules that the matcher and the set matcher share.
// A word byte (for \< and \>) is A-Z, a-z, 0-9 or '_'; no byte from 0x80 up
// is one, whatever the code page, so the test compares ranges instead of
// asking the locale.
inline bool regisword(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
}
// The opcodes that open and close capture group n (1..REG_MAX_GROUPS).
inline bool regisgroupopen(unsigned char chOp) { return chOp > OP_GROUPOPEN && chOp <= OP_GROUPOPEN + REG_MAX_GROUPS; }
inline bool regisgroupclose(unsigned char chOp) {
  return chOp > OP_GROUPCLOSE && chOp <= OP_GROUPCLOSE + REG_MAX_GROUPS;
}

// Room for one more element before it is added (so that adding it cannot
// fail after the work it records is done), growing by half again when full:
// a reserve of exactly one more each time would move the whole vector on
// every addition, quadratic in copies, and leave a freed block behind each.
template <typename TVector>
void regreserveonemore(TVector& vector) {
  if (vector.size() == vector.capacity()) vector.reserve(vector.capacity() + vector.capacity() / 2 + 8);
}

// The engine's error codes; their messages are the table in RegError.cpp.
enum ERegError : int {
  REG_ERR_NULL_SUBJECT = 1,  // NULL argument to regexec
  REG_ERR_DAMAGED_PROGRAM = 2,  // corrupted regexp
  REG_ERR_CORRUPTION = 3,  // regexp corruption
  REG_ERR_BAD_POINTER = 4,  // corrupted pointers
  REG_ERR_BAD_REPEAT_CALL = 5,  // internal error: bad call of regrepeat
  REG_ERR_BAD_OPCODE = 6,  // corrupted opcode
  REG_ERR_SUB_NULL = 7,  // NULL parm to regsub
  REG_ERR_SUB_DAMAGED = 8,  // damaged regexp fed to regsub
  REG_ERR_SUB_MATCH = 9,  // damaged match string
  REG_ERR_NULL_PATTERN = 10,  // NULL argument to regcomp
  REG_ERR_TOO_BIG = 11,  // regexp too big
  REG_ERR_TOO_MANY_GROUPS = 12,  // too many ()
  REG_ERR_UNTERMINATED_GROUP = 13,  // unterminated ()
  REG_ERR_UNMATCHED_GROUP = 14,  // unmatched ()
  REG_ERR_JUNK_AT_END = 15,  // internal error: junk on end
  REG_ERR_EMPTY_REPEAT = 16,  // *+ operand could be empty
  REG_ERR_NESTED_REPEAT = 17,  // nested *?+
  REG_ERR_BAD_RANGE = 18,  // invalid [] range
  REG_ERR_UNMATCHED_BRACKET = 19,  // unmatched []
  REG_ERR_UNEXPECTED_END = 20,  // internal error: \0|) unexpected
  REG_ERR_REPEAT_FOLLOWS_NOTHING = 21,  // ?+* follows nothing
  REG_ERR_TRAILING_BACKSLASH = 22,  // "trailing \\" (one backslash)
  REG_ERR_EMPTY_SPAN = 23,  // internal error: strcspn 0
  REG_ERR_NULL_PROGRAM = 24,  // NULL regexp
};

// Error text carried by every engine object. Every write replaces the whole
// text; empty means nothing is recorded.
class CRegErrorHandler {
 public:
  std::string m_strErrorText;

  // Sets the text to the message of `nCode` ("Unknown error" for any code
  // that the table does not list).
  void regerrmessage(int nCode);
  // Makes the text empty.
  void regclearerror() { m_strErrorText.clear(); }
  // Hands this text on: the receiver's text is replaced by ours.
  void reghandon(CRegErrorHandler& receiver) const { receiver.m_strErrorText = m_strErrorText; }
};

// The message the error table gives for a code (the same text regerrmessage
// stores).
const char* regerrortext(int nCode);

// Reads nodes. Keeps no state and never fails; callers pass valid nodes.
class CRegProgramAccessor : public CRegErrorHandler {
 public:
  // The opcode byte of the node.
  static unsigned char regopcode(const unsigned char* pNode) { return pNode[0]; }
  // Where the operand (or, for OP_ALT and the repeats, the operand node) begins.
  static unsigned char* regoperand(unsigned char* pNode) { return pNode + REG_NODE_HEADER; }
  static const unsigned char* regoperand(const unsigned char* pNode) { return pNode + REG_NODE_HEADER; }
  // The signed link stored in the node.
  static int reglinkvalue(const unsigned char* pNode) {
    return static_cast<int16_t>(static_cast<uint16_t>(pNode[1] | (pNode[2] << 8)));
  }
  // The next node, or null when the link is 0. OP_LOOPBACK links backward.
  static unsigned char* regfollow(unsigned char* pNode) {
    const int nLink = reglinkvalue(pNode);
    if (nLink == 0) return nullptr;
    return pNode[0] == OP_LOOPBACK ? pNode - nLink : pNode + nLink;
  }
  static const unsigned char* regfollow(const unsigned char* pNode) {
    return regfollow(const_cast<unsigned char*>(pNode));
  }
};

// One compiled expression: error text, node program, search hints, capture
// slots and compile result. Never copied or assigned.
class CRegProgram : public CRegErrorHandler {
 public:
  // An empty record (no program, zero hints); regcomp may then be called once.
  CRegProgram() = default;
  // Rewrites the pattern so that ASCII letters outside brackets match in either
  // case, then compiles it; the result stands in m_bCompiled. Never throws for
  // a malformed pattern; std::bad_alloc passes out with nothing leaked. A
  // pattern longer than REG_MAX_PATTERN_BYTES (RegBudgets.h) is refused as
  // too big (error 11) without being rewritten.
  explicit CRegProgram(const char* pszPattern);
  ~CRegProgram() = default;
  CRegProgram(const CRegProgram&) = delete;
  CRegProgram& operator=(const CRegProgram&) = delete;

  // Compiles `pszPattern` (as written, no case rewrite) into m_pProgram and
  // sets the hints. False after raising an error; no program bytes then.
  bool regcomp(const char* pszPattern);

  int m_nProgramSize = 0;                         // program bytes, magic included
  const char* m_pCaptureStart[REG_NSLOTS] = {};   // slot 0 whole match, n group n
  const char* m_pCaptureEnd[REG_NSLOTS] = {};     // position just after each match
  char m_chFirstByte = 0;                         // every match begins with it; 0 = none
  unsigned char m_bAnchored = 0;                  // matches only at the subject start
  const char* m_pRequiredLiteral = nullptr;       // into m_pProgram; every match contains it
  int m_nRequiredLength = 0;                      // its length; 0 = none
  std::unique_ptr<unsigned char[]> m_pProgram;    // the node program; null after a failed compile
  bool m_bCompiled = false;                       // result of regcomp
};

// Searches `pszSubject` (NUL-terminated; may be null) for the leftmost match of
// the program; on true the capture slots describe it. Errors 1 to 5 leave
// their message in the program's error text.
bool regexec(const char* pszSubject, CRegProgram& program);
