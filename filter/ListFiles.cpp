// Reading and splitting the list files. Entry point: LoadListFile.
// A file is read with one request into one buffer and split in a single pass
// (ForEachListPiece); each entry is copied once into its slot: O(file size).
#include "ListFiles.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "Platform.h"

bool ReadWholeFile(const std::string& path, std::vector<char>& bytes) {
  return platform::ReadFileBytes(path, bytes);
}

bool ReadWholeFile(const std::string& path, platform::CRawBytes& bytes) {
  return platform::ReadFileBytes(path, bytes);
}

void SplitLines(std::vector<char>& bytes, std::vector<std::string>& list, std::vector<std::size_t>* pOffsets) {
  const char* const pBytes = bytes.data();
  list.clear();
  list.reserve(bytes.size() / 60);
  if (pOffsets != nullptr) pOffsets->clear();
  ForEachListPiece(pBytes, bytes.size(), [&](std::size_t nStart, std::size_t nEnd) {
    const void* pNul = nEnd > nStart ? std::memchr(pBytes + nStart, '\0', nEnd - nStart) : nullptr;
    const std::size_t nText = pNul == nullptr ? nEnd - nStart
                                              : static_cast<std::size_t>(static_cast<const char*>(pNul) - (pBytes + nStart));
    list.emplace_back(pBytes + nStart, nText);
    if (pOffsets != nullptr) pOffsets->push_back(nStart);
  });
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
template <class TOnEntry>
void ForEachEntryLine(const std::vector<char>& fileBytes, const std::vector<std::size_t>& entryOffsets,
                      TOnEntry&& onEntry) {
  const std::size_t nSize = fileBytes.size();
  const char* const pBytes = fileBytes.data();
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
  ForEachEntryLine(m_fileBytes, m_entryOffsets, [&](std::size_t nLine, std::size_t) { lines.push_back(nLine); });
  return lines;
}

std::vector<std::size_t> CListFileMap::EntryColumnNumbers() const {
  // The column counts from the byte after the last line end.
  std::vector<std::size_t> columns;
  columns.reserve(m_entryOffsets.size());
  ForEachEntryLine(m_fileBytes, m_entryOffsets, [&](std::size_t, std::size_t nLineStart) {
    columns.push_back(m_entryOffsets[columns.size()] - nLineStart + 1);
  });
  return columns;
}

void ConvertEntryCodePage(std::string& entry) {
  for (char& ch : entry) {
    ch = static_cast<char>(ConvertEntryByte(static_cast<unsigned char>(ch)));
  }
}
