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

// Codes 1..24 in ascending order; the row with code 0 ends the table. Message
// 20 is "internal error: " followed by the two characters backslash and zero,
// then "|) unexpected"; message 22 ends in a single backslash.
constexpr SRegErrorRow g_regErrorTable[] = {
    {1, "NULL argument to regexec"},
    {2, "corrupted regexp"},
    {3, "regexp corruption"},
    {4, "corrupted pointers"},
    {5, "internal error: bad call of regrepeat"},
    {6, "corrupted opcode"},
    {7, "NULL parm to regsub"},
    {8, "damaged regexp fed to regsub"},
    {9, "damaged match string"},
    {10, "NULL argument to regcomp"},
    {11, "regexp too big"},
    {12, "too many ()"},
    {13, "unterminated ()"},
    {14, "unmatched ()"},
    {15, "internal error: junk on end"},
    {16, "*+ operand could be empty"},
    {17, "nested *?+"},
    {18, "invalid [] range"},
    {19, "unmatched []"},
    {20, "internal error: \\0|) unexpected"},
    {21, "?+* follows nothing"},
    {22, "trailing \\"},
    {23, "internal error: strcspn 0"},
    {24, "NULL regexp"},
    {0, "Unknown error"},
};

}  // namespace

const char* regerrortext(int nCode) {
  const SRegErrorRow* pRow = g_regErrorTable;
  while (pRow->nCode != nCode && pRow->nCode != 0) ++pRow;
  return pRow->pszMessage;
}

void CRegErrorHandler::regerrmessage(int nCode) { m_strErrorText = regerrortext(nCode); }
