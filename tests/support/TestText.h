// Text for tests: random strings over an alphabet or of pieces (of entries,
// of lines), lines split and trimmed as the filter reads and writes them,
// and output as the filter writes it on this platform. Entry points:
// RandomText, RandomString, ModelLines, KeepAllTrimmed, WithPlatformLineEnds.
// Costs O(length).
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

// A string of 0..nMaxLength bytes (the length uniform), each drawn uniformly
// from `alphabet` (not empty). The draws are always the same for one state
// of `rng`: the length first, then one per byte.
std::string RandomText(std::mt19937& rng, const std::string& alphabet, std::size_t nMaxLength);

// Pieces of entries: plain bytes, sets, loops, groups, alternatives and the
// four assertions, so that random entries are mostly well-formed.
inline const std::vector<std::string> ENTRY_PIECES = {
    "a",  "b",   "x",    "1",     "_",    " ",      ".",     "*",   "+",   "?",    "|",     "(",     ")",
    "^",  "$",   "\\<",  "\\>",   "-",    "\xE9",   "[a-c]", "[^b]", "[ab_]", "[A-Z]", "(a|b)", "a*",  "\\.",
    "ab", "[0-9]+", "(x|)", "\\*", "[^a ]*", "[]a]", "[^]x]", "[--/]", "((a)|b)", "\\", "[",
    "]", "( |_)*", "b\\>"};
// Pieces of lines: letters of both cases, word and non-word bytes, a byte
// from 0x80 up, and bytes that mean something in an entry.
inline const std::vector<std::string> LINE_PIECES = {"a", "A", "b", "B", "c", "x", "X", "_", " ", "\xE9", "1",
                                                     "-", ".", "*", "ab", "[", "]", "/", "(", "|"};

// 0..nMaxPieces pieces (the count uniform, drawn first), each drawn
// uniformly from `pieces` (not empty).
std::string RandomString(std::mt19937& rng, const std::vector<std::string>& pieces, int nMaxPieces);

// Every string of 0..nMaxLength symbols over the alphabet (a symbol may be
// several bytes), shortest first.
std::vector<std::string> AllStrings(const std::vector<std::string>& alphabet, int nMaxLength);

// The lines of `input` as the stream's reader must give them: split at LF, a
// last piece without LF is a line, and in text mode the input ends at Ctrl-Z.
std::vector<std::string> ModelLines(std::string input, bool bTextMode);

// The line without the bytes the filter trims from a line's end: CR, LF and
// space.
std::string TrimEnd(std::string line);

// Every line of `input` (ModelLines, binary mode) with its end trimmed, each
// followed by LF: what the filter writes, on POSIX, without lists.
std::string KeepAllTrimmed(const std::string& input);

// A list of 1..nMaxEntries entries (the count uniform, drawn first), each
// made by makeEntry() in turn.
template <class TMakeEntry>
std::vector<std::string> RandomList(std::mt19937& rng, std::size_t nMaxEntries, TMakeEntry&& makeEntry) {
  std::vector<std::string> entries(1 + rng() % nMaxEntries);
  for (std::string& entry : entries) entry = makeEntry();
  return entries;
}

// Entries and lines for the set matcher's required-byte test: an entry of
// random pieces around a needle piece (a byte or set most lines lack: q, Z,
// ~, a letter in both cases, ...), or now and then a hostile one (`a`, a
// few hundred dots, `z`: a program large enough for a shard of its own);
// and lines of LINE_PIECES (none of the needles) with one of the needles at
// a random place about every second time, some past a NUL, some long lines
// of a's and b's with a z that a hostile entry may reach.
std::string RequiredBytesEntry(std::mt19937& rng);
std::string RequiredBytesLine(std::mt19937& rng);
// Dots of the hostile entry: its program passes REG_SET_HOSTILE_PROGRAM_BYTES.
inline constexpr std::size_t REQUIRED_HOSTILE_DOTS = 400;

// `text` (lines ended by LF) with the line ends the filter writes on this
// platform: unchanged on POSIX, CR LF where the standard streams are in text
// mode.
std::string WithPlatformLineEnds(const std::string& text);

}  // namespace testsupport
