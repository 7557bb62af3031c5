// The exact stage: the list of exact lines, compared with the ASCII capitals
// A-Z folded to a-z and nothing else. Entry point: CExactList::MatchesExactList
// (MatchesExactList over a plain vector is the oracle it is tested against).
// Building costs O(list size); each look-up costs O(line length), whatever the
// size of the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ListFiles.h"
#include "FilterBudgets.h"
#include "Platform.h"

// The comparison of the exact stage: same length and the same bytes once the
// ASCII capitals A-Z are mapped to a-z. No other byte is folded.
bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right);

// The text with the ASCII capitals A-Z mapped to a-z: two texts are equal
// under EqualsIgnoringAsciiCase exactly when their folded forms are equal.
std::string FoldAsciiCase(std::string_view text);

// The exact stage as a plain scan over the list, in list order.
bool MatchesExactList(const std::string& line, const std::vector<std::string>& exactList);

// The exact list as an open-addressed hash table: the same answers as
// MatchesExactList in O(line length) per line, however many entries the
// list holds. Memory: the entries' bytes once (for a list file, the file's
// own buffer, folded in place) plus 4 or 8 bytes per table slot (see
// EXACT_TABLE_LOAD_NUM).
//
// Invariants relied on by the look-up:
//   * m_arena holds every entry folded (A-Z as a-z); the entry whose table
//     value is v starts at m_arena[v - 1] and ends at the first NUL after it
//     or at the end of m_arena. Entry texts hold no NUL (an entry given with
//     a NUL inside is kept in m_nulEntries and compared plainly instead).
//   * a slot is 0 when empty, else (tag << m_nOffsetBits) | (offset + 1),
//     where tag is the top bits of the entry's hash; equal texts under the
//     fold hash alike (the hash folds each word before mixing it in).
//   * the table's size is a power of two, and it always has an empty slot.
class CExactList {
 public:
  explicit CExactList(const std::vector<std::string>& exactList);
  // The entries of a list file, from its bytes exactly as read: split as
  // SplitLines splits them, each entry's code page converted as
  // ConvertEntryCodePage does. The buffer is taken over and folded in place.
  explicit CExactList(CListFileBytes&& file);
  CExactList(const CExactList&) = delete;
  CExactList& operator=(const CExactList&) = delete;

  // Most lines have a length no entry has: those are answered here, by one
  // bit of the length table, before any call or hash.
  bool MatchesExactList(const char* pLine, std::size_t nLength) const {
    if (!HasEntryOfLength(nLength) && m_nulEntries.empty()) return false;
    return MatchesHashed(pLine, nLength);
  }
  // For diagnostics: the offset in the list's bytes of the first entry equal
  // to the line under the comparison (for a list built from a file's bytes,
  // where that entry's piece begins in the file); false when none is (or
  // when only an entry given with a NUL inside is).
  bool FindEntry(const char* pLine, std::size_t nLength, std::size_t* pOffset) const;

 private:
  bool HasEntryOfLength(std::size_t nLength) const {
    return nLength < m_nLengthLimit && ((m_lengthBits[nLength >> 6] >> (nLength & 63)) & 1) != 0;
  }
  bool MatchesHashed(const char* pLine, std::size_t nLength) const;
  void BuildTable(std::size_t nEntries);
  void Insert(std::size_t nOffset, std::size_t nLength);
  void InsertHashed(std::size_t nOffset, std::size_t nLength, std::uint64_t nHash);
  // The slot a hash starts its probe at, asked for ahead of the insert.
  void PrefetchSlot(std::uint64_t nHash) const;
  // False when the entry is there already.
  template <class TSlot>
  using CTable = std::vector<TSlot, platform::CRawAllocator<TSlot>>;
  template <class TSlot>
  bool InsertInto(CTable<TSlot>& table, std::uint64_t nHash, TSlot nValue, const char* pEntry,
                  std::size_t nLength);
  template <class TSlot>
  bool Find(const CTable<TSlot>& table, const char* pLine, std::size_t nLength, std::uint64_t nHash,
            std::size_t* pOffset) const;
  bool FindOffset(const char* pLine, std::size_t nLength, std::uint64_t nHash, std::size_t* pOffset) const;
  bool EntryEquals(std::size_t nOffset, const char* pLine, std::size_t nLength) const;

  platform::CRawBytes m_arena;
  // The table: 32-bit slots when offsets leave room for a tag of at least
  // four bits there, else 64-bit slots; exactly one of the two is in use.
  CTable<std::uint32_t> m_table32;
  CTable<std::uint64_t> m_table64;
  std::size_t m_nMask = 0;
  unsigned m_nOffsetBits = 0;
  unsigned m_nTagBits = 0;
  std::vector<std::string> m_nulEntries;  // folded; rare (never from a list file)
  // Bit n of m_lengthBits: some entry is n bytes long (n below
  // m_nLengthLimit, one more than the longest entry). Lines of any other
  // length, longer ones included, are answered without hashing them.
  std::vector<std::uint64_t> m_lengthBits;
  std::size_t m_nLengthLimit = 0;
};
