// The list file format: reading one file whole, splitting it into entries,
// the one code-page conversion of entries and where each entry stands in its
// file. (Where the files are found is ExeDirectory's job.)
// Entry point: LoadListFile. Everything here runs once at start-up and costs
// O(file size).
//
// List file format: entries are separated by any run of CR, LF and Ctrl-Z
// (SUB) bytes; entries are not trimmed; a NUL byte ends an entry's text; a
// file that begins or ends with a separator, or is empty, yields an empty
// entry there; a missing or unreadable file yields no entry at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Platform.h"

// Reads the whole file; false on any failure (missing, folder, short read,
// exhausted memory).
bool ReadWholeFile(const std::string& path, std::vector<char>& bytes);
// The same into a buffer that is not zeroed first (for a large list kept as read).
bool ReadWholeFile(const std::string& path, platform::CRawBytes& bytes);

// A list file separator: CR, LF or Ctrl-Z (SUB).
inline bool IsListSeparator(char ch) { return ch == '\r' || ch == '\n' || ch == '\x1A'; }

// Nonzero when one of the eight bytes of nWord is chByte (exact: the borrow
// of the subtraction can only flag bytes above a byte that matched).
inline std::uint64_t WordHasByte(std::uint64_t nWord, unsigned char chByte) {
  constexpr std::uint64_t ONES = 0x0101010101010101ull;
  const std::uint64_t nX = nWord ^ (chByte * ONES);
  return (nX - ONES) & ~nX & (0x80 * ONES);
}

// The first separator at or after k among the nSize bytes at pBytes, or
// nSize: eight bytes at a time while none of them is one.
inline std::size_t SkipToListSeparator(const char* pBytes, std::size_t k, std::size_t nSize) {
  for (; k + 8 <= nSize; k += 8) {
    std::uint64_t nWord;
    std::memcpy(&nWord, pBytes + k, sizeof nWord);
    if ((WordHasByte(nWord, '\n') | WordHasByte(nWord, '\r') | WordHasByte(nWord, 0x1A)) != 0) break;
  }
  while (k < nSize && !IsListSeparator(pBytes[k])) ++k;
  return k;
}

// The one splitting rule of list files: calls onPiece(nStart, nEnd) for each
// piece [nStart, nEnd) of the nSize bytes at pBytes, in file order. Pieces are
// separated by runs of separators; a leading or trailing run, and an empty
// buffer, give an empty piece there. An entry's text is its piece up to the
// first NUL. The run after a piece is passed before onPiece is called, so
// onPiece may overwrite the piece and that run. One pass, O(nSize).
template <class TOnPiece>
void ForEachListPiece(const char* pBytes, std::size_t nSize, TOnPiece&& onPiece) {
  std::size_t nStart = 0;
  std::size_t k = 0;
  for (;;) {
    k = SkipToListSeparator(pBytes, k, nSize);
    const std::size_t nEnd = k;
    while (k < nSize && IsListSeparator(pBytes[k])) ++k;
    onPiece(nStart, nEnd);
    if (nEnd == nSize) return;
    nStart = k;
  }
}

// Splits `bytes` into entries and makes them the content of `list`. The
// buffer may end with the NUL that LoadListFile appends (it ends the last
// entry's text like any NUL); it is not changed. With pOffsets, it receives the byte offset in
// `bytes` at which each entry's piece begins (one per entry; an empty entry
// at the end of the file stands at the file's size).
void SplitLines(std::vector<char>& bytes, std::vector<std::string>& list,
                std::vector<std::size_t>* pOffsets = nullptr);

// Where the entries of a loaded list stand in their file, for diagnostics.
struct CListFileMap {
  bool m_bRead = false;                     // the file was read and split
  std::vector<char> m_fileBytes;            // the file exactly as read
  std::vector<std::size_t> m_entryOffsets;  // byte offset of each entry's piece

  // The 1-based line of the file on which each entry begins, in one pass.
  // Lines end at LF, CR LF or a lone CR; a Ctrl-Z byte ends no line.
  std::vector<std::size_t> EntryLineNumbers() const;
  // The 1-based column, in bytes, at which each entry begins on its line:
  // entries that only a Ctrl-Z separates share a line, and the column tells
  // them apart.
  std::vector<std::size_t> EntryColumnNumbers() const;
};

// ReadWholeFile, one NUL appended, SplitLines. A file that cannot be read,
// or that memory runs out for while it is read or split, leaves `list` as it
// was: to the filter it is no list at all. With pMap, it also receives the
// file's bytes and where each entry stands in them.
void LoadListFile(const std::string& path, std::vector<std::string>& list, CListFileMap* pMap = nullptr);

// The one conversion of list entries: the byte 0xFC (u with diaeresis,
// Windows code page 1252) becomes 0x81 (the same letter in the console code
// pages 437 and 850); every other byte stays.
inline constexpr unsigned char ENTRY_CONVERTED_BYTE = 0xFC;
inline constexpr unsigned char ENTRY_CONVERTED_TO = 0x81;
inline unsigned char ConvertEntryByte(unsigned char ch) { return ch == ENTRY_CONVERTED_BYTE ? ENTRY_CONVERTED_TO : ch; }
// Converts every byte of the entry (ConvertEntryByte).
void ConvertEntryCodePage(std::string& entry);
