// The exact stage's comparison and its hash table. Entry point:
// CExactList::MatchesExactList. Entries are folded once when the table is
// built; a line is folded and hashed a word at a time: O(length) per line,
// one probe run of a few slots.
#include "ExactList.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "ListFiles.h"
#include "RegPattern.h"


bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (regfoldascii(static_cast<unsigned char>(left[i])) != regfoldascii(static_cast<unsigned char>(right[i]))) {
      return false;
    }
  }
  return true;
}

std::string FoldAsciiCase(std::string_view text) {
  std::string folded(text);
  for (char& ch : folded) ch = static_cast<char>(regfoldascii(static_cast<unsigned char>(ch)));
  return folded;
}

bool MatchesExactList(const std::string& line, const std::vector<std::string>& exactList) {
  for (const std::string& entry : exactList) {
    if (EqualsIgnoringAsciiCase(line, entry)) return true;
  }
  return false;
}

namespace {

constexpr std::uint64_t HASH_MULTIPLIER = 0x9E3779B97F4A7C15ull;
// Tags of fewer bits than this would send too many probes to the entries'
// bytes; such tables take 64-bit slots instead.
constexpr unsigned MIN_TAG_BITS = 4;

inline std::uint64_t LoadWord(const char* p) {
  std::uint64_t nWord;
  std::memcpy(&nWord, p, sizeof nWord);
  return nWord;
}

// The last nLength (under 8) bytes at p as a word, zero above them.
inline std::uint64_t LoadTail(const char* p, std::size_t nLength) {
  std::uint64_t nWord = 0;
  for (std::size_t i = nLength; i-- > 0;) nWord = (nWord << 8) | static_cast<unsigned char>(p[i]);
  return nWord;
}

// Hash of the folded text: a word at a time, the fold done on the word.
// Equal texts under EqualsIgnoringAsciiCase hash alike.
std::uint64_t FoldHash(const char* p, std::size_t nLength) {
  std::uint64_t nHash = nLength * HASH_MULTIPLIER;
  std::size_t i = 0;
  for (; i + 8 <= nLength; i += 8) {
    nHash = (nHash ^ regfoldasciiword(LoadWord(p + i))) * HASH_MULTIPLIER;
    nHash ^= nHash >> 29;
  }
  if (i < nLength) {
    // The tail loaded byte by byte is the same word whatever the byte order,
    // so the word loads above need only agree between entry and line.
    nHash = (nHash ^ regfoldasciiword(LoadTail(p + i, nLength - i))) * HASH_MULTIPLIER;
  }
  nHash ^= nHash >> 32;
  nHash *= 0xD6E8FEB86659FD93ull;
  nHash ^= nHash >> 32;
  return nHash;
}

}  // namespace

CExactList::CExactList(const std::vector<std::string>& exactList) {
  std::size_t nBytes = 0;
  std::size_t nEntries = 0;
  for (const std::string& entry : exactList) {
    if (entry.find('\0') != std::string::npos) {
      m_nulEntries.push_back(FoldAsciiCase(entry));
    } else {
      nBytes += entry.size() + 1;
      ++nEntries;
    }
  }
  // Each entry followed by a NUL that ends it; m_arena is complete before
  // the table takes offsets into it and never changes afterwards.
  m_arena.reserve(nBytes);
  for (const std::string& entry : exactList) {
    if (entry.find('\0') != std::string::npos) continue;
    for (const char ch : entry) m_arena.push_back(static_cast<char>(regfoldascii(static_cast<unsigned char>(ch))));
    m_arena.push_back('\0');
  }
  BuildTable(nEntries);
  std::size_t nOffset = 0;
  while (nOffset < m_arena.size()) {
    const std::size_t nLength = std::strlen(m_arena.data() + nOffset);
    Insert(nOffset, nLength);
    nOffset += nLength + 1;
  }
}

CExactList::CExactList(CListFileBytes&& file) : m_arena(std::move(file.m_bytes)) {
  // The buffer is not grown (no closing NUL appended): a file's last entry
  // may end at the buffer's end, which the look-up accepts as its end.
  char* const pBytes = m_arena.data();
  std::size_t nEntries = 0;
  ForEachListPiece(pBytes, m_arena.size(), [&](std::size_t, std::size_t) { ++nEntries; });
  BuildTable(nEntries);
  struct SPendingEntry {
    std::size_t nOffset;
    std::size_t nLength;
    std::uint64_t nHash;
  };
  constexpr std::size_t INSERT_AHEAD = 16;
  SPendingEntry pending[INSERT_AHEAD];
  std::size_t nPending = 0;
  ForEachListPiece(pBytes, m_arena.size(), [&](std::size_t nStart, std::size_t nEnd) {
    std::size_t k = nStart;
    // Whole words while they hold neither a NUL nor the converted byte.
    for (; k + 8 <= nEnd; k += 8) {
      const std::uint64_t nWord = LoadWord(pBytes + k);
      if ((WordHasByte(nWord, 0) | WordHasByte(nWord, ENTRY_CONVERTED_BYTE)) != 0) break;
      const std::uint64_t nFolded = regfoldasciiword(nWord);
      std::memcpy(pBytes + k, &nFolded, sizeof nFolded);
    }
    for (; k < nEnd && pBytes[k] != '\0'; ++k) {
      pBytes[k] = static_cast<char>(regfoldascii(ConvertEntryByte(static_cast<unsigned char>(pBytes[k]))));
    }
    if (nEnd < m_arena.size()) pBytes[nEnd] = '\0';  // the separator after the piece
    // Inserted a few entries later, in the same order, their slots asked
    // for meanwhile: a large table misses the cache on nearly every insert.
    SPendingEntry& entry = pending[nPending++];
    entry = {nStart, k - nStart, FoldHash(pBytes + nStart, k - nStart)};
    PrefetchSlot(entry.nHash);
    if (nPending == INSERT_AHEAD) {
      for (const SPendingEntry& ready : pending) InsertHashed(ready.nOffset, ready.nLength, ready.nHash);
      nPending = 0;
    }
  });
  for (std::size_t i = 0; i < nPending; ++i) InsertHashed(pending[i].nOffset, pending[i].nLength, pending[i].nHash);
}

void CExactList::PrefetchSlot(std::uint64_t nHash) const {
#if defined(__GNUC__) || defined(__clang__)
  const std::size_t nSlot = static_cast<std::size_t>(nHash) & m_nMask;
  if (!m_table32.empty()) {
    __builtin_prefetch(m_table32.data() + nSlot);
  } else {
    __builtin_prefetch(m_table64.data() + nSlot);
  }
#else
  (void)nHash;
#endif
}

void CExactList::BuildTable(std::size_t nEntries) {
  std::size_t nSlots = 1;
  while (nSlots * EXACT_TABLE_LOAD_NUM < (nEntries + 1) * EXACT_TABLE_LOAD_DEN) nSlots *= 2;
  m_nMask = nSlots - 1;
  // Stored values run from 1 (offset 0) to the arena's size + 1 (an empty
  // entry at the very end of a file).
  m_nOffsetBits = 1;
  while ((std::uint64_t{1} << m_nOffsetBits) <= m_arena.size() + 1) ++m_nOffsetBits;
  if (m_nOffsetBits + MIN_TAG_BITS <= 32) {
    m_nTagBits = 32 - m_nOffsetBits;
    m_table32.assign(nSlots, 0);
  } else {
    m_nTagBits = 64 - m_nOffsetBits;
    m_table64.assign(nSlots, 0);
  }
}

void CExactList::Insert(std::size_t nOffset, std::size_t nLength) {
  InsertHashed(nOffset, nLength, FoldHash(m_arena.data() + nOffset, nLength));
}

void CExactList::InsertHashed(std::size_t nOffset, std::size_t nLength, std::uint64_t nHash) {
  const char* const pEntry = m_arena.data() + nOffset;
  const std::uint64_t nValue = ((nHash >> (64 - m_nTagBits)) << m_nOffsetBits) | (nOffset + 1);
  if (!m_table32.empty()) {
    if (!InsertInto(m_table32, nHash, static_cast<std::uint32_t>(nValue), pEntry, nLength)) return;
  } else if (!InsertInto(m_table64, nHash, nValue, pEntry, nLength)) {
    return;
  }
  if (nLength >= m_nLengthLimit) {
    m_nLengthLimit = nLength + 1;
    m_lengthBits.resize((m_nLengthLimit + 63) / 64, 0);
  }
  m_lengthBits[nLength >> 6] |= std::uint64_t{1} << (nLength & 63);
}

template <class TSlot>
bool CExactList::InsertInto(CTable<TSlot>& table, std::uint64_t nHash, TSlot nValue, const char* pEntry,
                            std::size_t nLength) {
  // One walk both finds a duplicate (same tag, same text) and the empty slot
  // the new entry takes.
  const TSlot nOffsetMask = static_cast<TSlot>((TSlot{1} << m_nOffsetBits) - 1);
  std::size_t nSlot = static_cast<std::size_t>(nHash) & m_nMask;
  for (; table[nSlot] != 0; nSlot = (nSlot + 1) & m_nMask) {
    const TSlot nOld = table[nSlot];
    if ((nOld >> m_nOffsetBits) == (nValue >> m_nOffsetBits) &&
        EntryEquals(static_cast<std::size_t>(nOld & nOffsetMask) - 1, pEntry, nLength)) {
      return false;
    }
  }
  table[nSlot] = nValue;
  return true;
}

bool CExactList::EntryEquals(std::size_t nOffset, const char* pLine, std::size_t nLength) const {
  const std::size_t nArena = m_arena.size();
  if (nLength > nArena - nOffset) return false;
  const char* const pEntry = m_arena.data() + nOffset;
  if (nOffset + nLength < nArena && pEntry[nLength] != '\0') return false;  // the entry is longer
  std::size_t i = 0;
  for (; i + 8 <= nLength; i += 8) {
    if (regfoldasciiword(LoadWord(pLine + i)) != LoadWord(pEntry + i)) return false;
  }
  for (; i < nLength; ++i) {
    if (regfoldascii(static_cast<unsigned char>(pLine[i])) != static_cast<unsigned char>(pEntry[i])) return false;
  }
  // Equal bytes with a NUL among them would mean the entry ends earlier.
  return nLength == 0 || std::memchr(pLine, '\0', nLength) == nullptr;
}

template <class TSlot>
bool CExactList::Find(const CTable<TSlot>& table, const char* pLine, std::size_t nLength, std::uint64_t nHash,
                      std::size_t* pOffset) const {
  const TSlot nTag = static_cast<TSlot>(nHash >> (64 - m_nTagBits));
  const TSlot nOffsetMask = static_cast<TSlot>((TSlot{1} << m_nOffsetBits) - 1);
  // The table always holds an empty slot, so the probe ends.
  for (std::size_t nSlot = static_cast<std::size_t>(nHash) & m_nMask;; nSlot = (nSlot + 1) & m_nMask) {
    const TSlot nValue = table[nSlot];
    if (nValue == 0) return false;
    if (static_cast<TSlot>(nValue >> m_nOffsetBits) != nTag) continue;
    const std::size_t nOffset = static_cast<std::size_t>(nValue & nOffsetMask) - 1;
    if (EntryEquals(nOffset, pLine, nLength)) {
      *pOffset = nOffset;
      return true;
    }
  }
}

bool CExactList::FindOffset(const char* pLine, std::size_t nLength, std::uint64_t nHash,
                            std::size_t* pOffset) const {
  return m_table32.empty() ? Find(m_table64, pLine, nLength, nHash, pOffset)
                           : Find(m_table32, pLine, nLength, nHash, pOffset);
}

bool CExactList::MatchesHashed(const char* pLine, std::size_t nLength) const {
  for (const std::string& entry : m_nulEntries) {
    if (EqualsIgnoringAsciiCase(entry, std::string_view(pLine, nLength))) return true;
  }
  if (!HasEntryOfLength(nLength)) return false;
  std::size_t nOffset = 0;
  return FindOffset(pLine, nLength, FoldHash(pLine, nLength), &nOffset);
}

bool CExactList::FindEntry(const char* pLine, std::size_t nLength, std::size_t* pOffset) const {
  // A duplicate never enters the table, so the entry found is the first.
  if (!HasEntryOfLength(nLength)) return false;
  return FindOffset(pLine, nLength, FoldHash(pLine, nLength), pOffset);
}
