// Readable listings of node programs and search hints, for tests and
// debugging.
//
// Entry point: regdump. One line per node in memory order: offset, opcode
// name, where the link leads ("-> 43", "<- 4" backward for OP_LOOPBACK, "-"
// for none) and the operand as an escaped quoted string for literals and sets.
// The item node of a repeat is indented under it. Reads only the given bytes,
// whatever they hold; cost O(program size).
#pragma once

#include <cstddef>
#include <string>

#include "RegProgram.h"

// The nodes of nSize program bytes, e.g.
//       0 MAGIC
//       1 ALT         -> 12
//       4 REPEAT0     -> 12
//       7   LITERAL   -        "b"
//      12 END         -
std::string regdump(const unsigned char* pProgram, int nSize);

// The program's nodes followed by its hints line; for a record without a
// program, "no program: " and its error text, then the hints line.
std::string regdump(const CRegProgram& program);

// One line: "hints: first \"a\" | anchored no | literal \"de\" at 35", with "-"
// for a hint that is not set.
std::string regdumphints(const CRegProgram& program);

// The bytes quoted and escaped: printable ASCII as is, '"' and '\' with a
// backslash, every other byte as \xNN.
std::string regquotebytes(const unsigned char* pBytes, size_t nLength);

// The opcode's name ("ALT", "OPEN3", "CLOSE3", "?0E" for an unknown value).
std::string regopcodename(unsigned char chOpcode);
