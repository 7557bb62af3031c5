// The filter driver: start-up, the exact stage and the read-decide-write loop.
// Entry point: RunFilter (FilterLines for a loop over given streams). Each
// line costs O(its length) in the driver, whatever the size of the exact
// list, plus the pattern stage's work.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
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

// The exact list as a hash set: the same answers as MatchesExactList in
// O(line length) per line, however many entries the list holds.
class CExactList {
 public:
  explicit CExactList(const std::vector<std::string>& exactList);
  CExactList(const CExactList&) = delete;
  CExactList& operator=(const CExactList&) = delete;

  bool MatchesExactList(const char* pLine, std::size_t nLength) const;

 private:
  struct CFoldHash {
    std::size_t operator()(std::string_view text) const;
  };
  struct CFoldEqual {
    bool operator()(std::string_view left, std::string_view right) const {
      return EqualsIgnoringAsciiCase(left, right);
    }
  };

  std::vector<std::string> m_entries;  // lower-cased; the set's keys view them
  std::unordered_set<std::string_view, CFoldHash, CFoldEqual> m_set;
  // m_bLengthUsed[n]: some entry is n bytes long. Lines of any other length,
  // longer ones included, are answered without hashing them.
  std::vector<bool> m_bLengthUsed;
};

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

// The filter over given streams: both lists loaded from `directory` and
// built, then the loop from `source` to `sink`. Memory that runs out while a
// list is loaded or built leaves that list empty, so its lines are kept;
// memory that runs out while filtering (a line too long for it) ends the
// loop after the lines kept so far have been written. Never throws.
void RunFilterOver(const std::string& directory, platform::CByteSource& source, platform::CByteSink& sink,
                   bool bTerminal);

// The whole program: console set-up, both lists loaded from beside the
// executable and converted, the loop over standard input and output.
// Returns the exit status, always 0.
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
