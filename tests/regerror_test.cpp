// The engine's error table: every code's exact message, the fallback for codes
// the table does not list, and replacement of the error text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RegProgram.h"

namespace {

struct SErrorCase {
  int nCode;
  const char* pszMessage;
};

// Written out independently of the table in the engine.
const SErrorCase kMessages[] = {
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
};

TEST(RegErrorTest, EveryListedCodeGivesItsMessage) {
  for (const SErrorCase& row : kMessages) {
    SCOPED_TRACE(row.nCode);
    CRegErrorHandler handler;
    handler.regerrmessage(row.nCode);
    EXPECT_EQ(handler.m_strErrorText, row.pszMessage);
    EXPECT_STREQ(regerrortext(row.nCode), row.pszMessage);
  }
}

TEST(RegErrorTest, UnlistedCodesGiveUnknownError) {
  for (int nCode : {0, 25, -1, 26, 100, -24, 2147483647, -2147483647 - 1}) {
    SCOPED_TRACE(nCode);
    CRegErrorHandler handler;
    handler.regerrmessage(nCode);
    EXPECT_EQ(handler.m_strErrorText, "Unknown error");
    EXPECT_STREQ(regerrortext(nCode), "Unknown error");
  }
}

// The two messages whose backslashes are easy to get wrong, checked by
// length and by the exact characters.
TEST(RegErrorTest, BackslashesInMessagesAreLiteralCharacters) {
  const std::string strTwenty = regerrortext(20);
  ASSERT_EQ(strTwenty.size(), 31u);
  EXPECT_EQ(strTwenty[16], '\\');  // the 17th character
  EXPECT_EQ(strTwenty[17], '0');   // the 18th character
  EXPECT_EQ(strTwenty.substr(18), "|) unexpected");

  const std::string strTwentyTwo = regerrortext(22);
  ASSERT_EQ(strTwentyTwo.size(), 10u);
  EXPECT_EQ(strTwentyTwo.back(), '\\');
  EXPECT_EQ(strTwentyTwo.substr(0, 9), "trailing ");
}

TEST(RegErrorTest, ASecondCodeReplacesTheFirstMessage) {
  CRegErrorHandler handler;
  handler.regerrmessage(5);  // a long message
  handler.regerrmessage(17);
  EXPECT_EQ(handler.m_strErrorText, "nested *?+");
  handler.regerrmessage(0);
  EXPECT_EQ(handler.m_strErrorText, "Unknown error");
  handler.regclearerror();
  EXPECT_TRUE(handler.m_strErrorText.empty());
}

TEST(RegErrorTest, HandingOnReplacesTheReceiversText) {
  CRegErrorHandler giver;
  CRegErrorHandler receiver;
  receiver.regerrmessage(5);
  giver.regerrmessage(11);
  giver.reghandon(receiver);
  EXPECT_EQ(receiver.m_strErrorText, "regexp too big");
  CRegErrorHandler empty;
  empty.reghandon(receiver);
  EXPECT_TRUE(receiver.m_strErrorText.empty());
}

}  // namespace
