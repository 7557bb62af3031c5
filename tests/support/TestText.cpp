// Random texts and platform line ends for tests (see TestText.h). Entry
// points: RandomText, WithPlatformLineEnds. Costs O(length).
#include "TestText.h"

#include "Platform.h"

namespace testsupport {

std::string RandomText(std::mt19937& rng, const std::string& alphabet, std::size_t nMaxLength) {
  std::string text(rng() % (nMaxLength + 1), ' ');
  for (char& ch : text) ch = alphabet[rng() % alphabet.size()];
  return text;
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

}  // namespace testsupport
