// The two list files beside the executable: locating them, reading one whole,
// splitting it into entries and the one code-page conversion of entries.
// Entry point: LoadListFile. Everything here runs once at start-up and costs
// O(file size).
//
// List file format: entries are separated by any run of CR, LF and Ctrl-Z
// (SUB) bytes; entries are not trimmed; a NUL byte ends an entry's text; a
// file that begins or ends with a separator, or is empty, yields an empty
// entry there; a missing or unreadable file yields no entry at all.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Cuts `path` after its last `chSeparator`; empty when there is none.
std::string CutToDirectory(const std::string& path, char chSeparator);

// The folder of the running executable with its trailing separator, however
// long, or the empty string (the current folder) when the path is not
// available.
std::string GetExeDirectory();

// Reads the whole file; false on any failure (missing, folder, short read,
// exhausted memory).
bool ReadWholeFile(const std::string& path, std::vector<char>& bytes);

// Splits `bytes` into entries and makes them the content of `list`. The
// buffer is expected to end with the one NUL that LoadListFile appends, and
// is changed on the way. With pOffsets, it receives the byte offset in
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

// Replaces every byte 0xFC (u with diaeresis, Windows code page 1252) by 0x81
// (the same letter in the console code pages 437 and 850).
void ConvertEntryCodePage(std::string& entry);
