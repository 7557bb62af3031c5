// Every memory and work bound of the filter's own code, in one place, each
// with its reason. The engine's bounds are in regex/RegBudgets.h, the
// platform's (stream blocks, large blocks, the heap's first step) beside
// their code in platform/, the checker's in check/CheckBudgets.h.
#pragma once

#include <cstddef>

// ---- The read loop (LineRules.h) ---------------------------------------------

// Size of the scratch buffer first reserved for a line's decision text when
// it must be copied (a NUL inside the line, after trailing CR or space).
// Lines of any length are decided and written whole; the buffer grows with
// the longest such line.
inline constexpr std::size_t LINE_BUFFER_SIZE = 4096;

// Lines the read loop decides together at most: the complete lines the input
// buffer holds, up to this many, so that the set matcher walks several at
// once (REG_SET_LANES in lock step) and its lanes rarely stand idle at the
// end of a batch. The loop keeps a few words per line on the stack (about
// 3 KB in all); the lines themselves stay in the input buffer.
inline constexpr std::size_t DECIDE_BATCH_LINES = 64;

// ---- The exact list (ExactList.h) --------------------------------------------

// The exact table's load at most: the table is the smallest power of two
// with at least EXACT_TABLE_LOAD_DEN / EXACT_TABLE_LOAD_NUM slots per entry,
// so 4/3 to 8/3 slots per entry. Linear probing then stays a few slots long
// (and the tags spare most probes the entry's bytes), while the table of a
// list of 12 M entries of 8 bytes takes 64 MB beside the file's 108 MB.
inline constexpr std::size_t EXACT_TABLE_LOAD_NUM = 3;
inline constexpr std::size_t EXACT_TABLE_LOAD_DEN = 4;

// ---- A command run under the filter (CommandRun.h) ---------------------------

// How long the pipe must stay empty after the command has ended before its
// output counts as over. Everything the command itself wrote is in the pipe
// when it ends and is read at once; what can still come later is only the
// output of a child it left running (a daemon, a compiler server) that holds
// the pipe open, and a wait for that must not hold up the end of a build. A
// tenth of a second also catches the last lines of children that end just
// after the command, and is what the end of a run may take longer at most
// (twice that: the command's end itself is noticed within this time).
inline constexpr int RUN_DRAIN_MILLISECONDS = 100;
