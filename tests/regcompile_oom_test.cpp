// Out of memory while compiling: std::bad_alloc from the allocation of the
// program bytes passes out of regcomp unchanged, the record keeps no program,
// and nothing leaks (the sanitizer build checks leaks at exit).
//
// This executable replaces the array forms of operator new/delete so that one
// array allocation can be made to fail; scalar allocations are untouched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "RegProgram.h"
#include "support/ProgramChecks.h"

namespace {
int g_nFailArrayNewIn = -1;  // >= 0: that many array allocations succeed, then one fails
}  // namespace

void* operator new[](std::size_t nBytes) {
  if (g_nFailArrayNewIn == 0) {
    g_nFailArrayNewIn = -1;
    throw std::bad_alloc();
  }
  if (g_nFailArrayNewIn > 0) --g_nFailArrayNewIn;
  return ::operator new(nBytes);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

TEST(RegCompileOomTest, BadAllocPassesOutWithNoProgramLeft) {
  for (const char* pszPattern : {"", "a", "(a|b)*c", "^ab"}) {
    SCOPED_TRACE(pszPattern);
    CRegProgram program;
    g_nFailArrayNewIn = 0;
    EXPECT_THROW(program.regcomp(pszPattern), std::bad_alloc);
    g_nFailArrayNewIn = -1;
    testsupport::ExpectFailedState(program);
    EXPECT_FALSE(program.m_bCompiled);
  }
}

TEST(RegCompileOomTest, CompilingWorksAgainAfterwards) {
  g_nFailArrayNewIn = -1;
  CRegProgram program;
  EXPECT_TRUE(program.regcomp("ab*c"));
  EXPECT_EQ(program.m_nProgramSize, 25);
}

}  // namespace
