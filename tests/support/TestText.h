// Text for tests: random strings over an alphabet, and output as the filter
// writes it on this platform. Entry points: RandomText, WithPlatformLineEnds.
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

// A list of 1..nMaxEntries entries (the count uniform, drawn first), each
// made by makeEntry() in turn.
template <class TMakeEntry>
std::vector<std::string> RandomList(std::mt19937& rng, std::size_t nMaxEntries, TMakeEntry&& makeEntry) {
  std::vector<std::string> entries(1 + rng() % nMaxEntries);
  for (std::string& entry : entries) entry = makeEntry();
  return entries;
}

// `text` (lines ended by LF) with the line ends the filter writes on this
// platform: unchanged on POSIX, CR LF where the standard streams are in text
// mode.
std::string WithPlatformLineEnds(const std::string& text);

}  // namespace testsupport
