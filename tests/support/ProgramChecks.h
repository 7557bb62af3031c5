// Checks of a compiled program's record shared by the engine's tests.
// Entry point: testsupport::ExpectFailedState. Cost: a few comparisons.
#pragma once

#include <gtest/gtest.h>

#include "RegProgram.h"

namespace testsupport {

// A failed compile leaves no program and no hint behind.
inline void ExpectFailedState(const CRegProgram& program) {
  EXPECT_EQ(program.m_pProgram, nullptr);
  EXPECT_EQ(program.m_nProgramSize, 0);
  EXPECT_EQ(program.m_chFirstByte, 0);
  EXPECT_EQ(program.m_bAnchored, 0);
  EXPECT_EQ(program.m_pRequiredLiteral, nullptr);
  EXPECT_EQ(program.m_nRequiredLength, 0);
}

}  // namespace testsupport
