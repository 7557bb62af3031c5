// The check of muffra-check: every finding about the two lists, file by file
// and in file order. Entry point: CheckLists. O(list size) plus a compile and
// a fixed number of probe searches per pattern.
#include "Check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>

#include "RegBudgets.h"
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
  const std::string_view bytes = list.m_fileBytes;
  const std::size_t nOffset = list.Offset(nEntry);
  if (bytes.empty()) return "the file is empty, which makes one empty entry";
  if (nOffset < bytes.size() && bytes[nOffset] == '\0') return "empty entry: the line begins with a NUL byte";
  if (nOffset == 0) return "empty entry: the file begins with a line break";
  return "empty entry: the file ends with a line break";
}

// True when a NUL byte cut entry nEntry short (the entry is the text before it).
bool CutAtNul(const CCheckedList& list, std::size_t nEntry) {
  const std::string_view bytes = list.m_fileBytes;
  const std::size_t nEnd = list.Offset(nEntry) + list.m_entries[nEntry].size();
  return nEnd < bytes.size() && bytes[nEnd] == '\0';
}

// Calls onByte(i) for the index of every byte of the pattern that stands
// outside brackets, as the case-fold rewrite sees brackets (a '[' turns them
// on and a ']' off, whatever stands before: regbracketstate). onByte returns how many bytes
// after i to skip, or NPOS to stop.
constexpr std::size_t NPOS = static_cast<std::size_t>(-1);
template <class TOnByte>
void ForEachByteOutsideBrackets(std::string_view pattern, TOnByte&& onByte) {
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
std::string EscapedLetter(std::string_view pattern) {
  std::string found;
  ForEachByteOutsideBrackets(pattern, [&](std::size_t i) -> std::size_t {
    if (pattern[i] != '\\' || i + 1 == pattern.size()) return 0;
    if (!regisasciiletter(static_cast<unsigned char>(pattern[i + 1]))) return 1;  // the escaped byte is taken literally
    found = std::string(pattern.substr(i, 2));
    return NPOS;
  });
  return found;
}

// The first "{n}", "{n,}" or "{n,m}" outside brackets, or empty.
std::string BraceCount(std::string_view pattern) {
  std::string found;
  ForEachByteOutsideBrackets(pattern, [&](std::size_t i) -> std::size_t {
    if (pattern[i] != '{') return 0;
    const std::size_t nEnd = pattern.find_first_not_of("0123456789,", i + 1);
    const bool bDigit = pattern.find_first_of("0123456789", i + 1) < nEnd;
    if (nEnd == std::string_view::npos || pattern[nEnd] != '}' || !bDigit) return 0;
    found = std::string(pattern.substr(i, nEnd - i + 1));
    return NPOS;
  });
  return found;
}

// The pattern as a row of items (outside brackets, as the engine reads it):
// what consumes a byte, what matches no byte, and the grouping around them.
enum EItem { ITEM_CONSUME, ITEM_ANCHOR, ITEM_OPEN, ITEM_CLOSE, ITEM_ALTERNATIVE, ITEM_OPTIONAL, ITEM_REPEAT };
struct CItem {
  EItem m_eKind;
  char m_ch;  // '^' or '$' for the anchors
};

std::vector<CItem> PatternItems(std::string_view pattern) {
  std::vector<CItem> items;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char ch = pattern[i];
    if (ch == '[') {
      // A bracket expression: ']' right after '[' or "[^" is a member.
      std::size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '^') ++j;
      if (j < pattern.size() && pattern[j] == ']') ++j;
      while (j < pattern.size() && pattern[j] != ']') ++j;
      items.push_back(CItem{ITEM_CONSUME, ch});
      i = j;
    } else if (ch == '\\' && i + 1 < pattern.size()) {
      const char chNext = pattern[++i];
      items.push_back(CItem{chNext == '<' || chNext == '>' ? ITEM_ANCHOR : ITEM_CONSUME, chNext});
    } else if (ch == '^' || ch == '$') {
      items.push_back(CItem{ITEM_ANCHOR, ch});
    } else if (ch == '(' || ch == ')' || ch == '|') {
      items.push_back(CItem{ch == '(' ? ITEM_OPEN : ch == ')' ? ITEM_CLOSE : ITEM_ALTERNATIVE, ch});
    } else if (ch == '*' || ch == '?' || ch == '+') {
      items.push_back(CItem{ch == '+' ? ITEM_REPEAT : ITEM_OPTIONAL, ch});
    } else {
      items.push_back(CItem{ITEM_CONSUME, ch});
    }
  }
  return items;
}

// "'^' after ..." or "'$' before ..." when an anchor stands where it can
// never hold: a '^' after a byte that must be matched first, a '$' before
// one that must still be matched (outside brackets; a group or an optional
// byte in between is given the benefit of the doubt); else empty.
std::string NeverMatchingAnchor(std::string_view pattern) {
  const std::vector<CItem> items = PatternItems(pattern);
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (items[k].m_eKind != ITEM_ANCHOR || (items[k].m_ch != '^' && items[k].m_ch != '$')) continue;
    if (items[k].m_ch == '^') {
      std::size_t j = k;
      while (j > 0 && items[j - 1].m_eKind == ITEM_ANCHOR) --j;
      if (j > 0 && (items[j - 1].m_eKind == ITEM_CONSUME || items[j - 1].m_eKind == ITEM_REPEAT)) {
        return "'^' stands after text that must match before it, but '^' is the start of the line wherever it "
               "stands, so this entry never matches";
      }
    } else {
      std::size_t j = k + 1;
      while (j < items.size() && items[j].m_eKind == ITEM_ANCHOR) ++j;
      const bool bOptional = j + 1 < items.size() && items[j + 1].m_eKind == ITEM_OPTIONAL;
      if (j < items.size() && items[j].m_eKind == ITEM_CONSUME && !bOptional) {
        return "'$' stands before text that must match after it, but '$' is the end of the line wherever it "
               "stands, so this entry never matches (two entries glued together on one line?)";
      }
    }
  }
  return std::string();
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
    const std::string_view entry = list.m_entries[i];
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
    const std::size_t nFirst = lists.FirstExactEntry(entry);
    if (nFirst != i && nFirst != CCheckedLists::NO_ENTRY) {
      writer.Entry(i, CFinding::SEVERITY_WARNING,
                   "duplicate of the entry on " + list.Position(nFirst) +
                       " (letters compared without case); it never suppresses a line");
    }
  }
}

// The pattern as the case-fold rewrite makes it: two entries that differ
// only in the case of letters outside brackets are the same expression.
std::string FoldedExpression(std::string_view entry) { return regfoldkey(std::string(entry).c_str()); }

// The entries whose rewrite equals an earlier entry's, each with the first
// such entry, in list order. Only a key of 8 bytes is kept per entry (the
// rewrite's hash and the entry's index, sorted), not the rewrites (four bytes
// per pattern byte) nor a hash table's nodes: a list's check stays within
// about twice its file. An equal hash is confirmed by rewriting the entries
// of that hash, one run at a time. An entry refused for its length is never
// rewritten, nor copied; a list of more than 2^32 entries (a file of over
// 8 GB, which no budget loads) is not searched.
std::vector<std::pair<std::size_t, std::size_t>> SameExpressionAsEarlier(const CCheckedList& list) {
  std::vector<std::pair<std::size_t, std::size_t>> sameAs;
  const std::size_t nEntries = list.m_entries.size();
  if (nEntries > UINT32_MAX) return sameAs;
  std::vector<std::uint64_t> keys;
  keys.reserve(nEntries);
  for (std::size_t i = 0; i < nEntries; ++i) {
    const std::string_view entry = list.m_entries[i];
    if (entry.empty() || entry.size() > REG_MAX_PATTERN_BYTES) continue;
    const std::uint64_t nHash = static_cast<std::uint32_t>(std::hash<std::string>()(FoldedExpression(entry)));
    keys.push_back(nHash << 32 | i);
  }
  std::sort(keys.begin(), keys.end());
  // Within a run of one hash the entries come in list order: each is the
  // same as the first entry of its rewrite, or the first of a new one.
  std::vector<std::pair<std::string, std::size_t>> firsts;
  for (std::size_t nRun = 0; nRun < keys.size();) {
    std::size_t nEnd = nRun + 1;
    while (nEnd < keys.size() && keys[nEnd] >> 32 == keys[nRun] >> 32) ++nEnd;
    if (nEnd - nRun > 1) {
      firsts.clear();
      for (std::size_t k = nRun; k < nEnd; ++k) {
        const std::size_t i = static_cast<std::size_t>(keys[k] & UINT32_MAX);
        std::string folded = FoldedExpression(list.m_entries[i]);
        const auto found = std::find_if(firsts.begin(), firsts.end(),
                                        [&](const auto& first) { return first.first == folded; });
        if (found != firsts.end()) {
          sameAs.emplace_back(i, found->second);
        } else {
          firsts.emplace_back(std::move(folded), i);
        }
      }
    }
    nRun = nEnd;
  }
  std::sort(sameAs.begin(), sameAs.end());
  return sameAs;
}

void CheckPatternList(const CCheckedList& list, std::vector<CFinding>& findings) {
  CFindingWriter writer(list, findings);
  const std::vector<std::pair<std::size_t, std::size_t>> sameAs = SameExpressionAsEarlier(list);
  auto nextSame = sameAs.begin();
  for (std::size_t i = 0; i < list.m_entries.size(); ++i) {
    const std::string_view entry = list.m_entries[i];
    if (entry.empty()) {
      // A pattern list that ends in one line break is the usual form: text
      // appended to it later begins an entry of its own.
      if (i > 0 && i + 1 == list.m_entries.size() && list.Offset(i) == list.m_fileBytes.size()) continue;
      writer.Entry(i, CFinding::SEVERITY_NOTE, EmptyEntryReason(list, i) + "; an empty pattern matches nothing");
      continue;
    }
    if (CutAtNul(list, i)) writer.Entry(i, CFinding::SEVERITY_WARNING, "a NUL byte ends this entry; the rest of the line is ignored");

    if (nextSame != sameAs.end() && nextSame->first == i) {
      writer.Entry(i, CFinding::SEVERITY_WARNING,
                   "same expression as the entry on " + list.Position(nextSame->second) +
                       " (letters match in either case); it never suppresses a line");
      ++nextSame;
    }

    const std::string escaped = EscapedLetter(entry);
    if (!escaped.empty()) {
      // The letter is rewritten for case before the backslash is read, so
      // the backslash takes the bracket: \d matches the text "[Dd]".
      const char chLetter = escaped.back();
      const char chUpper = static_cast<char>(chLetter & ~0x20);
      const char chLower = static_cast<char>(chLetter | 0x20);
      writer.Entry(i, CFinding::SEVERITY_WARNING,
                   "'" + escaped + "' is not a character class: it matches the text [" + chUpper + chLower +
                       "] (letters become [Xx] before the backslash is read)");
    }
    // (An entry refused for its length is not taken apart item by item: it
    // is told below as one that does not compile.)
    const std::string anchor = entry.size() <= REG_MAX_PATTERN_BYTES ? NeverMatchingAnchor(entry) : std::string();
    if (!anchor.empty()) writer.Entry(i, CFinding::SEVERITY_WARNING, anchor);
    const std::string braces = BraceCount(entry);
    if (!braces.empty()) {
      writer.Entry(i, CFinding::SEVERITY_WARNING, "'" + braces + "' is not a repeat count: braces match themselves");
    }

    // An expression of its own, freed once the entry is checked, so that a
    // list of many large patterns is never held compiled twice; the filter
    // builds the same program from the same text.
    std::unique_ptr<CRegPattern> pOwn;
    try {
      pOwn = std::make_unique<CRegPattern>(entry.data(), entry.size());
    } catch (const std::bad_alloc&) {
      continue;
    }
    CRegPattern* const pPattern = pOwn.get();
    if (pPattern->m_pRegProgram == nullptr) continue;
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
  if (list.m_eRead == EListRead::NO_MEMORY) {
    writer.File(CFinding::SEVERITY_ERROR,
                "out of memory while loading it, so nothing in it was checked (muffra, with less to hold, may "
                "still load it)");
    return;
  }
  if (list.m_eRead != EListRead::READ) {
    if (list.m_bExists) {
      const std::string link = BrokenLinkReason(list.m_strPath);
      writer.File(CFinding::SEVERITY_ERROR, "cannot be read (" +
                                                (link.empty() ? "not a plain file, or no permission" : link) +
                                                "); muffra uses no list");
    } else {
      writer.File(CFinding::SEVERITY_NOTE, "no such file; muffra uses no list");
    }
    return;
  }
  const std::string_view bytes = list.m_fileBytes;
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
    writer.Entry(0, CFinding::SEVERITY_WARNING,
                 "the file begins with a UTF-8 byte-order mark, which becomes part of the first entry; "
                 "save the file without it");
  }
}


}  // namespace

std::string BrokenLinkReason(const std::string& path) {
  std::error_code error;
  const std::filesystem::path file(path);
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file, error))) return std::string();
  (void)std::filesystem::status(file, error);
  return error ? "a link whose target cannot be opened: " + error.message() : std::string();
}

std::vector<CFinding> CheckLists(CCheckedLists& lists) {
  std::vector<CFinding> findings;
  CheckFile(lists.m_exact, findings);
  CheckExactList(lists, findings);
  CheckFile(lists.m_patterns, findings);
  CheckPatternList(lists.m_patterns, findings);
  return findings;
}
