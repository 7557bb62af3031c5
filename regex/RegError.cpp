// The engine's error vocabulary: a constant table of 24 coded messages ended
// by the row {0, "Unknown error"}, and the lookup that turns a code into the
// text of an error handler.
//
// Entry points: CRegErrorHandler::regerrmessage (sets the text) and
// regerrortext (gives the message). The lookup walks the table row by row and
// stops at the first row with the wanted code or with code 0, the last row, so
// every code (0, negative, above 24) finds a message; cost O(table rows).
#include "RegProgram.h"

namespace {

struct SRegErrorRow {
  int nCode;
  const char* pszMessage;
};

// Codes 1..24 (ERegError, RegProgram.h) in ascending order; the row with
// code 0 ends the table. Message
// 20 is "internal error: " followed by the two characters backslash and zero,
// then "|) unexpected"; message 22 ends in a single backslash.
constexpr SRegErrorRow g_regErrorTable[] = {
    {REG_ERR_NULL_SUBJECT, "NULL argument to regexec"},
    {REG_ERR_DAMAGED_PROGRAM, "corrupted regexp"},
    {REG_ERR_CORRUPTION, "regexp corruption"},
    {REG_ERR_BAD_POINTER, "corrupted pointers"},
    {REG_ERR_BAD_REPEAT_CALL, "internal error: bad call of regrepeat"},
    {REG_ERR_BAD_OPCODE, "corrupted opcode"},
    {REG_ERR_SUB_NULL, "NULL parm to regsub"},
    {REG_ERR_SUB_DAMAGED, "damaged regexp fed to regsub"},
    {REG_ERR_SUB_MATCH, "damaged match string"},
    {REG_ERR_NULL_PATTERN, "NULL argument to regcomp"},
    {REG_ERR_TOO_BIG, "regexp too big"},
    {REG_ERR_TOO_MANY_GROUPS, "too many ()"},
    {REG_ERR_UNTERMINATED_GROUP, "unterminated ()"},
    {REG_ERR_UNMATCHED_GROUP, "unmatched ()"},
    {REG_ERR_JUNK_AT_END, "internal error: junk on end"},
    {REG_ERR_EMPTY_REPEAT, "*+ operand could be empty"},
    {REG_ERR_NESTED_REPEAT, "nested *?+"},
    {REG_ERR_BAD_RANGE, "invalid [] range"},
    {REG_ERR_UNMATCHED_BRACKET, "unmatched []"},
    {REG_ERR_UNEXPECTED_END, "internal error: \\0|) unexpected"},
    {REG_ERR_REPEAT_FOLLOWS_NOTHING, "?+* follows nothing"},
    {REG_ERR_TRAILING_BACKSLASH, "trailing \\"},
    {REG_ERR_EMPTY_SPAN, "internal error: strcspn 0"},
    {REG_ERR_NULL_PROGRAM, "NULL regexp"},
    {0, "Unknown error"},
};

}  // namespace

const char* regerrortext(int nCode) {
  const SRegErrorRow* pRow = g_regErrorTable;
  while (pRow->nCode != nCode && pRow->nCode != 0) ++pRow;
  return pRow->pszMessage;
}

void CRegErrorHandler::regerrmessage(int nCode) { m_strErrorText = regerrortext(nCode); }
