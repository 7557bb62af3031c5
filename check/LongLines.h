// The lines --suggest does not hold whole: a line longer than
// SUGGEST_MAX_LINE_LENGTH is read as it comes, in pieces (CLongLineReader),
// and only what the checks need is kept of it (CLongLine: its head, its
// tail, the set of bytes it holds), so that a long line that must stay still
// refuses every entry that could drop it (CPatternReach).
//
// Entry points: CLongLineReader, CPatternReach. Cost: O(piece length) per
// piece, whatever the line's length; memory O(SUGGEST_LONG_LINE_EDGE_BYTES)
// per line. CPatternReach: O(pattern length) once, then per line at most
// the pattern's literal start and end compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "CheckBudgets.h"

// What is kept of a long line: its first and last SUGGEST_LONG_LINE_EDGE_BYTES
// bytes and every byte value it holds.
struct CLongLine {
  std::string m_strHead;
  std::string m_strTail;
  std::uint64_t m_bytes[4] = {};  // bit b: byte value b occurs in the line
  void AddBytes(std::string_view text);
  bool Holds(unsigned char ch) const { return (m_bytes[ch >> 6] >> (ch & 63)) & 1u; }
};

// Reads one line's decision text (the bytes before its first NUL, end
// trimmed of CR, LF and space, as the filter decides it) from the pieces it
// comes in, without holding it.
class CLongLineReader {
 public:
  // Takes the next piece of the line as read (NUL bytes and all, no LF).
  void Take(const char* pData, std::size_t nSize);
  // The bytes of the decision text (known once the last piece is taken).
  std::uint64_t Length() const { return m_nLength; }
  // Its first SUGGEST_LONG_LINE_EDGE_BYTES bytes (the whole text when no longer).
  std::string_view Head() const { return std::string_view(m_strHead).substr(0, m_nLength); }
  // What is kept of the line (after the last piece).
  CLongLine Kept() const;
  // True when a piece, or the bytes around a cut between two, looks like a
  // diagnostic (LooksLikeDiagnostic).
  bool DiagnosticInside() const { return m_bDiagnostic; }
  // Ready for the next line.
  void Clear();

 private:
  CLongLine m_kept;
  std::string m_strHead;     // raw bytes from the start, up to the edge's size
  std::string m_strPending;  // CR and space bytes after the last other byte (their last edge's size)
  std::uint64_t m_nPending = 0;  // all of them
  std::uint64_t m_nLength = 0;   // bytes up to the last byte not trimmed
  std::string m_strSeam;     // the last SUGGEST_LONG_LINE_SEAM_BYTES bytes of the piece before
  bool m_bNul = false;       // the decision text has ended at a NUL
  bool m_bDiagnostic = false;
};

// What an entry (a pattern of MuffraLinesRE.txt) needs of a line to match
// it, read once from the pattern: its literal start and end where it is
// anchored, and the bytes it can match at all.
class CPatternReach {
 public:
  explicit CPatternReach(const std::string& pattern);
  // False when the pattern surely matches no line of which `line` was kept:
  // its literal start is not the head's, its literal end not the tail's,
  // or the line holds a byte the pattern can match nowhere. True
  // otherwise: it may drop the line.
  bool CouldMatch(const CLongLine& line) const;

 private:
  std::string m_strHead;  // folded
  std::string m_strTail;  // folded
  std::uint64_t m_bytes[4] = {};
};
