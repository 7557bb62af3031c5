// Random texts, model lines and platform line ends for tests (see
// TestText.h). Entry points: RandomText, ModelLines, KeepAllTrimmed,
// WithPlatformLineEnds. Costs O(length).
#include "TestText.h"

#include "Platform.h"

namespace testsupport {

std::string RandomText(std::mt19937& rng, const std::string& alphabet, std::size_t nMaxLength) {
  // The + 1 makes nMaxLength itself reachable: with 3, the remainders give lengths 0 to 3.
  std::string text(rng() % (nMaxLength + 1), ' ');
  for (char& ch : text) ch = alphabet[rng() % alphabet.size()];
  return text;
}

namespace {

const std::vector<std::string> NEEDLE_PIECES = {"q", "Q", "z", "~", "#", "[qz]", "k", "[Kk]", "\\<q", "z\\>", "~$"};
const std::string NEEDLE_BYTES = "qQzZ~#kK";

}  // namespace

std::string RequiredBytesEntry(std::mt19937& rng) {
  if (rng() % 12 == 0) {
    return (rng() % 2 == 0 ? "a" : "^a") + std::string(REQUIRED_HOSTILE_DOTS, '.') + "z";
  }
  // These leading pieces are dropped whole when they hold a '(' or '|', so the needle is neither
  // inside a group nor one choice of several.
  std::string entry = RandomString(rng, ENTRY_PIECES, 3);
  // A needle outside groups and alternatives of the pieces around it.
  entry = (entry.find_first_of("(|") == std::string::npos ? entry : std::string()) +
          NEEDLE_PIECES[rng() % NEEDLE_PIECES.size()];
  const std::string tail = RandomString(rng, ENTRY_PIECES, 3);
  // A tail with '|' would make the needle optional, so a tail holding any of these bytes is
  // dropped and the entry ends at the needle.
  return tail.find_first_of("(|)") == std::string::npos ? entry + tail : entry;
}

std::string RequiredBytesLine(std::mt19937& rng) {
  std::string line;
  if (rng() % 6 == 0) {
    // Long: a's and b's, now and then a z where a hostile entry reaches it.
    line.resize(REQUIRED_HOSTILE_DOTS + 2 + rng() % 600);
    for (char& ch : line) ch = "ab"[rng() % 2];
    if (rng() % 2 == 0) {
      // Leaves room for an 'a' and all the dots before the z. In the shortest line, 402 bytes, the
      // only place is index 401, the last byte.
      const std::size_t nZ = REQUIRED_HOSTILE_DOTS + 1 + rng() % (line.size() - REQUIRED_HOSTILE_DOTS - 1);
      line[nZ] = 'z';
      // Puts exactly REQUIRED_HOSTILE_DOTS bytes between 'a' and 'z'; with the z at 401 the 'a'
      // lands at index 0, where the "^a" form can match too.
      if (rng() % 2 == 0) line[nZ - REQUIRED_HOSTILE_DOTS - 1] = 'a';
    }
    return line;
  }
  line = RandomString(rng, LINE_PIECES, 8);
  if (rng() % 2 == 0) {
    line.insert(rng() % (line.size() + 1), 1, NEEDLE_BYTES[rng() % NEEDLE_BYTES.size()]);
  }
  // Comes after the needle's insertion, so the NUL can fall on either side of it.
  if (rng() % 10 == 0) line.insert(rng() % (line.size() + 1), 1, '\0');
  return line;
}

std::string WithPlatformLineEnds(const std::string& text) {
  if (!platform::TEXT_MODE_STREAMS) return text;
  std::string result;
  for (const char ch : text) {
    if (ch == '\n') result += '\r';
    result += ch;
  }
  return result;
}

std::string RandomString(std::mt19937& rng, const std::vector<std::string>& pieces, int nMaxPieces) {
  std::string str;
  const int nPieces = static_cast<int>(rng() % static_cast<unsigned>(nMaxPieces + 1));
  for (int i = 0; i < nPieces; ++i) str += pieces[rng() % pieces.size()];
  return str;
}

// Each round extends only the strings of the previous length by every symbol. For {a, b} and 2 the
// result is "", a, b, aa, ab, ba, bb.
std::vector<std::string> AllStrings(const std::vector<std::string>& alphabet, int nMaxLength) {
  std::vector<std::string> all{""};
  std::vector<std::string> frontier{""};
  for (int n = 1; n <= nMaxLength; ++n) {
    std::vector<std::string> next;
    for (const std::string& strPrefix : frontier) {
      for (const std::string& strSymbol : alphabet) next.push_back(strPrefix + strSymbol);
    }
    all.insert(all.end(), next.begin(), next.end());
    frontier.swap(next);
  }
  return all;
}

std::vector<std::string> ModelLines(std::string input, bool bTextMode) {
  // Without a Ctrl-Z, find gives npos and substr keeps the whole input.
  if (bTextMode) input = input.substr(0, input.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t nStart = 0;
  for (std::size_t nLf; (nLf = input.find('\n', nStart)) != std::string::npos; nStart = nLf + 1) {
    lines.push_back(input.substr(nStart, nLf - nStart));
  }
  // "a\n\nb" gives "a", "" and "b", while "a\n" gives only "a": a final LF starts no further empty
  // line.
  if (nStart < input.size()) lines.push_back(input.substr(nStart));
  return lines;
}

std::string TrimEnd(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

std::string KeepAllTrimmed(const std::string& input) {
  std::string output;
  // A last line without LF gains one here; empty input has no lines and stays empty.
  for (const std::string& line : ModelLines(input, false)) output += TrimEnd(line) + '\n';
  return output;
}

}  // namespace testsupport
