// The filter driver: start-up, the exact stage and the read-decide-write loop.
// Entry point: RunFilter (FilterLines for a loop over given streams). Each
// line costs O(its length) in the driver, whatever the size of the exact
// list, plus the pattern stage's work.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "PatternStage.h"
#include "Streams.h"

// Size of the scratch buffer first reserved for a line's decision text when
// it must be copied (a NUL inside the line, after trailing CR or space).
// Lines of any length are decided and written whole.
inline constexpr std::size_t LINE_BUFFER_SIZE = 4096;

// Length of the first nLength bytes at pLine once trailing CR, LF and space
// bytes are removed. Nothing else is trimmed.
std::size_t TrimLineEnd(const char* pLine, std::size_t nLength);
// Removes trailing CR, LF and space bytes from `line`.
void TrimLineEnd(std::string& line);

// The comparison of the exact stage: same length and the same bytes once the
// ASCII capitals A-Z are mapped to a-z. No other byte is folded.
bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right);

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

// The read loop over given streams: every line that neither the exact list
// nor the pattern stage claims is written, trimmed, followed by a line end.
void FilterLines(platform::CInputStream& input, platform::COutputStream& output,
                 const CExactList& exactList, CPatternStage& patternStage);

// The whole program: console set-up, both lists loaded from beside the
// executable and converted, the loop over standard input and output.
// Returns the exit status, always 0.
int RunFilter();
