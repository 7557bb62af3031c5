// The filter driver: start-up, the exact stage and the read-decide-write loop.
// Entry point: RunFilter (FilterLines for a loop over given streams). Each
// line costs O(its length) in the driver, whatever the size of the exact
// list, plus the pattern stage's work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ListFiles.h"
#include "PatternStage.h"
#include "RegBudgets.h"
#include "Streams.h"


// Length of the first nLength bytes at pLine once trailing CR, LF and space
// bytes are removed. Nothing else is trimmed.
std::size_t TrimLineEnd(const char* pLine, std::size_t nLength);
// Removes trailing CR, LF and space bytes from `line`.
void TrimLineEnd(std::string& line);

// The comparison of the exact stage: same length and the same bytes once the
// ASCII capitals A-Z are mapped to a-z. No other byte is folded.
bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right);

// The text with the ASCII capitals A-Z mapped to a-z: two texts are equal
// under EqualsIgnoringAsciiCase exactly when their folded forms are equal.
std::string FoldAsciiCase(std::string_view text);

// The exact stage as a plain scan over the list, in list order.
bool MatchesExactList(const std::string& line, const std::vector<std::string>& exactList);

// The bytes of a list file exactly as read (nothing appended).
struct CListFileBytes {
  std::vector<char> m_bytes;
};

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

  bool MatchesExactList(const char* pLine, std::size_t nLength) const;

 private:
  void BuildTable(std::size_t nEntries);
  void Insert(std::size_t nOffset, std::size_t nLength);
  // False when the entry is there already.
  template <class TSlot>
  bool InsertInto(std::vector<TSlot>& table, std::uint64_t nHash, TSlot nValue, const char* pEntry,
                  std::size_t nLength);
  template <class TSlot>
  bool Find(const std::vector<TSlot>& table, const char* pLine, std::size_t nLength, std::uint64_t nHash,
            std::size_t* pOffset) const;
  bool FindOffset(const char* pLine, std::size_t nLength, std::uint64_t nHash, std::size_t* pOffset) const;
  bool EntryEquals(std::size_t nOffset, const char* pLine, std::size_t nLength) const;

  std::vector<char> m_arena;
  // The table: 32-bit slots when offsets leave room for a tag of at least
  // four bits there, else 64-bit slots; exactly one of the two is in use.
  std::vector<std::uint32_t> m_table32;
  std::vector<std::uint64_t> m_table64;
  std::size_t m_nMask = 0;
  unsigned m_nOffsetBits = 0;
  unsigned m_nTagBits = 0;
  std::vector<std::string> m_nulEntries;  // folded; rare (never from a list file)
  // m_bLengthUsed[n]: some entry is n bytes long. Lines of any other length,
  // longer ones included, are answered without hashing them.
  std::vector<bool> m_bLengthUsed;
};

// The exact table's load at most: the table is the smallest power of two
// with at least EXACT_TABLE_LOAD_DEN / EXACT_TABLE_LOAD_NUM slots per entry,
// so 4/3 to 8/3 slots per entry. Linear probing then stays a few slots long
// (and the tags spare most probes the entry's bytes), while the table of a
// list of 12 M entries of 8 bytes takes 64 MB beside the file's 108 MB.
inline constexpr std::size_t EXACT_TABLE_LOAD_NUM = 3;
inline constexpr std::size_t EXACT_TABLE_LOAD_DEN = 4;

// The read loop's view of each line of `input`: calls
// onLine(pLine, nWritten, pszDecision, nDecision), where the first nWritten
// bytes at pLine are the line as it is written when kept (the whole line,
// NUL bytes and all, end trimmed) and pszDecision, NUL-terminated at
// nDecision, is the text the line is decided on (the bytes before its first
// NUL, end trimmed). Both stay valid until onLine returns.
template <class TOnLine>
void ForEachDecidedLine(platform::CInputStream& input, TOnLine&& onLine);

// The read loop over given streams: every line that neither the exact list
// nor the pattern stage claims is written, trimmed, followed by a line end.
void FilterLines(platform::CInputStream& input, platform::COutputStream& output,
                 const CExactList& exactList, CPatternStage& patternStage);

// The list files' names; both are looked for in the executable's folder.
inline constexpr const char* EXACT_LIST_NAME = "MuffraLines.txt";
inline constexpr const char* PATTERN_LIST_NAME = "MuffraLinesRE.txt";

// Loads both list files from `directory` (empty or ending in a separator) and
// converts their entries. A list that cannot be read, or that memory runs
// out for, is left empty. The maps, when given, say where entries stand.
void LoadLists(const std::string& directory, std::vector<std::string>& exactEntries,
               std::vector<std::string>& patternEntries, CListFileMap* pExactMap = nullptr,
               CListFileMap* pPatternMap = nullptr);

// The cut-line handler of the filter (see CInputStream::CutLineHandler): a
// line that memory ran out for is kept, written through piece by piece with
// its end trimmed as for any kept line, then its line end. Trailing CR and
// space bytes are held back in the stream's buffer until a piece shows what
// follows them; only a run of them that fills the whole buffer (64 KiB or
// more) has to be written before its end is known.
std::size_t PassCutLine(platform::COutputStream& output, const char* pData, std::size_t nSize, bool bLineEnd,
                        bool bBufferFull);

// The exact list file of `directory` (empty or ending in a separator), built
// in the buffer it is read into. A file that cannot be read gives the empty
// list, and so does memory that runs out.
std::unique_ptr<CExactList> LoadExactList(const std::string& directory);

// The pattern list file of `directory`, loaded, converted and compiled. A
// file that cannot be read gives the empty stage, and so does memory that
// runs out.
std::unique_ptr<CPatternStage> LoadPatternStage(const std::string& directory);

// The filter over given streams: both lists loaded from `directory` and
// built, then the loop from `source` to `sink`. Memory that runs out while a
// list is loaded or built leaves that list empty, so its lines are kept; a
// line that memory runs out for while it is read or decided is kept, and the
// loop goes on. Returns the exit status: 0 once the whole input is done; 2
// when a read or write failed (the loop stops at a failed write) or memory
// ran out for the streams themselves, with the reason, such as "write error:
// No space left on device", in *pError. Never throws.
int RunFilterOver(const std::string& directory, platform::CByteSource& source, platform::CByteSink& sink,
                  bool bTerminal, std::string* pError = nullptr);

// The whole program: console set-up, the check that input and output are not
// one file, both lists loaded from beside the executable and converted, the
// loop over standard input and output. Returns the exit status (see
// RunFilterOver; 2 too when input and output are one file); every status
// but 0 comes with one line "muffra: REASON" on standard error.
int RunFilter();

template <class TOnLine>
void ForEachDecidedLine(platform::CInputStream& input, TOnLine&& onLine) {
  std::string decisionCopy;
  decisionCopy.reserve(LINE_BUFFER_SIZE);
  char* pLine = nullptr;
  std::size_t nLength = 0;
  while (input.ReadLine(pLine, nLength)) {
    const std::size_t nWritten = TrimLineEnd(pLine, nLength);
    const void* pNul = std::memchr(pLine, '\0', nWritten);
    const std::size_t nBeforeNul =
        pNul == nullptr ? nWritten : static_cast<std::size_t>(static_cast<const char*>(pNul) - pLine);
    const std::size_t nDecision = TrimLineEnd(pLine, nBeforeNul);

    // The decision text must be NUL-terminated. The byte at pLine[nDecision]
    // is either past the written text (a trimmed byte, the LF or the
    // stream's spare byte) or already the NUL; only when trimming removed
    // bytes in front of an inner NUL must the text be copied.
    const char* pszDecision = pLine;
    if (nDecision == nWritten || nDecision == nBeforeNul) {
      pLine[nDecision] = '\0';
    } else {
      decisionCopy.assign(pLine, nDecision);
      pszDecision = decisionCopy.c_str();
    }
    onLine(static_cast<const char*>(pLine), nWritten, pszDecision, nDecision);
  }
}
