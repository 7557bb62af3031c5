// The reference for set matchers and the quoting of failing cases (see
// ReferenceSets.h). Entry points: CReference, Describe. Cost: one compile per
// entry; Printable O(80).
#include "ReferenceSets.h"

#include "PatternLists.h"
#include "RegDump.h"

namespace testsupport {

namespace {

// Bytes of a subject or an entry shown in a failure message.
constexpr std::size_t PRINTABLE_BYTES = 80;

}  // namespace

CReference::CReference(const std::vector<std::string>& entries) : m_patterns(BuildEachEntry(entries)) {}

bool CReference::Matches(const std::string& strLine) { return AnyMatches(m_patterns, strLine); }

std::string Printable(const std::string& str) {
  const std::size_t nShown = str.size() < PRINTABLE_BYTES ? str.size() : PRINTABLE_BYTES;
  const std::string strQuoted = regquotebytes(reinterpret_cast<const unsigned char*>(str.data()), nShown);
  return str.size() > PRINTABLE_BYTES ? strQuoted + "..." : strQuoted;
}

std::string Describe(const std::vector<std::string>& entries, const std::string& strLine) {
  std::string str = "entries:";
  for (const std::string& strEntry : entries) str += " " + Printable(strEntry);
  return str + "  line: " + Printable(strLine);
}

}  // namespace testsupport
