// The check of muffra-check: every finding about the two lists, file by file
// and in file order. Entry point: CheckLists. O(list size) plus a compile and
// a fixed number of probe searches per pattern.
#include "Check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>

#include "RegPattern.h"

namespace {

class CFindingWriter {
 public:
  CFindingWriter(const CCheckedList& list, std::vector<CFinding>& findings) : m_list(list), m_findings(findings) {}

  void File(CFinding::ESeverity eSeverity, const std::string& message) {
    Add(eSeverity, m_list.m_strPath + ": ", message);
  }
  void Entry(std::size_t nEntry, CFinding::ESeverity eSeverity, const std::string& message) {
    Add(eSeverity, m_list.Location(nEntry) + ": ", message);
  }

 private:
  void Add(CFinding::ESeverity eSeverity, const std::string& where, const std::string& message) {
    static const char* const SEVERITY_NAMES[] = {"error: ", "warning: ", "note: "};
    m_findings.push_back(CFinding{eSeverity, where + SEVERITY_NAMES[eSeverity] + message});
  }

  const CCheckedList& m_list;
  std::vector<CFinding>& m_findings;
};

// Why entry nEntry is empty; its piece of the file begins at the offset.
std::string EmptyEntryReason(const CCheckedList& list, std::size_t nEntry) {
  const std::vector<char>& bytes = list.m_map.m_fileBytes;
  const std::size_t nOffset = list.m_map.m_entryOffsets[nEntry];
  if (bytes.empty()) return "the file is empty, which makes one empty entry";
  if (nOffset < bytes.size() && bytes[nOffset] == '\0') return "empty entry: the line begins with a NUL byte";
  if (nOffset == 0) return "empty entry: the file begins with a line break";
  return "empty entry: the file ends with a line break";
}

// True when a NUL byte cut entry nEntry short (the entry is the text before it).
bool CutAtNul(const CCheckedList& list, std::size_t nEntry) {
  const std::vector<char>& bytes = list.m_map.m_fileBytes;
  const std::size_t nEnd = list.m_map.m_entryOffsets[nEntry] + list.m_entries[nEntry].size();
  return nEnd < bytes.size() && bytes[nEnd] == '\0';
}

// Calls onByte(i) for the index of every byte of the pattern that stands
// outside brackets, as the case-fold rewrite sees brackets (a '[' turns them
// on and a ']' off, whatever stands before: regbracketstate). onByte returns how many bytes
// after i to skip, or NPOS to stop.
constexpr std::size_t NPOS = static_cast<std::size_t>(-1);
template <class TOnByte>
void ForEachByteOutsideBrackets(const std::string& pattern, TOnByte&& onByte) {
  bool bInsideBrackets = false;
  std::size_t nSkip = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Skipped bytes still turn brackets on and off.
    bInsideBrackets = regbracketstate(bInsideBrackets, static_cast<unsigned char>(pattern[i]));
    if (nSkip > 0) {
      --nSkip;
      continue;
    }
    if (bInsideBrackets) continue;
    nSkip = onByte(i);
    if (nSkip == NPOS) return;
  }
}

// The first "\x" with x an ASCII letter outside brackets, or empty.
std::string EscapedLetter(const std::string& pattern) {
  std::string found;
  ForEachByteOutsideBrackets(pattern, [&](std::size_t i) -> std::size_t {
    if (pattern[i] != '\\' || i + 1 == pattern.size()) return 0;
    if (!regisasciiletter(static_cast<unsigned char>(pattern[i + 1]))) return 1;  // the escaped byte is taken literally
    found = pattern.substr(i, 2);
    return NPOS;
  });
  return found;
}

// The first "{n}", "{n,}" or "{n,m}" outside brackets, or empty.
std::string BraceCount(const std::string& pattern) {
  std::string found;
  ForEachByteOutsideBrackets(pattern, [&](std::size_t i) -> std::size_t {
    if (pattern[i] != '{') return 0;
    const std::size_t nEnd = pattern.find_first_not_of("0123456789,", i + 1);
    const bool bDigit = pattern.find_first_of("0123456789", i + 1) < nEnd;
    if (nEnd == std::string::npos || pattern[nEnd] != '}' || !bDigit) return 0;
    found = pattern.substr(i, nEnd - i + 1);
    return NPOS;
  });
  return found;
}

// Lines with nothing in common but being lines: a pattern that matches all
// of them matches the empty string wherever it is tried.
const char* const EVERY_LINE_PROBES[] = {"",  "x",  "Z",      "0",      "_",        " ",
                                         "-", ".",  "\t",     "\x01",   "\x7f",     "\x80",
                                         "\xff", "word other", "a-b_c 1.2", "  indented"};

void CheckExactList(const CCheckedLists& lists, std::vector<CFinding>& findings) {
  const CCheckedList& list = lists.m_exact;
  CFindingWriter writer(list, findings);
  for (std::size_t i = 0; i < list.m_entries.size(); ++i) {
    const std::string& entry = list.m_entries[i];
    if (entry.empty()) {
      writer.Entry(i, CFinding::SEVERITY_WARNING,
                   EmptyEntryReason(list, i) + "; it drops every blank line (and every line of spaces only)");
      continue;
    }
    if (CutAtNul(list, i)) writer.Entry(i, CFinding::SEVERITY_WARNING, "a NUL byte ends this entry; the rest of the line is ignored");
    if (entry.back() == ' ') {
      writer.Entry(i, CFinding::SEVERITY_WARNING,
                   "entry ends in a space, so it never matches: lines lose their trailing spaces before they are compared");
    }
    const std::size_t nFirst = lists.m_firstExactEntry.at(FoldAsciiCase(entry));
    if (nFirst != i) {
      writer.Entry(i, CFinding::SEVERITY_WARNING,
                   "duplicate of the entry on " + list.Position(nFirst) +
                       " (letters compared without case); it never suppresses a line");
    }
  }
}

void CheckPatternList(const CCheckedList& list, CPatternStage& stage, std::vector<CFinding>& findings) {
  CFindingWriter writer(list, findings);
  std::unordered_map<std::string, std::size_t> firstOfExpression;
  for (std::size_t i = 0; i < list.m_entries.size(); ++i) {
    const std::string& entry = list.m_entries[i];
    if (entry.empty()) {
      writer.Entry(i, CFinding::SEVERITY_NOTE, EmptyEntryReason(list, i) + "; an empty pattern matches nothing");
      continue;
    }
    if (CutAtNul(list, i)) writer.Entry(i, CFinding::SEVERITY_WARNING, "a NUL byte ends this entry; the rest of the line is ignored");

    // The pattern as the case-fold rewrite makes it: two entries that differ
    // only in the case of letters outside brackets are the same expression.
    const auto inserted = firstOfExpression.emplace(regfoldkey(entry.c_str()), i);
    if (!inserted.second) {
      writer.Entry(i, CFinding::SEVERITY_WARNING,
                   "same expression as the entry on " + list.Position(inserted.first->second) +
                       " (letters match in either case); it never suppresses a line");
    }

    const std::string escaped = EscapedLetter(entry);
    if (!escaped.empty()) {
      writer.Entry(i, CFinding::SEVERITY_WARNING,
                   "'" + escaped + "' is not a character class: a backslash before a letter matches that letter");
    }
    const std::string braces = BraceCount(entry);
    if (!braces.empty()) {
      writer.Entry(i, CFinding::SEVERITY_WARNING, "'" + braces + "' is not a repeat count: braces match themselves");
    }

    CRegPattern* pPattern = stage.PatternOfEntry(i);
    if (pPattern == nullptr || pPattern->m_pRegProgram == nullptr) continue;
    if (!pPattern->m_pRegProgram->m_bCompiled) {
      writer.Entry(i, CFinding::SEVERITY_ERROR,
                   "pattern does not compile (" + pPattern->m_pRegProgram->m_strErrorText +
                       "), so it never matches");
      continue;
    }
    if (!pPattern->IsMatch("")) continue;
    bool bEveryLine = true;
    for (const char* pszProbe : EVERY_LINE_PROBES) bEveryLine = bEveryLine && pPattern->IsMatch(pszProbe);
    if (bEveryLine) {
      writer.Entry(i, CFinding::SEVERITY_WARNING,
                   "pattern matches the empty string, so it suppresses every line that reaches it");
    } else {
      writer.Entry(i, CFinding::SEVERITY_NOTE, "pattern matches the empty line, so it drops blank lines");
    }
  }
}

void CheckFile(const CCheckedList& list, std::vector<CFinding>& findings) {
  CFindingWriter writer(list, findings);
  if (!list.m_map.m_bRead) {
    if (list.m_bExists) {
      writer.File(CFinding::SEVERITY_ERROR, "cannot be read (not a plain file, or no permission); muffra uses no list");
    } else {
      writer.File(CFinding::SEVERITY_NOTE, "no such file; muffra uses no list");
    }
    return;
  }
  const std::vector<char>& bytes = list.m_map.m_fileBytes;
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
    writer.Entry(0, CFinding::SEVERITY_WARNING,
                 "the file begins with a UTF-8 byte-order mark, which becomes part of the first entry; "
                 "save the file without it");
  }
}


}  // namespace

std::vector<CFinding> CheckLists(CCheckedLists& lists) {
  std::vector<CFinding> findings;
  CheckFile(lists.m_exact, findings);
  CheckExactList(lists, findings);
  CheckFile(lists.m_patterns, findings);
  CheckPatternList(lists.m_patterns, *lists.m_pPatternStage, findings);
  return findings;
}
