// muffra-check: the list check, --explain and --stats. Entry point: RunCheck.
// Cost: the check is O(list size) plus a compile and a fixed number of probe
// searches per pattern; explaining a line costs the filter's work plus, for a
// suppressed line, one look-up in the exact list or the patterns in turn up
// to the first match; --stats asks every pattern on each line the pattern stage
// claims, and orders the patterns greedily over the distinct sets of
// patterns that matched (O(patterns x sets)).
#include "ListCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "CheckInfo.h"
#include "ExeDirectory.h"
#include "Platform.h"
#include "Presets.h"
#include "RegPattern.h"
#include "Suggest.h"

namespace {

// Every line, the last one included, must end in a newline. RunCheck prints the text by cutting it
// at each newline and stepping one byte past it, so a last line without one would give that loop
// no length to write and no way forward.
const char* const HELP_TEXT =
    "Usage: muffra-check [--lists DIR] [--explain] [--stats]\n"
    "       muffra-check --presets\n"
    "       muffra-check --init NAME[,NAME...] [--lists DIR] [--force]\n"
    "       muffra-check --suggest [--top N] [--lists DIR] < LOG\n"
    "\n"
    "Checks the list files of muffra, MuffraLines.txt (exact lines) and\n"
    "MuffraLinesRE.txt (patterns), and shows what they do to an input. The lists\n"
    "are read from this program's own folder, where muffra keeps them, or from\n"
    "DIR, and are loaded and matched exactly as muffra does.\n"
    "\n"
    "Without --explain or --stats, prints one line per finding,\n"
    "  FILE:LINE: error|warning|note: message\n"
    "then a summary, and ends with status 1 when a pattern does not compile.\n"
    "\n"
    "  --lists DIR  read the lists from DIR\n"
    "  --explain    read standard input as muffra does and print each line with\n"
    "               its fate: \"kept: TEXT\", or \"FILE:LINE: TEXT\" naming the entry\n"
    "               that suppressed it\n"
    "  --stats      after the input, print how many lines each entry suppressed,\n"
    "               how many were kept, the entries that suppressed nothing, and\n"
    "               a pattern order that costs less\n"
    "  --presets    list the presets, each with what it quiets\n"
    "  --init NAMES write the lists into DIR (default: this program's folder) from\n"
    "               the comma-separated presets NAMES, then check them; refuses to\n"
    "               replace existing lists unless --force, which keeps FILE.bak\n"
    "  --suggest    read a log and print patterns for its most frequent noise\n"
    "               lines, one per line, for MuffraLinesRE.txt (lines the lists\n"
    "               already drop left out); counts and examples go to stderr\n"
    "  --top N      at most N suggestions (default 10)\n"
    "  --help       print this help and end\n"
    "  --version    print the version and end\n"
    "  --where      print the paths of the two list files muffra reads (beside\n"
    "               itself, and so beside this program) and whether each exists\n"
    "\n"
    "Exit status: 0 done; 1 the check found an error (a pattern that does not\n"
    "compile, a list that cannot be read, a DIR without lists), or --init or\n"
    "--presets could not be done; 2 bad usage, or a read or write error.\n";

// "1 line" / "2 lines".
std::string Count(std::uint64_t nValue, const char* pszOne, const char* pszMany) {
  // Only the value 1 takes the singular, so zero reads "0 lines".
  return std::to_string(nValue) + " " + (nValue == 1 ? pszOne : pszMany);
}

void WriteText(platform::COutputStream& output, const std::string& text) { output.WriteLine(text.data(), text.size()); }

// Completes a list that LoadLists has already filled. The line and column numbers are worked out
// from m_map, so calling this before the load would leave the entries without places to report.
void LoadCheckedList(CCheckedList& list, const std::string& path) {
  list.m_strPath = path;
  std::error_code error;
  // With an error code given, the test does not throw for a path that cannot be examined but
  // answers false. Existence is kept apart from m_map.m_bRead so that CheckFile can tell an
  // unreadable file from a missing one.
  list.m_bExists = std::filesystem::exists(std::filesystem::path(path), error);
  list.m_entryLines = list.m_map.EntryLineNumbers();
  list.m_entryColumns = list.m_map.EntryColumnNumbers();
}

// ---- findings -----------------------------------------------------------------

class CFindingWriter {
 public:
  // Keeps references to both the list and the findings, so both must outlive the writer. Findings
  // are appended, so they stay in the order the checks make them.
  CFindingWriter(const CCheckedList& list, std::vector<CFinding>& findings) : m_list(list), m_findings(findings) {}

  // For a finding about the file as a whole: the text starts with the path alone, without a line
  // number.
  void File(CFinding::ESeverity eSeverity, const std::string& message) {
    Add(eSeverity, m_list.m_strPath + ": ", message);
  }
  void Entry(std::size_t nEntry, CFinding::ESeverity eSeverity, const std::string& message) {
    Add(eSeverity, m_list.Location(nEntry) + ": ", message);
  }

 private:
  void Add(CFinding::ESeverity eSeverity, const std::string& where, const std::string& message) {
    // Indexed by the severity's value, so the names must stand in the order of the enum. RunCheck
    // counts the findings by the same index: 0 errors, 1 warnings, 2 notes.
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
  // Must come first: an empty file has no byte to look at, and its one entry would otherwise be
  // blamed on a line break at offset 0.
  if (bytes.empty()) return "the file is empty, which makes one empty entry";
  // The NUL test comes before the offset test because a file that begins with a NUL has its first
  // entry at offset 0 too, and would be reported as beginning with a line break. The bound covers
  // an entry that starts at the very end of the file.
  if (nOffset < bytes.size() && bytes[nOffset] == '\0') return "empty entry: the line begins with a NUL byte";
  if (nOffset == 0) return "empty entry: the file begins with a line break";
  return "empty entry: the file ends with a line break";
}

// True when a NUL byte cut entry nEntry short (the entry is the text before it).
bool CutAtNul(const CCheckedList& list, std::size_t nEntry) {
  const std::vector<char>& bytes = list.m_map.m_fileBytes;
  // The entry's text covers the file's bytes from its offset on, so the byte just after it tells
  // what ended it. For the bytes "ab", NUL, "cd" the entry "ab" at offset 0 gives nEnd 2, where
  // the NUL stands. An entry that runs to the end of the file has no such byte, hence the bound
  // below.
  const std::size_t nEnd = list.m_map.m_entryOffsets[nEntry] + list.m_entries[nEntry].size();
  return nEnd < bytes.size() && bytes[nEnd] == '\0';
}

// Calls onByte(i) for the index of every byte of the pattern that stands
// outside brackets, as the case-fold rewrite sees brackets (a '[' turns them
// on and a ']' off, whatever stands before). onByte returns how many bytes
// after i to skip, or NPOS to stop.
constexpr std::size_t NPOS = static_cast<std::size_t>(-1);
template <class TOnByte>
void ForEachByteOutsideBrackets(const std::string& pattern, TOnByte&& onByte) {
  // The bracket state is updated before the skip and before the call. A '[' is therefore never
  // handed to onByte, while the ']' that closes it is: "a[b]c" gives the calls 0, 3 and 4.
  bool bInsideBrackets = false;
  std::size_t nSkip = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Skipped bytes still turn brackets on and off.
    if (pattern[i] == '[') bInsideBrackets = true;
    if (pattern[i] == ']') bInsideBrackets = false;
    // Skipped bytes are counted down after the bracket state has been updated. In "\[d]" the
    // backslash asks to skip one byte, yet that '[' still opens brackets, so the d is not handed
    // out.
    if (nSkip > 0) {
      --nSkip;
      continue;
    }
    if (bInsideBrackets) continue;
    nSkip = onByte(i);
    // NPOS is the largest value of the type, so left in nSkip it would count as a huge skip; it
    // has to be recognised at once.
    if (nSkip == NPOS) return;
  }
}

// Plain ranges instead of the library's letter test, so the answer does not depend on the locale,
// and bytes from 0x80 up are never letters.
bool IsAsciiLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// The first "\x" with x an ASCII letter outside brackets, or empty.
std::string EscapedLetter(const std::string& pattern) {
  std::string found;
  ForEachByteOutsideBrackets(pattern, [&](std::size_t i) -> std::size_t {
    // A backslash that is the pattern's last byte escapes nothing, and this test also keeps the
    // look at i + 1 inside the pattern. Skipping the escaped byte below is what keeps a doubled
    // backslash followed by d from being reported: the second backslash is passed over and the d
    // then stands alone, while a single backslash before d is found.
    if (pattern[i] != '\\' || i + 1 == pattern.size()) return 0;
    if (!IsAsciiLetter(pattern[i + 1])) return 1;  // the escaped byte is taken literally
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
    // nEnd is the first byte after the brace that is neither digit nor comma, and must be the
    // closing brace. In "a{2,3}" the brace is at 1, nEnd is 5 and the first digit is at 2, so
    // "{2,3}" is found. In "{,}" no digit comes before nEnd, so nothing is reported. When the
    // digits run to the end of the pattern nEnd is npos, which is tested before it is used as an
    // index.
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

// Works from the entries and from m_firstExactEntry, both filled by the CCheckedLists constructor.
// An empty entry gets its own warning and skips the other tests, so several empty entries are not
// reported as duplicates, and the later look at the last byte always has a byte to look at.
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
    // TrimLineEnd takes trailing spaces off the text a line is decided on: the input "done " is
    // looked up as "done", which the entry "done " cannot equal.
    if (entry.back() == ' ') {
      writer.Entry(i, CFinding::SEVERITY_WARNING,
                   "entry ends in a space, so it never matches: lines lose their trailing spaces before they are compared");
    }
    // The look-up cannot fail, since the constructor entered every entry under this same folded
    // key. The map keeps the lowest entry number for a key, so the first of several equal entries
    // finds itself and only the later ones are reported, each naming the first.
    const std::size_t nFirst = lists.m_firstExactEntry.at(FoldAsciiCase(entry));
    if (nFirst != i) {
      writer.Entry(i, CFinding::SEVERITY_WARNING,
                   "duplicate of the entry on " + list.Position(nFirst) +
                       " (letters compared without case); it never suppresses a line");
    }
  }
}

// The tests on an entry's text come first and are made even for a pattern that has no compiled
// program; only then is the program built by the stage asked. One entry can thus bring several
// findings, such as a duplicate that also holds a brace count.
void CheckPatternList(const CCheckedList& list, CPatternStage& stage, std::vector<CFinding>& findings) {
  CFindingWriter writer(list, findings);
  // Keyed by the rewritten expression; the value is the first entry that had it.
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
    std::string folded(4 * entry.size() + 1, '\0');
    regfoldcase(entry.c_str(), folded.data());
    // Cut at the terminator, the key is the rewritten text alone. Otherwise the zeros left over
    // from the buffer would be part of it, and their number follows the length of the entry.
    folded.resize(std::strlen(folded.c_str()));
    // emplace leaves an expression that is already there untouched, so a third copy is also
    // reported against the first one, not the second.
    const auto inserted = firstOfExpression.emplace(folded, i);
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

    // An entry for which the stage holds no pattern or no program has nothing to compile or probe,
    // so it brings no finding beyond those about its text.
    CRegPattern* pPattern = stage.PatternOfEntry(i);
    if (pPattern == nullptr || pPattern->m_pRegProgram == nullptr) continue;
    // Reported as an error rather than a warning, which makes RunCheck end with status 1. The
    // entry is then left, because a program that did not compile cannot be probed.
    if (!pPattern->m_pRegProgram->m_bCompiled) {
      writer.Entry(i, CFinding::SEVERITY_ERROR,
                   "pattern does not compile (" + pPattern->m_pRegProgram->m_strErrorText +
                       "), so it never matches");
      continue;
    }
    // The empty string is the first hurdle: a pattern that needs at least one byte fails here and
    // is spared the other probes. "^$" passes it but fails on "x", so it gets the note about blank
    // lines; "x*" finds an empty match in every probe and gets the warning.
    if (!pPattern->IsMatch("")) continue;
    bool bEveryLine = true;
    // Once a probe has failed, the && keeps the remaining ones from running the matcher.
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
  // An unread file has no bytes to examine, so the function ends after this one finding. A file
  // that exists but cannot be read is an error and leads to status 1; a missing one is only a
  // note, because the filter runs without it.
  if (!list.m_map.m_bRead) {
    if (list.m_bExists) {
      writer.File(CFinding::SEVERITY_ERROR, "cannot be read (not a plain file, or no permission); muffra uses no list");
    } else {
      writer.File(CFinding::SEVERITY_NOTE, "no such file; muffra uses no list");
    }
    return;
  }
  const std::vector<char>& bytes = list.m_map.m_fileBytes;
  // The bytes are compared as unsigned char: where char is signed, a byte of 0xEF is negative and
  // would never equal the constant. The size test comes first so that a shorter file is not read
  // past its end.
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
    writer.Entry(0, CFinding::SEVERITY_WARNING,
                 "the file begins with a UTF-8 byte-order mark, which becomes part of the first entry; "
                 "save the file without it");
  }
}

// ---- explain and stats ----------------------------------------------------------

// Counts for --stats, and what is needed to weigh pattern orders: for every
// distinct set of patterns that matched a line, how many lines it matched.
struct CLineStats {
  // Counts every line handed to ExplainLines; WriteStats gets the suppressed lines by subtracting
  // nKept.
  std::uint64_t nRead = 0;
  std::uint64_t nKept = 0;
  // One count per entry of the exact list, by entry number. A line that matches duplicate entries
  // is counted for the first of them.
  std::vector<std::uint64_t> exactCounts;
  // By entry number in the file, empty entries included, and so not by the pattern numbers that
  // matchSets uses; EntryOfPattern leads from those to these.
  std::vector<std::uint64_t> patternCounts;
  std::uint64_t nUnclaimedByPatterns = 0;  // lines that reached every pattern
  std::map<std::vector<std::size_t>, std::uint64_t> matchSets;  // pattern numbers, ascending
};

// Tests needed to decide the lines when the patterns are asked in `order`
// (positions among the built patterns) up to the first match.
std::uint64_t OrderCost(const CLineStats& stats, const std::vector<std::size_t>& order, std::size_t nPatterns) {
  // Turns the order round: rank[p] is the turn at which pattern p is asked. `order` must name each
  // pattern exactly once, or some ranks would be wrong.
  std::vector<std::size_t> rank(nPatterns);
  for (std::size_t k = 0; k < order.size(); ++k) rank[order[k]] = k;
  // A line that no pattern claims is tested against all of them whatever the order. With 3
  // patterns, 2 such lines and 5 lines matched by patterns 1 and 2, list order costs 2*3 + 5*2 =
  // 16 tests; asking pattern 1 first costs 2*3 + 5*1 = 11.
  std::uint64_t nCost = stats.nUnclaimedByPatterns * nPatterns;
  for (const auto& [set, nLines] : stats.matchSets) {
    std::size_t nFirst = nPatterns;
    for (const std::size_t nPosition : set) nFirst = std::min(nFirst, rank[nPosition]);
    nCost += nLines * (nFirst + 1);
  }
  return nCost;
}

// Greedy order: again and again the pattern that is the first match for most
// of the lines not yet claimed; patterns that claim nothing keep list order.
std::vector<std::size_t> GreedyOrder(const CLineStats& stats, std::size_t nPatterns, std::vector<std::uint64_t>& claimed) {
  // With the sets {0} on 2 lines, {1,2} on 5 and {2} on 1, the weights are 2, 5 and 6. Pattern 2
  // goes first and claims 6 lines, pattern 0 then claims 2, and pattern 1 has nothing left, so the
  // order is 2, 0, 1. By OrderCost that takes 10 tests where list order takes 15.
  std::vector<std::size_t> order;
  std::vector<bool> bPlaced(nPatterns, false);
  claimed.assign(nPatterns, 0);
  // Pointers into matchSets, which is not changed here, so a round can drop sets without copying
  // them.
  std::vector<const std::pair<const std::vector<std::size_t>, std::uint64_t>*> open;
  for (const auto& item : stats.matchSets) open.push_back(&item);
  while (!open.empty()) {
    // Weighed afresh each round: a pattern counts only for lines that the patterns already placed
    // do not claim.
    std::vector<std::uint64_t> weight(nPatterns, 0);
    for (const auto* pItem : open) {
      for (const std::size_t nPosition : pItem->first) weight[nPosition] += pItem->second;
    }
    std::size_t nBest = 0;
    for (std::size_t p = 1; p < nPatterns; ++p) {
      // The comparison is strict, so of equal weights the pattern that stands earlier in the list
      // wins.
      if (weight[p] > weight[nBest]) nBest = p;
    }
    order.push_back(nBest);
    bPlaced[nBest] = true;
    claimed[nBest] = weight[nBest];
    // Drops each set that holds the chosen pattern. Those lines now end at it, and counting them
    // again would credit later patterns with lines that never reach them.
    std::erase_if(open, [nBest](const auto* pItem) {
      return std::find(pItem->first.begin(), pItem->first.end(), nBest) != pItem->first.end();
    });
  }
  // The patterns that were not chosen follow with a claim of 0. They must be in the order too,
  // since OrderCost needs a rank for each pattern.
  for (std::size_t p = 0; p < nPatterns; ++p) {
    if (!bPlaced[p]) order.push_back(p);
  }
  return order;
}

// What lines an entry's count line shows after its location.
std::string CountText(std::uint64_t nLines) {
  return nLines == 0 ? "0 lines (suppressed nothing: stale?)" : Count(nLines, "line", "lines");
}

// Prints the totals, one line per exact entry, one per built pattern, and then the advice on
// pattern order. The counts must come from the same `lists`, since they are indexed by its entry
// numbers.
void WriteStats(CCheckedLists& lists, const CLineStats& stats, platform::COutputStream& output) {
  WriteText(output, "muffra-check: " + Count(stats.nRead, "line", "lines") + " read: " + std::to_string(stats.nKept) +
                        " kept, " + std::to_string(stats.nRead - stats.nKept) + " suppressed");
  std::uint64_t nStale = 0;
  for (std::size_t i = 0; i < lists.m_exact.m_entries.size(); ++i) {
    nStale += stats.exactCounts[i] == 0 ? 1 : 0;
    WriteText(output, lists.m_exact.Location(i) + ": " + CountText(stats.exactCounts[i]) + ": " +
                          lists.m_exact.m_entries[i]);
  }
  // One line per built pattern; empty entries match nothing and are left to
  // the check.
  CPatternStage& stage = *lists.m_pPatternStage;
  const std::size_t nPatterns = stage.PatternCount();
  for (std::size_t p = 0; p < nPatterns; ++p) {
    const std::size_t i = stage.EntryOfPattern(p);
    const CRegPattern* pPattern = stage.PatternOfEntry(i);
    const bool bCompiled = pPattern != nullptr && pPattern->m_pRegProgram != nullptr && pPattern->m_pRegProgram->m_bCompiled;
    // A pattern that does not compile has a count of 0 and so is included among the entries that
    // suppressed nothing.
    nStale += stats.patternCounts[i] == 0 ? 1 : 0;
    WriteText(output, lists.m_patterns.Location(i) + ": " +
                          (bCompiled ? CountText(stats.patternCounts[i]) : "0 lines (does not compile)") + ": " +
                          lists.m_patterns.m_entries[i]);
  }
  WriteText(output, "muffra-check: " + Count(nStale, "entry", "entries") + " suppressed nothing");

  // With fewer than two patterns there is nothing to reorder, and when no line matched a pattern
  // each order costs the same.
  if (nPatterns < 2 || stats.matchSets.empty()) return;
  std::vector<std::size_t> listOrder(nPatterns);
  for (std::size_t p = 0; p < nPatterns; ++p) listOrder[p] = p;
  std::vector<std::uint64_t> claimed;
  const std::vector<std::size_t> greedy = GreedyOrder(stats, nPatterns, claimed);
  const std::uint64_t nListCost = OrderCost(stats, listOrder, nPatterns);
  const std::uint64_t nGreedyCost = OrderCost(stats, greedy, nPatterns);
  const char* const pszSetNote = stage.UsesSetMatcher()
                                     ? "muffra decides these patterns in one pass over each line, so today their "
                                       "order costs nothing; it counts once a list is too large for that"
                                     : "this list is too large for muffra's one-pass matcher, so its patterns are "
                                       "asked in turn and their order counts";
  WriteText(output, std::string("muffra-check: pattern order: ") + pszSetNote);
  // The greedy order is a good guess, not a proven best, so it can cost as much as the list order
  // or more. It is suggested only when it saves tests.
  if (nGreedyCost >= nListCost) {
    WriteText(output, "muffra-check: pattern order: the list order is already the cheapest found: " +
                          std::to_string(nListCost) + " pattern tests for this input");
    return;
  }
  WriteText(output, "muffra-check: pattern order: " + std::to_string(nListCost) + " pattern tests in list order, " +
                        std::to_string(nGreedyCost) + " with these entries moved up:");
  std::size_t nShown = 0;
  // The patterns that claim lines stand at the front of the greedy order, so the first claim of 0
  // ends the advice. At most 10 moves are shown.
  for (std::size_t k = 0; k < greedy.size() && claimed[greedy[k]] > 0 && nShown < 10; ++k) {
    const std::size_t nPosition = greedy[k];
    // Only moves towards the front are shown. For the greedy order 2, 0, 1 with claims 6, 2 and 0,
    // the output is "move from pattern 3 to pattern 1"; pattern 0 lands one place later merely
    // because another was put before it, and is passed over.
    if (nPosition <= k) continue;
    ++nShown;
    WriteText(output, lists.m_patterns.Location(stage.EntryOfPattern(nPosition)) + ": move from pattern " +
                          std::to_string(nPosition + 1) + " to pattern " + std::to_string(k + 1) + ": first match for " +
                          Count(claimed[nPosition], "line", "lines"));
  }
}

}  // namespace

// Stops at the first argument it cannot accept, with the reason in strError. Starting from fresh
// options means nothing is carried over from an earlier call. Rules that tie two options together
// are tested after the loop, so the order of the arguments does not matter.
bool ParseCheckArguments(const std::vector<std::string>& args, CCheckOptions& options, std::string& strError) {
  options = CCheckOptions();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--explain") {
      options.m_bExplain = true;
    } else if (arg == "--stats") {
      options.m_bStats = true;
    } else if (arg == "--help" || arg == "-h") {
      options.m_bHelp = true;
    } else if (arg == "--version") {
      options.m_bVersion = true;
    } else if (arg == "--where") {
      options.m_bWhere = true;
    } else if (arg == "--lists" || arg.rfind("--lists=", 0) == 0) {
      // An empty folder name stands for "not given", here and in RunCheck. That is why an empty
      // value is refused further down: it would silently select the default folder.
      if (!options.m_strListsDir.empty()) {
        strError = "--lists given twice";
        return false;
      }
      std::string value;
      if (arg == "--lists") {
        if (i + 1 == args.size()) {
          strError = "--lists needs a folder";
          return false;
        }
        // The next argument is taken as the value whatever it looks like, and the index moves past
        // it so that it is not read as an option itself.
        value = args[++i];
      } else {
        // 8 is the length of "--lists=".
        value = arg.substr(8);
      }
      if (value.empty()) {
        strError = "--lists needs a folder";
        return false;
      }
      options.m_strListsDir = value;
    } else if (arg == "--presets") {
      options.m_bPresets = true;
    } else if (arg == "--force") {
      options.m_bForce = true;
    } else if (arg == "--suggest") {
      options.m_bSuggest = true;
    } else if (arg == "--init" || arg.rfind("--init=", 0) == 0 || arg == "--top" || arg.rfind("--top=", 0) == 0) {
      // The condition above lets through nothing but the two options and their "=" forms, so
      // whatever is not --init here is --top.
      const bool bInit = arg.rfind("--init", 0) == 0;
      const char* const pszName = bInit ? "--init" : "--top";
      // An m_nTop of 0 means that --top has not been given; a value of 0 is refused below, so the
      // two cannot be confused.
      if ((bInit && options.m_bInit) || (!bInit && options.m_nTop != 0)) {
        strError = std::string(pszName) + " given twice";
        return false;
      }
      std::string value;
      if (arg == pszName) {
        if (i + 1 == args.size()) {
          strError = std::string(pszName) + (bInit ? " needs preset names" : " needs a number");
          return false;
        }
        value = args[++i];
      } else {
        value = arg.substr(std::string(pszName).size() + 1);
      }
      if (bInit) {
        options.m_bInit = true;
        options.m_strInit = value;
      } else {
        // The digits and the length are tested before the conversion. Four digits always fit, so
        // stoul can neither throw nor overflow. Text that is not a number becomes 0 and is refused
        // together with a real 0.
        const bool bDigits = !value.empty() && value.size() <= 4 &&
                             value.find_first_not_of("0123456789") == std::string::npos;
        const std::size_t nTop = bDigits ? static_cast<std::size_t>(std::stoul(value)) : 0;
        if (nTop == 0 || nTop > SUGGEST_MAX_TOP) {
          strError = "--top needs a number from 1 to " + std::to_string(SUGGEST_MAX_TOP) + ", not '" + value + "'";
          return false;
        }
        options.m_nTop = nTop;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      strError = "unknown option '" + arg + "'";
      return false;
    } else {
      strError = "unexpected argument '" + arg + "' (the input comes from standard input)";
      return false;
    }
  }
  // --explain and --stats count as one mode because they can run together over the same input.
  // --help, --version and --where are left out: RunCheck answers them before it looks at any mode.
  const int nModes = ((options.m_bExplain || options.m_bStats) ? 1 : 0) + (options.m_bPresets ? 1 : 0) +
                     (options.m_bInit ? 1 : 0) + (options.m_bSuggest ? 1 : 0);
  if (nModes > 1) {
    strError = "choose one of --explain/--stats, --presets, --init and --suggest";
    return false;
  }
  if (options.m_bForce && !options.m_bInit) {
    strError = "--force goes with --init";
    return false;
  }
  if (options.m_nTop != 0 && !options.m_bSuggest) {
    strError = "--top goes with --suggest";
    return false;
  }
  if (options.m_bPresets && !options.m_strListsDir.empty()) {
    strError = "--presets reads no lists; --lists goes with the other modes";
    return false;
  }
  return true;
}

// Gives "PATH:12", or "PATH:12:5" when the entry does not start its line. An entry number without
// a recorded place makes at() throw instead of giving a wrong position.
std::string CCheckedList::Location(std::size_t nEntry) const {
  const std::size_t nColumn = m_entryColumns.at(nEntry);
  return m_strPath + ":" + std::to_string(m_entryLines.at(nEntry)) +
         (nColumn > 1 ? ":" + std::to_string(nColumn) : std::string());
}

// The same place in words and without the path, for a message that points from one entry to
// another in the same file.
std::string CCheckedList::Position(std::size_t nEntry) const {
  const std::size_t nColumn = m_entryColumns.at(nEntry);
  return "line " + std::to_string(m_entryLines.at(nEntry)) +
         (nColumn > 1 ? ", column " + std::to_string(nColumn) : std::string());
}

// The order matters: LoadLists fills the entries and maps, LoadCheckedList reads the maps, and the
// matchers are built last from the finished entries. The entry numbers of the maps, the counts and
// the pattern stage thereby all refer to the same vectors. The file names are appended as they
// are, so `directory` must be empty or end in a separator.
CCheckedLists::CCheckedLists(const std::string& directory) {
  LoadLists(directory, m_exact.m_entries, m_patterns.m_entries, &m_exact.m_map, &m_patterns.m_map);
  LoadCheckedList(m_exact, directory + EXACT_LIST_NAME);
  LoadCheckedList(m_patterns, directory + PATTERN_LIST_NAME);
  // emplace keeps the value that came first, so the map names the lowest entry for a folded text.
  // The duplicate check and --explain both rely on that.
  for (std::size_t i = 0; i < m_exact.m_entries.size(); ++i) m_firstExactEntry.emplace(FoldAsciiCase(m_exact.m_entries[i]), i);
  m_pExactList = std::make_unique<CExactList>(m_exact.m_entries);
  m_pPatternStage = std::make_unique<CPatternStage>(m_patterns.m_entries);
}

// The findings come in the order they are printed: the exact file, its entries, the pattern file,
// its entries. A file that could not be read has left its list empty, so the checks of its entries
// add nothing.
std::vector<CFinding> CheckLists(CCheckedLists& lists) {
  std::vector<CFinding> findings;
  CheckFile(lists.m_exact, findings);
  CheckExactList(lists, findings);
  CheckFile(lists.m_patterns, findings);
  CheckPatternList(lists.m_patterns, *lists.m_pPatternStage, findings);
  return findings;
}

// Each line passes the exact list first and reaches the patterns only when that does not claim it,
// as in FilterLines. The counts are gathered in both modes, but the sets of matching patterns only
// for --stats, since finding them means asking every pattern.
void ExplainLines(CCheckedLists& lists, platform::CInputStream& input, platform::COutputStream& output,
                  bool bExplain, bool bStats) {
  CLineStats stats;
  stats.exactCounts.assign(lists.m_exact.m_entries.size(), 0);
  stats.patternCounts.assign(lists.m_patterns.m_entries.size(), 0);
  CPatternStage& stage = *lists.m_pPatternStage;
  std::vector<std::size_t> matches;
  std::string text;
  ForEachDecidedLine(input, [&](const char* pLine, std::size_t nWritten, const char* pszDecision,
                                std::size_t nDecision) {
    ++stats.nRead;
    // The filter's own decision, then the entry that made it.
    std::string where;
    if (lists.m_pExactList->MatchesExactList(pszDecision, nDecision)) {
      // The exact list only says yes or no, so the entry is looked up here, under the same folding
      // that built the map.
      const auto found = lists.m_firstExactEntry.find(FoldAsciiCase(std::string_view(pszDecision, nDecision)));
      if (found != lists.m_firstExactEntry.end()) {
        ++stats.exactCounts[found->second];
        where = lists.m_exact.Location(found->second);
      } else {
        where = lists.m_exact.m_strPath;
      }
    } else if (stage.MatchesPatternList(pszDecision, nDecision)) {
      std::size_t nEntry = CPatternStage::NO_ENTRY;
      if (bStats) {
        // For --stats all matching patterns are needed, to weigh other orders. They come in
        // ascending order, so the first is the one that would claim the line when asked in turn,
        // and it alone gets the count.
        stage.FindMatchingPatterns(pszDecision, matches);
        if (!matches.empty()) nEntry = stage.EntryOfPattern(matches.front());
        ++stats.matchSets[matches];
      } else {
        // Without --stats the first match is enough, and the patterns behind it need not be asked.
        nEntry = stage.FindFirstMatchingEntry(pszDecision);
      }
      if (nEntry != CPatternStage::NO_ENTRY) {
        ++stats.patternCounts[nEntry];
        where = lists.m_patterns.Location(nEntry);
      } else {
        where = lists.m_patterns.m_strPath;
      }
    } else {
      ++stats.nKept;
      ++stats.nUnclaimedByPatterns;
    }
    if (!bExplain) return;
    text.assign(where.empty() ? std::string("kept") : where);
    text.append(": ");
    // Appends the line as the filter would write it, not the text it was decided on, so whatever
    // follows a NUL inside the line is shown too.
    text.append(pLine, nWritten);
    WriteText(output, text);
    // The callback has no result through which to end the loop, so the input itself is told to
    // stop.
    if (output.Failed()) input.Stop();  // nothing more can be written
  });
  if (bStats) WriteStats(lists, stats, output);
}

// Status 2 leaves its reason in strError for the caller to report, while a status 1 from --presets
// or --init is also written to `errors` here. --help, --version and --where are answered before
// any folder is opened, in that order when several are given.
int RunCheck(const std::vector<std::string>& args, const std::string& exeDirectory, platform::CByteSource& input,
             platform::COutputStream& output, std::string& strError, platform::COutputStream* pErrors) {
  CCheckOptions options;
  if (!ParseCheckArguments(args, options, strError)) return 2;
  if (options.m_bHelp) {
    for (std::string_view rest = HELP_TEXT; !rest.empty();) {
      const std::size_t nEnd = rest.find('\n');
      output.WriteLine(rest.data(), nEnd);
      rest.remove_prefix(nEnd + 1);
    }
    return 0;
  }
  if (options.m_bVersion) {
    WriteVersion(output);
    return 0;
  }
  if (options.m_bWhere) {
    // The filter takes no folder: --lists would name lists it never reads.
    if (!options.m_strListsDir.empty()) {
      strError = "--where shows the lists muffra reads beside itself; it takes no --lists";
      return 2;
    }
    WriteWhere(exeDirectory, output);
    return 0;
  }
  // What goes to standard error when the caller gives none: nowhere.
  class CNullSink : public platform::CByteSink {
   public:
    void Write(const char*, std::size_t) override {}
  } nullSink;
  // Declared in the function's own scope because `errors` may refer to it until the end of the
  // run.
  platform::COutputStream nullErrors(nullSink, false);
  platform::COutputStream& errors = pErrors != nullptr ? *pErrors : nullErrors;
  if (options.m_bPresets) {
    const int nStatus = RunPresetList(exeDirectory, output, strError);
    if (nStatus == 1) WriteText(errors, "muffra-check: " + strError);
    return nStatus;
  }

  std::string directory = exeDirectory;
  if (!options.m_strListsDir.empty()) {
    std::error_code error;
    // With an error code given, a path that cannot be examined simply counts as no folder and does
    // not throw.
    if (!std::filesystem::is_directory(std::filesystem::path(options.m_strListsDir), error)) {
      strError = "--lists: '" + options.m_strListsDir + "' is not a folder";
      return 2;
    }
    // The list names are appended directly, so the folder needs its separator.
    directory = WithSeparator(options.m_strListsDir);
  }

  if (options.m_bInit) {
    // Writes the lists, then falls through to check what it wrote.
    const int nStatus = RunInit(options.m_strInit, directory, options.m_bForce, exeDirectory, output, strError);
    if (nStatus == 1) WriteText(errors, "muffra-check: " + strError);
    if (nStatus != 0) return nStatus;
  }

  // Loaded only after --init has done its work, so that the check sees the lists just written and
  // not those they replaced.
  CCheckedLists lists(directory);
  if (options.m_bSuggest) {
    // The callback writes out pending results before the input waits for more, so someone who
    // types lines sees each answer before the next line is due.
    platform::CInputStream lines(input, [&output] { output.Flush(); });
    return RunSuggest(lists, lines, output, errors, options.m_nTop != 0 ? options.m_nTop : SUGGEST_DEFAULT_TOP);
  }
  if (options.m_bExplain || options.m_bStats) {
    platform::CInputStream lines(input, [&output] { output.Flush(); });
    ExplainLines(lists, lines, output, options.m_bExplain, options.m_bStats);
    return 0;
  }

  std::vector<CFinding> findings = CheckLists(lists);
  // Applies only to a folder named with --lists. Without one, missing lists remain the two notes
  // from CheckFile and the status stays 0.
  if (!options.m_strListsDir.empty() && !lists.m_exact.m_bExists && !lists.m_patterns.m_bExists) {
    // A folder given to be checked that holds nothing to check must not pass.
    findings.push_back(CFinding{CFinding::SEVERITY_ERROR,
                                options.m_strListsDir + ": error: no list file here (" + EXACT_LIST_NAME + ", " +
                                    PATTERN_LIST_NAME + "), so nothing was checked"});
  }
  std::uint64_t counts[3] = {0, 0, 0};
  for (const CFinding& finding : findings) {
    WriteText(output, finding.m_strText);
    ++counts[finding.m_eSeverity];
  }
  std::size_t nPatterns = 0;
  // Empty pattern entries match nothing and are not counted as patterns, whereas an empty exact
  // entry does drop blank lines and is counted.
  for (const std::string& entry : lists.m_patterns.m_entries) nPatterns += entry.empty() ? 0 : 1;
  WriteText(output, "muffra-check: " + Count(lists.m_exact.m_entries.size(), "exact entry", "exact entries") + ", " +
                        Count(nPatterns, "pattern", "patterns") + ": " + Count(counts[0], "error", "errors") + ", " +
                        Count(counts[1], "warning", "warnings") + ", " + Count(counts[2], "note", "notes"));
  // Warnings and notes leave the status at 0; only errors make it 1.
  return counts[0] > 0 ? 1 : 0;
}
