// The reference a set matcher is held to, and how a disagreement is shown:
// every non-empty entry built as its own CRegPattern and asked in turn (the
// subject ends at its first NUL, as it does for the set matcher), and the
// entries and line of a failing case quoted readably. Entry points:
// CReference, Describe. Cost: one compile per entry; Matches one search per
// entry up to the first match.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "RegPattern.h"

namespace testsupport {

// One CRegPattern per non-empty entry, asked in turn.
class CReference {
 public:
  explicit CReference(const std::vector<std::string>& entries);
  // True when some entry matches the line.
  bool Matches(const std::string& strLine);

 private:
  std::vector<std::unique_ptr<CRegPattern>> m_patterns;
};

// The bytes quoted as the listings quote them (regquotebytes): printable
// ASCII as is, '"' and '\' escaped, every other byte as \xHH. Past 80 bytes
// the rest is left out and "..." follows the quote.
std::string Printable(const std::string& str);

// "entries: E1 E2 ...  line: L", each quoted by Printable.
std::string Describe(const std::vector<std::string>& entries, const std::string& strLine);

}  // namespace testsupport
