// Suggesting pattern entries from a log (`muffra-check --suggest`): the
// lines the current lists keep are grouped into templates, the variable
// parts (numbers, hexadecimal ids, versions, paths, quoted names and words
// that differ between otherwise equal lines) generalised, and the templates
// that cover most lines are offered as patterns in Muffra's own syntax.
// Entry points: SuggestEntries (the mining) and RunSuggest (the mode).
//
// Cost: the input is read once and kept as its distinct lines (at most
// SUGGEST_MAX_DISTINCT_LINES of them, each at most SUGGEST_MAX_LINE_LENGTH
// bytes, mined; the rest are only counted). Grouping is one hash look-up per
// distinct line plus, per group, a comparison with the clusters of the same
// shape. Each of at most SUGGEST_MAX_CANDIDATES candidate patterns is then
// compiled and tried on every distinct line once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Streams.h"

class CCheckedLists;

// Distinct lines mined; past this, further new lines are counted but not
// mined (memory stays bounded on endless logs).
inline constexpr std::size_t SUGGEST_MAX_DISTINCT_LINES = 100000;
// Longer lines are not mined: templates are for the short, repeated lines
// of progress output, and a long line would make a long expression.
inline constexpr std::size_t SUGGEST_MAX_LINE_LENGTH = 1024;
// Candidate templates compiled and tried on every line, largest first; each
// costs one compile and one search per distinct line.
inline constexpr std::size_t SUGGEST_MAX_CANDIDATES = 200;
// A suggestion drops at least this many lines of the log.
inline constexpr std::size_t SUGGEST_MIN_LINES = 2;
// A suggestion that matches at least this share (percent) of the lines the
// lists keep, most of them lines of other templates, matches "nearly every
// line" and is not offered.
inline constexpr std::size_t SUGGEST_NEARLY_ALL_PERCENT = 90;
// Default and largest --top.
inline constexpr std::size_t SUGGEST_DEFAULT_TOP = 10;
inline constexpr std::size_t SUGGEST_MAX_TOP = 1000;

// True when a line looks like a diagnostic, which no suggestion may drop:
// one of the whole words error, warning, failed, failure, fatal, exception,
// traceback, deprecated (and their plurals and near forms, and unable,
// cannot, could not), a word ending in
// Error, Exception or Warning (AssertionError), a `file:line:` or
// `file(line):` prefix, a `path:line:col` location anywhere, a note or hint,
// make's and ctest's "***" marks, apt's "E: " and "W: ", pytest's "E ",
// a compiler's "In function" or "In file included from" line, or a
// code-context line of a diagnostic ("  42 | code", "     |   ^~~").
// Words are runs of A-Z, a-z, 0-9 and '_', so liberror-perl holds no word
// "error".
bool LooksLikeDiagnostic(std::string_view line);

// A line of the log as the miner sees it, with how often it came.
struct CLogLine {
  std::string m_strText;      // the decision text: before any NUL, end trimmed
  std::size_t m_nCount = 0;   // how many times it came
  std::size_t m_nFirst = 0;   // 0-based number of its first occurrence
  bool m_bGuarded = false;    // a diagnostic, or once part of one's block
};

// Collects the lines of a log in order as distinct lines. A line is guarded
// (never mined, never dropped) when it LooksLikeDiagnostic, when it is
// indented and follows a diagnostic or another such line (the message body
// of "CMake Warning at ...:", a traceback's frames), or when it follows a
// line beginning "FAILED: " (the command that failed). At most
// SUGGEST_MAX_DISTINCT_LINES distinct lines are kept; later new ones are
// only counted.
class CLogLines {
 public:
  void Add(std::string_view text);
  const std::vector<CLogLine>& Lines() const { return m_lines; }
  std::size_t Unmined() const { return m_nUnmined; }

 private:
  std::vector<CLogLine> m_lines;
  std::unordered_map<std::string, std::size_t> m_indexOfText;
  std::size_t m_nAdded = 0;
  std::size_t m_nUnmined = 0;
  bool m_bInBlock = false;       // the lines so far end in a diagnostic's block
  bool m_bAfterFailed = false;   // the line before began "FAILED: "
};

struct CSuggestion {
  std::string m_strPattern;   // one entry of MuffraLinesRE.txt
  std::size_t m_nLines = 0;   // lines of the log it drops that no earlier suggestion drops
  std::string m_strExample;   // the first such line
};

// Mines `lines` (the distinct lines the current lists keep; guarded lines
// and diagnostics among them are never dropped and never mined) and returns at most nTop
// suggestions, most lines first. Every suggestion compiles, matches every
// line it was mined from (asked of the engine), drops no line that
// LooksLikeDiagnostic, and does not match nearly every line.
std::vector<CSuggestion> SuggestEntries(const std::vector<CLogLine>& lines, std::size_t nTop);

// --suggest: reads the log from `input`, leaves out the lines the lists
// already drop, writes the suggestions, one entry per line and nothing else,
// to `output`, and the counts and one example per suggestion to `errors`.
// Returns the exit status (0).
int RunSuggest(CCheckedLists& lists, platform::CInputStream& input, platform::COutputStream& output,
               platform::COutputStream& errors, std::size_t nTop);
