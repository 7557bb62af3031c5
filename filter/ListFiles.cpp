// Reading and splitting the list files. Entry points: ReadListFileBytes (the
// bytes the stages are built in, entries as views into them) and
// LoadListFile (entries as strings). A file is read with one request into one
// buffer and split in a single pass (ForEachListPiece); LoadListFile copies
// each entry once into its slot: O(file size).
#include "ListFiles.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "Platform.h"

namespace {

template <class TBytes>
bool ReadWholeFileInto(const std::string& path, TBytes& bytes) {
  try {
    return platform::ReadFileBytes(path, bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<char>& bytes) { return ReadWholeFileInto(path, bytes); }

bool ReadWholeFile(const std::string& path, platform::CRawBytes& bytes) { return ReadWholeFileInto(path, bytes); }

void SplitLines(std::vector<char>& bytes, std::vector<std::string>& list, std::vector<std::size_t>* pOffsets) {
  const char* const pBytes = bytes.data();
  list.clear();
  // Exactly the entries there are: a guess from the size would reserve
  // millions of slots for a file of one huge entry.
  std::size_t nEntries = 0;
  ForEachListPiece(pBytes, bytes.size(), [&](std::size_t, std::size_t) { ++nEntries; });
  list.reserve(nEntries);
  if (pOffsets != nullptr) pOffsets->clear();
  ForEachListEntry(pBytes, bytes.size(), [&](std::size_t nStart, std::size_t nText) {
    list.emplace_back(pBytes + nStart, nText);
    if (pOffsets != nullptr) pOffsets->push_back(nStart);
  });
}

EListRead ReadListFileBytes(const std::string& path, platform::CRawBytes& bytes) {
  try {
    if (!platform::ReadFileBytes(path, bytes)) return EListRead::UNREADABLE;
  } catch (const std::bad_alloc&) {
    bytes = platform::CRawBytes();
    return EListRead::NO_MEMORY;
  }
  ConvertCodePageInPlace(bytes.data(), bytes.size());
  return EListRead::READ;
}

void ConvertCodePageInPlace(char* pBytes, std::size_t nSize) {
  char* const pEnd = pBytes + nSize;
  for (char* p = pBytes; p != pEnd;) {
    p = static_cast<char*>(std::memchr(p, 0xFC, static_cast<std::size_t>(pEnd - p)));
    if (p == nullptr) break;
    *p++ = static_cast<char>(0x81);
  }
}

void LoadListFile(const std::string& path, std::vector<std::string>& list, CListFileMap* pMap) {
  try {
    std::vector<char> bytes;
    if (!ReadWholeFile(path, bytes)) return;
    CListFileMap map;
    if (pMap != nullptr) map.m_fileBytes = bytes;
    bytes.push_back('\0');
    // Split into a list of its own, so that running out of memory half way
    // leaves the caller's list untouched.
    std::vector<std::string> entries;
    SplitLines(bytes, entries, pMap != nullptr ? &map.m_entryOffsets : nullptr);
    list.swap(entries);
    if (pMap != nullptr) {
      map.m_bRead = true;
      *pMap = std::move(map);
    }
  } catch (const std::bad_alloc&) {
    // Treated as an unreadable file: no list, and the caller goes on.
  }
}

namespace {

// Calls onEntry(nLine, nLineStart) for each entry, in order: the 1-based line
// on which its piece begins and the offset at which that line begins. Lines
// end at LF, CR LF or a lone CR; a Ctrl-Z byte ends no line. One pass.
// Invariant relied on: the offsets ascend (SplitLines makes them so).
template <class TOffsets, class TOnEntry>
void ForEachEntryLine(const char* pBytes, std::size_t nSize, const TOffsets& entryOffsets, TOnEntry&& onEntry) {
  std::size_t nLine = 1;
  std::size_t nLineStart = 0;
  std::size_t k = 0;
  for (const std::size_t nOffset : entryOffsets) {
    for (; k < nOffset && k < nSize; ++k) {
      if (pBytes[k] == '\n' || (pBytes[k] == '\r' && (k + 1 == nSize || pBytes[k + 1] != '\n'))) {
        ++nLine;
        nLineStart = k + 1;
      }
    }
    onEntry(nLine, nLineStart);
  }
}

}  // namespace

std::vector<std::size_t> CListFileMap::EntryLineNumbers() const {
  std::vector<std::size_t> lines;
  lines.reserve(m_entryOffsets.size());
  ForEachEntryLine(m_fileBytes.data(), m_fileBytes.size(), m_entryOffsets, [&](std::size_t nLine, std::size_t) { lines.push_back(nLine); });
  return lines;
}

std::vector<std::size_t> CListFileMap::EntryColumnNumbers() const {
  // The column counts from the byte after the last line end.
  std::vector<std::size_t> columns;
  columns.reserve(m_entryOffsets.size());
  ForEachEntryLine(m_fileBytes.data(), m_fileBytes.size(), m_entryOffsets, [&](std::size_t, std::size_t nLineStart) {
    columns.push_back(m_entryOffsets[columns.size()] - nLineStart + 1);
  });
  return columns;
}

void EntryLinesAndColumns(const char* pBytes, std::size_t nSize, const std::vector<std::string_view>& entries,
                          std::vector<std::size_t>& lines, std::vector<std::size_t>& columns) {
  // The offsets of the entries' pieces, read off their views as they are asked.
  struct SOffsets {
    const std::vector<std::string_view>& entries;
    const char* pBytes;
    struct SIterator {
      const std::string_view* p;
      const char* pBytes;
      std::size_t operator*() const { return static_cast<std::size_t>(p->data() - pBytes); }
      SIterator& operator++() {
        ++p;
        return *this;
      }
      bool operator!=(const SIterator& other) const { return p != other.p; }
    };
    SIterator begin() const { return {entries.data(), pBytes}; }
    SIterator end() const { return {entries.data() + entries.size(), pBytes}; }
  } offsets{entries, pBytes};
  lines.clear();
  columns.clear();
  lines.reserve(entries.size());
  columns.reserve(entries.size());
  ForEachEntryLine(pBytes, nSize, offsets, [&](std::size_t nLine, std::size_t nLineStart) {
    columns.push_back(static_cast<std::size_t>(entries[lines.size()].data() - pBytes) - nLineStart + 1);
    lines.push_back(nLine);
  });
}

void ConvertEntryCodePage(std::string& entry) {
  for (char& ch : entry) {
    ch = static_cast<char>(ConvertEntryByte(static_cast<unsigned char>(ch)));
  }
}
