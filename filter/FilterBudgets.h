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
