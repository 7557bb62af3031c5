// muffra-check: argument parsing, the findings on broken and healthy lists,
// the line numbers findings carry, --explain and --stats on a small log, the
// explanation against the filter's own output on random lists, and the
// program itself run as a process (its folder's lists, exit statuses,
// messages on standard error).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Filter.h"
#include "Check.h"
#include "ListFiles.h"
#include "MuffraVersion.h"
#include "PatternStage.h"
#include "RegPattern.h"
#include "Streams.h"
#include "support/ProcessRunner.h"
#include "support/StringStreams.h"
#include "support/TestFiles.h"

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

using testsupport::CStringSink;
using testsupport::CStringSource;

// A folder with the two list files of one case.
class CListFolder {
 public:
  CListFolder(const std::string& exact, const std::string& patterns) {
    testsupport::WriteFileBytes(m_folder.Path() / "MuffraLines.txt", exact);
    testsupport::WriteFileBytes(m_folder.Path() / "MuffraLinesRE.txt", patterns);
  }
  CListFolder() = default;

  // The folder as the check is given it (--lists) and as it names it.
  std::string Dir() const { return m_folder.Path().string(); }
  std::string Prefix() const { return Dir() + platform::PATH_SEPARATOR; }
  std::string Exact() const { return Prefix() + "MuffraLines.txt"; }
  std::string Patterns() const { return Prefix() + "MuffraLinesRE.txt"; }
  const fs::path& Path() const { return m_folder.Path(); }

 private:
  testsupport::CTempDir m_folder;
};

struct CCheckRun {
  int nStatus = -1;
  std::string strOut;
  std::string strError;   // the message of a refusal
  std::string strStderr;  // what else went to standard error
};

CCheckRun Check(std::vector<std::string> args, const std::string& input = "", const std::string& exeDir = "") {
  CCheckRun run;
  CStringSource source(input);
  CStringSink sink;
  CStringSink errorSink;
  {
    platform::COutputStream output(sink, false, false);
    platform::COutputStream errors(errorSink, false, false);
    run.nStatus = RunCheck(args, exeDir, source, output, run.strError, &errors);
  }
  run.strOut = sink.m_text;
  run.strStderr = errorSink.m_text;
  return run;
}

// ---- arguments -------------------------------------------------------------------

TEST(CheckArguments, AcceptedAndRefused) {
  const struct {
    std::vector<std::string> args;
    bool bOk;
    std::string expected;  // the folder when accepted, the message when refused
  } cases[] = {
      {{}, true, ""},
      {{"--explain", "--stats"}, true, ""},
      {{"--lists", "some dir"}, true, "some dir"},
      {{"--lists=d"}, true, "d"},
      {{"--lists"}, false, "--lists needs a folder"},
      {{"--lists="}, false, "--lists needs a folder"},
      {{"--lists", "a", "--lists", "b"}, false, "--lists given twice"},
      {{"--lists=a", "--lists", "a"}, false, "--lists given twice"},
      {{"--stats", "--stats"}, false, "--stats given twice"},
      {{"--where", "--where"}, false, "--where given twice"},
      {{"--explain", "--explain"}, false, "--explain given twice"},
      {{"--suggest", "--append", "--append"}, false, "--append given twice"},
      {{"--init=cmake", "--init", "gcc"}, false, "--init given twice"},
      {{"--help", "-h"}, false, "--help given twice"},
      {{"--where", "--init", "cmake"}, false,
       "--where shows the folders muffra reads its lists from; it goes with no other mode"},
      {{"--where", "--explain"}, false,
       "--where shows the folders muffra reads its lists from; it goes with no other mode"},
      {{"--stats", "--where"}, false,
       "--where shows the folders muffra reads its lists from; it goes with no other mode"},
      {{"--suggest", "--where"}, false,
       "--where shows the folders muffra reads its lists from; it goes with no other mode"},
      {{"--presets", "--where"}, false,
       "--where shows the folders muffra reads its lists from; it goes with no other mode"},
      {{"--explain", "-x"}, false, "unknown option '-x'"},
      {{"--verbose"}, false, "unknown option '--verbose'"},
      {{"build.log"}, false, "unexpected argument 'build.log' (the input comes from standard input)"},
      {{"-"}, false, "unexpected argument '-' (the input comes from standard input)"},
  };
  for (const auto& testCase : cases) {
    CCheckOptions options;
    std::string error;
    const bool bOk = ParseCheckArguments(testCase.args, options, error);
    EXPECT_EQ(bOk, testCase.bOk) << testCase.expected;
    EXPECT_EQ(bOk ? options.m_strListsDir : error, testCase.expected);
  }
}

TEST(CheckArguments, UsageErrorsEndWithStatusTwoAndNoOutput) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--frobnicate"}, {"--lists"}, {"--lists", "/no/such/folder/anywhere"}, {"input.txt"}}) {
    const CCheckRun run = Check(args);
    EXPECT_EQ(run.nStatus, 2) << args[0];
    EXPECT_EQ(run.strOut, "") << args[0];
    EXPECT_FALSE(run.strError.empty()) << args[0];
  }
  EXPECT_EQ(Check({"--lists", "/no/such/folder/anywhere"}).strError,
            "--lists: '/no/such/folder/anywhere' is not a folder");
}

TEST(CheckArguments, HelpAndVersion) {
  const CCheckRun help = Check({"--explain", "--help"});
  EXPECT_EQ(help.nStatus, 0);
  EXPECT_EQ(help.strOut.rfind("Usage: muffra-check [--lists DIR] [--explain] [--stats]\n", 0), 0u);
  for (const char* pszOption : {"--lists DIR", "--explain", "--stats", "--help", "--version", "--where", "Exit status"}) {
    EXPECT_NE(help.strOut.find(pszOption), std::string::npos) << pszOption;
  }
  // The GNU form: "NAME (PACKAGE) VERSION", then one line on what it is.
  const CCheckRun version = Check({"--version"});
  EXPECT_EQ(version.nStatus, 0);
  EXPECT_EQ(version.strOut, "muffra-check (Muffra) "s + MUFFRA_VERSION +
                                "\nChecks the list files of the muffra line filter and explains what they suppress.\n");
  EXPECT_EQ(Check({"--stats", "--version", "--explain"}).strOut, version.strOut);
}

// ---- where the filter reads its lists --------------------------------------------

TEST(CheckWhere, NamesBothListsBesideTheProgramAndWhetherEachIsThere) {
  const std::string missing = ": missing (an empty list: it suppresses nothing)";
  const std::string unreadable = ": exists but cannot be read (an empty list: it suppresses nothing)";
  const struct {
    const char* pszName;
    bool bExact;       // MuffraLines.txt: a file
    bool bPatterns;    // MuffraLinesRE.txt: a file
    bool bFolderList;  // MuffraLinesRE.txt: a folder by that name instead
    bool bFilter;      // the muffra executable beside the program
  } cases[] = {
      {"both lists, filter beside", true, true, false, true},
      {"exact list only", true, false, false, true},
      {"patterns only", false, true, false, true},
      {"no lists", false, false, false, true},
      {"a folder named like a list", true, false, true, true},
      {"no filter in the folder", true, true, false, false},
  };
  for (const auto& testCase : cases) {
    testsupport::CTempDir folder;
    const std::string dir = folder.Path().string() + platform::PATH_SEPARATOR;
    if (testCase.bExact) testsupport::WriteFileBytes(folder.Path() / "MuffraLines.txt", "done\n");
    if (testCase.bPatterns) testsupport::WriteFileBytes(folder.Path() / "MuffraLinesRE.txt", "^ok");
    if (testCase.bFolderList) fs::create_directory(folder.Path() / "MuffraLinesRE.txt");
    fs::path filter = folder.Path() / "muffra";
    filter += fs::path(MUFFRA_EXE_PATH).extension();
    if (testCase.bFilter) testsupport::WriteFileBytes(filter, "");

    const bool bHolds = testCase.bExact || testCase.bPatterns || testCase.bFolderList;
    std::string expected =
        "muffra looks for its lists in these folders, in this order, and reads both from the first that holds "
        "either:\n  beside the program: " + dir + (bHolds ? " (used)" : " (no list)") +
        "\n  MUFFRA_LISTS: not set\n  user folder: none (no home folder)\n  system folder: none\n";
    if (bHolds) {
      expected += dir + "MuffraLines.txt" + (testCase.bExact ? ": exists" : missing) + "\n" + dir +
                  "MuffraLinesRE.txt" +
                  (testCase.bPatterns ? ": exists" : testCase.bFolderList ? unreadable : missing) + "\n";
    } else {
      expected += "no folder holds a list: muffra keeps every line (muffra-check --init NAMES writes lists)\n";
    }
    if (!testCase.bFilter) {
      expected += "muffra-check: note: no " + filter.filename().string() + " in " + dir +
                  "; muffra looks beside its own executable first, wherever that is\n";
    }
    const CCheckRun run = Check({"--where"}, "", dir);
    EXPECT_EQ(run.nStatus, 0) << testCase.pszName;
    EXPECT_EQ(run.strOut, expected) << testCase.pszName;
  }
}

TEST(CheckWhere, UnknownFolderMeansTheCurrentOneAndListsIsRefused) {
  // Without its own folder the filter opens the bare names, in the current folder.
  const CCheckRun run = Check({"--where"}, "", "");
  EXPECT_EQ(run.nStatus, 0);
  const std::string current = fs::current_path().string() + platform::PATH_SEPARATOR;
  EXPECT_NE(run.strOut.find("\n  beside the program: " + current + " ("), std::string::npos) << run.strOut;
  EXPECT_NE(run.strOut.find("muffra-check: note: this program's folder is not known"), std::string::npos);

  // The filter has no --lists: naming another folder would be a false answer.
  const CListFolder lists("done", "^ok");
  const CCheckRun refused = Check({"--where", "--lists", lists.Dir()}, "", lists.Prefix());
  EXPECT_EQ(refused.nStatus, 2);
  EXPECT_EQ(refused.strOut, "");
  EXPECT_EQ(refused.strError, "--where shows the folders muffra reads its lists from; it takes no --lists");
}

// ---- findings ----------------------------------------------------------------

TEST(CheckFindings, BrokenListsGiveOneLinePerFindingAndStatusOne) {
  const CListFolder lists("\xEF\xBB\xBF" "first\r\nDone \nabc\nABC\nx\0tail\n"s,
                          "\n(unclosed\nfoo\nFOO\nx*\n^$\n\\d+ errors\nab{2}\n[a-z]*\n\0rest\nok$"s);
  const std::string e = lists.Exact();
  const std::string p = lists.Patterns();
  const CCheckRun run = Check({"--lists", lists.Dir()});
  EXPECT_EQ(run.nStatus, 1);
  EXPECT_EQ(run.strError, "");
  EXPECT_EQ(run.strOut,
            e + ":1: warning: the file begins with a UTF-8 byte-order mark, which becomes part of the first entry; "
                "save the file without it\n" +
                e + ":2: warning: entry ends in a space, so it never matches: lines lose their trailing spaces "
                    "before they are compared\n" +
                e + ":4: warning: duplicate of the entry on line 3 (letters compared without case); it never "
                    "suppresses a line\n" +
                e + ":5: warning: a NUL byte ends this entry; the rest of the line is ignored\n" +
                e + ":6: warning: empty entry: the file ends with a line break; it drops every blank line (and "
                    "every line of spaces only)\n" +
                p + ":1: note: empty entry: the file begins with a line break; an empty pattern matches nothing\n" +
                p + ":2: error: pattern does not compile (unterminated ()), so it never matches\n" +
                p + ":4: warning: same expression as the entry on line 3 (letters match in either case); it never "
                    "suppresses a line\n" +
                p + ":5: warning: pattern matches the empty string, so it suppresses every line that reaches it\n" +
                p + ":6: note: pattern matches the empty line, so it drops blank lines\n" +
                p + ":7: warning: '\\d' is not a character class: it matches the text [Dd] (letters become [Xx] "
                    "before the backslash is read)\n" +
                p + ":8: warning: '{2}' is not a repeat count: braces match themselves\n" +
                p + ":9: warning: pattern matches the empty string, so it suppresses every line that reaches it\n" +
                p + ":10: note: empty entry: the line begins with a NUL byte; an empty pattern matches nothing\n" +
                "muffra-check: 6 exact entries, 9 patterns: 1 error, 10 warnings, 3 notes\n");
}

// Entries that are the same expression as an earlier one (letters outside
// brackets match in either case): on random lists of short patterns, each is
// named with the first entry of its rewrite, exactly as a plain search of
// every earlier entry names it.
TEST(CheckFindings, SameExpressionAsAPlainSearchOfEveryEarlierEntry) {
  std::mt19937 random(1216);
  const std::vector<std::string> pieces = {"a", "A", "b", "B", "[a]", "[A]", "x*", "X*", "1", "\\.", "(a|b)"};
  for (int nRound = 0; nRound < 60; ++nRound) {
    std::vector<std::string> entries;
    std::string file;
    for (int i = 0, n = 1 + static_cast<int>(random() % 40); i < n; ++i) {
      std::string entry;
      for (int k = 0, m = 1 + static_cast<int>(random() % 3); k < m; ++k) entry += pieces[random() % pieces.size()];
      entries.push_back(entry);
      file += entry + "\n";
    }
    std::string expected;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (regfoldkey(entries[j].c_str()) == regfoldkey(entries[i].c_str())) {
          expected += "line " + std::to_string(i + 1) + " same as line " + std::to_string(j + 1) + "\n";
          break;
        }
      }
    }
    const CListFolder lists("", file);
    const CCheckRun run = Check({"--lists", lists.Dir()});
    std::string found;
    const std::string prefix = lists.Patterns() + ":";
    for (std::size_t nAt = 0; nAt < run.strOut.size();) {
      const std::size_t nEnd = run.strOut.find('\n', nAt);
      const std::string line = run.strOut.substr(nAt, nEnd - nAt);
      nAt = nEnd + 1;
      const std::size_t nSame = line.find(": warning: same expression as the entry on line ");
      if (line.rfind(prefix, 0) != 0 || nSame == std::string::npos) continue;
      const std::string number = line.substr(prefix.size(), nSame - prefix.size());
      const std::size_t nFirst = nSame + std::string(": warning: same expression as the entry on line ").size();
      found += "line " + number + " same as line " + line.substr(nFirst, line.find(' ', nFirst) - nFirst) + "\n";
    }
    EXPECT_EQ(found, expected) << file;
  }
}

// The check of a pattern list of the one pattern: the warning that holds
// pszHint, or (pszHint empty) none that holds pszKind.
void ExpectPatternHint(const char* pszPattern, const char* pszHint, const char* pszKind) {
  const CListFolder lists("x", pszPattern);
  const std::string out = Check({"--lists", lists.Dir()}).strOut;
  if (*pszHint == '\0') {
    EXPECT_EQ(out.find(pszKind), std::string::npos) << pszPattern << "\n" << out;
  } else {
    EXPECT_NE(out.find(pszHint), std::string::npos) << pszPattern << "\n" << out;
  }
}

// Escaped letters and brace counts are looked for where the case-fold
// rewrite sees no brackets: a '[' turns them on and a ']' off, escaped or not.
TEST(CheckFindings, PatternHintsFollowTheBracketsOfTheCaseRewrite) {
  const struct {
    const char* pszPattern;
    const char* pszHint;  // the quoted text of the warning, or "" for none
  } cases[] = {
      {"\\d+ errors", "'\\d' is not a character class"},
      {"^\\Warning", "'\\W' is not a character class"},
      {"\\\\d", ""},   // an escaped backslash, then d
      {"[\\d]", ""},     // inside brackets
      {"\\[\\d", ""},    // an escaped [ still turns brackets on
      {"\\[x]\\s", "'\\s' is not a character class"},
      {"a{2}", "'{2}' is not a repeat count"},
      {"x{1,3}y", "'{1,3}' is not a repeat count"},
      {"a{,}", ""},
      {"[{2}]", ""},
      {"{2", ""},
      {"\\.", ""},
  };
  for (const auto& testCase : cases) ExpectPatternHint(testCase.pszPattern, testCase.pszHint, "is not a");
}

// '^' and '$' hold only at the ends of the line wherever they stand: an
// entry with one where it can never hold is dead (as when a list without a
// final line break had another glued onto its last entry).
TEST(CheckFindings, AnchorsThatCanNeverHold) {
  const struct {
    const char* pszPattern;
    const char* pszHint;  // the anchor warned about, or "" for none
  } cases[] = {
      {"^CPack: Create package\\.\\.\\.$^Setting up [a-z]+$", "'$' stands before"},
      {"a^b", "'^' stands after"},
      {"[x]^b", "'^' stands after"},
      {"a+^", "'^' stands after"},
      {"\\.$x", "'$' stands before"},
      {"a$[0-9]", "'$' stands before"},
      {"^a$", ""},
      {"(^a|^b)c$", ""},
      {"a|^b", ""},
      {"a$|b", ""},
      {"(a$)", ""},
      {"a*^b", ""},      // a* may match nothing
      {"a$b?", ""},      // b may be absent
      {"[$^]x", ""},     // inside brackets
      {"\\^a\\$b", ""},  // escaped
      {"^\\<word\\>$", ""},
  };
  for (const auto& testCase : cases) ExpectPatternHint(testCase.pszPattern, testCase.pszHint, "stands ");
}

// The example lists shipped with the README check clean, and over the
// example log keep the 25 of its 92 lines the README's quick start names.
TEST(CheckFindings, TheExampleListsCheckCleanAndKeepWhatTheReadmeSays) {
  const fs::path examples = fs::path(MUFFRA_SOURCE_DIR) / "examples";
  const CCheckRun run = Check({"--lists", examples.string()});
  EXPECT_EQ(run.nStatus, 0);
  EXPECT_EQ(run.strOut, "muffra-check: 12 exact entries, 17 patterns: 0 errors, 0 warnings, 0 notes\n");
  const std::string log = testsupport::ReadFileBytes(examples / "noisy-build.log");
  const CCheckRun explained = Check({"--explain", "--lists", examples.string()}, log);
  std::size_t nLines = 0;
  std::size_t nKept = 0;
  for (std::size_t nStart = 0; nStart < explained.strOut.size(); ++nLines) {
    nKept += explained.strOut.compare(nStart, 6, "kept: ") == 0 ? 1u : 0u;
    nStart = explained.strOut.find('\n', nStart) + 1;
    if (nStart == 0) break;
  }
  EXPECT_EQ(nLines, 92u);
  EXPECT_EQ(nKept, 25u);
}

TEST(CheckFindings, HealthyListsGiveOnlyTheSummary) {
  const CListFolder lists("-- Configuring done\r\n-- Generating done", "^\\[ *[0-9]+%\\] Building \n^-- Found ");
  const CCheckRun run = Check({"--lists", lists.Dir()});
  EXPECT_EQ(run.nStatus, 0);
  EXPECT_EQ(run.strOut, "muffra-check: 2 exact entries, 2 patterns: 0 errors, 0 warnings, 0 notes\n");
}

TEST(CheckFindings, MissingEmptyAndUnreadableFiles) {
  {
    const CListFolder none;
    // A folder given to be checked that holds no list: nothing was checked,
    // which must not pass.
    const CCheckRun run = Check({"--lists", none.Dir()});
    EXPECT_EQ(run.nStatus, 1);
    EXPECT_EQ(run.strOut, none.Exact() + ": note: no such file; muffra uses no list\n" + none.Patterns() +
                              ": note: no such file; muffra uses no list\n" + none.Dir() +
                              ": error: no list file here (MuffraLines.txt, MuffraLinesRE.txt), so nothing was "
                              "checked\n"
                              "muffra-check: 0 exact entries, 0 patterns: 1 error, 0 warnings, 2 notes\n");
    // Beside the program itself, no lists is a setting like any other: it
    // says where muffra looked and how to begin.
    const std::string beside = none.Dir() + std::string(1, platform::PATH_SEPARATOR);
    const CCheckRun bare = Check({}, "", beside);
    EXPECT_EQ(bare.nStatus, 0);
    EXPECT_EQ(bare.strOut, "muffra-check: no lists found, so muffra keeps every line; it looked in " + beside +
                               "\nmuffra-check: muffra-check --init NAMES writes lists from presets, e.g. "
                               "muffra-check --init cmake,gcc (muffra-check --presets names them)\n");
  }
  {
    // One list is enough to check.
    CListFolder one;
    testsupport::WriteFileBytes(one.Path() / "MuffraLinesRE.txt", "^x");
    EXPECT_EQ(Check({"--lists", one.Dir()}).nStatus, 0);
  }
  {
    // An empty exact list is one empty entry; a folder named like the
    // pattern list is no list to muffra, and a list the check cannot read
    // fails the check.
    CListFolder lists;
    testsupport::WriteFileBytes(lists.Path() / "MuffraLines.txt", "");
    fs::create_directory(lists.Path() / "MuffraLinesRE.txt");
    const CCheckRun run = Check({"--lists", lists.Dir()});
    EXPECT_EQ(run.nStatus, 1);
    EXPECT_EQ(run.strOut, lists.Exact() +
                              ":1: warning: the file is empty, which makes one empty entry; it drops every blank "
                              "line (and every line of spaces only)\n" +
                              lists.Patterns() +
                              ": error: cannot be read (not a plain file, or no permission); muffra uses no list\n"
                              "muffra-check: 1 exact entry, 0 patterns: 1 error, 1 warning, 0 notes\n");
  }
}

// A list file of the given bytes loaded as muffra-check loads it (entries
// and map) and as the filter loads it (entries alone).
struct SMappedList {
  std::vector<std::string> entries;
  CListFileMap map;
  std::vector<std::string> plainEntries;
};

SMappedList LoadMappedList(const std::string& fileBytes) {
  testsupport::CTempDir folder;
  const std::string path = (folder.Path() / "list.txt").string();
  testsupport::WriteFileBytes(path, fileBytes);
  SMappedList list;
  LoadListFile(path, list.entries, &list.map);
  LoadListFile(path, list.plainEntries);
  return list;
}

TEST(CheckFindings, EntryLinesCountEveryKindOfLineBreak) {
  const struct {
    std::string file;
    std::vector<std::size_t> lines;
  } cases[] = {
      {"a\nb\n", {1, 2, 3}},
      {"a\r\n\r\nb", {1, 3}},
      {"a\rb\r\rc", {1, 2, 4}},
      {"\n\na", {1, 3}},
      {"a\x1A" "b\x1A\nc", {1, 1, 2}},
      {"a\n\r\n\n\rb\r", {1, 5, 6}},
      {"", {1}},
  };
  for (const auto& testCase : cases) {
    const SMappedList list = LoadMappedList(testCase.file);
    ASSERT_TRUE(list.map.m_bRead);
    EXPECT_EQ(list.map.m_fileBytes, std::vector<char>(testCase.file.begin(), testCase.file.end()));
    EXPECT_EQ(list.map.EntryLineNumbers(), testCase.lines) << testCase.file;
    // The map changes nothing about the entries themselves.
    EXPECT_EQ(list.entries, list.plainEntries);
  }
}

TEST(CheckFindings, EntriesSharingALineAreFoundByTheirColumn) {
  // Entries that only a Ctrl-Z separates share a line; each finding names
  // the column where its entry begins, and so does the first entry of a
  // duplicate.
  const struct {
    std::string file;
    std::vector<std::size_t> columns;
  } cases[] = {
      {"a\nb\n", {1, 1, 1}},
      {"a\x1A" "bc\x1A\x1A" "d\ne", {1, 3, 7, 1}},
      {"\x1A" "a", {1, 2}},  // an empty entry first
      {"ab\r\x1A" "c\rd", {1, 2, 1}},
      {"a\r\n\x1A" "b", {1, 2}},
  };
  for (const auto& testCase : cases) {
    const SMappedList list = LoadMappedList(testCase.file);
    ASSERT_TRUE(list.map.m_bRead);
    EXPECT_EQ(list.map.EntryColumnNumbers(), testCase.columns) << testCase.file;
  }

  CListFolder lists;
  testsupport::WriteFileBytes(lists.Path() / "MuffraLines.txt", "done\x1A" "DONE\x1A" "x\ndone");
  testsupport::WriteFileBytes(lists.Path() / "MuffraLinesRE.txt", "^a\x1A" "^A");
  const CCheckRun run = Check({"--lists", lists.Dir()});
  EXPECT_EQ(run.nStatus, 0);
  const std::string duplicate = " (letters compared without case); it never suppresses a line\n";
  EXPECT_NE(run.strOut.find(lists.Exact() + ":1:6: warning: duplicate of the entry on line 1" + duplicate),
            std::string::npos)
      << run.strOut;
  EXPECT_NE(run.strOut.find(lists.Exact() + ":2: warning: duplicate of the entry on line 1" + duplicate),
            std::string::npos)
      << run.strOut;
  EXPECT_NE(run.strOut.find(lists.Patterns() + ":1:4: "), std::string::npos) << run.strOut;
}

// ---- explain and stats ---------------------------------------------------------

const char* const SMALL_LOG =
    "$ make\n"
    "[ 10%] Building CXX object a.o\r\n"
    "-- Configuring done   \n"
    "\n"
    "main.cpp:3:1: error: expected ';'\n"
    "[ 20%] Building CXX object b.o\n"
    "Get:1 http://deb.debian.org/debian x\n"
    "-- CONFIGURING DONE\n"
    "tail without break";

TEST(CheckExplain, EveryLineWithItsFate) {
  const CListFolder lists("-- configuring done\n", "^\\[ *[0-9]+%\\] Building \n^Get:[0-9]+ https?://\nBuilding");
  const std::string e = lists.Exact();
  const std::string p = lists.Patterns();
  const CCheckRun run = Check({"--explain", "--lists", lists.Dir()}, SMALL_LOG);
  EXPECT_EQ(run.nStatus, 0);
  EXPECT_EQ(run.strOut, "kept: $ make\n" + p + ":1: [ 10%] Building CXX object a.o\n" + e +
                            ":1: -- Configuring done\n" + e + ":2: \n" +
                            "kept: main.cpp:3:1: error: expected ';'\n" + p +
                            ":1: [ 20%] Building CXX object b.o\n" + p + ":2: Get:1 http://deb.debian.org/debian x\n" +
                            e + ":1: -- CONFIGURING DONE\n" + "kept: tail without break\n");
}

TEST(CheckExplain, StatsCountEveryEntryAndSayOrderCostsNothing) {
  const CListFolder lists("-- configuring done\nunused line",
                          "^never\n^Get:[0-9]+ https?://\nBuilding\n^\\[ *[0-9]+%\\] Building \n\n(");
  const std::string e = lists.Exact();
  const std::string p = lists.Patterns();
  const CCheckRun run = Check({"--stats", "--lists", lists.Dir()}, SMALL_LOG);
  EXPECT_EQ(run.nStatus, 0);
  EXPECT_EQ(run.strOut,
            "muffra-check: 9 lines read: 4 kept, 5 suppressed\n" + e + ":1: 2 lines: -- configuring done\n" + e +
                ":2: 0 lines (suppressed nothing: stale?): unused line\n" + p +
                ":1: 0 lines (suppressed nothing: stale?): ^never\n" + p + ":2: 1 line: ^Get:[0-9]+ https?://\n" + p +
                ":3: 2 lines: Building\n" + p + ":4: 0 lines (suppressed nothing: stale?): ^\\[ *[0-9]+%\\] Building \n" +
                p + ":6: 0 lines (does not compile): (\n" + "muffra-check: 4 entries suppressed nothing\n" +
                // One pass decides every pattern: no order is offered as cheaper.
                "muffra-check: pattern order: muffra decides these patterns in one pass over each line (one per "
                "shard of a large list), so their order costs nothing and needs no change\n");
}

TEST(CheckExplain, ExplainAndStatsTogether) {
  const CListFolder lists("", "x");
  const CCheckRun run = Check({"--stats", "--explain", "--lists", lists.Dir()}, "x\ny\n");
  EXPECT_EQ(run.strOut, lists.Patterns() + ":1: x\nkept: y\nmuffra-check: 2 lines read: 1 kept, 1 suppressed\n" +
                            lists.Exact() + ":1: 0 lines (suppressed nothing: stale?): \n" + lists.Patterns() +
                            ":1: 1 line: x\nmuffra-check: 1 entry suppressed nothing\n");
}

// Suppressed lines a developer must read are named on standard error, with
// the entry that hid them: a diagnostic, a line of a failure block (its
// words alone would not tell), and no harmless line; the answers and the
// status stay the filter's. Past the named few, the rest are counted.
TEST(CheckExplain, NamesSuppressedDiagnostics) {
  const CListFolder lists("", "^\\[ RUN\n^    \nBuilding\n^calc\\.c:");
  const std::string p = lists.Patterns();
  const CCheckRun run = Check({"--explain", "--lists", lists.Dir()},
                              "Building a.o\n"
                              "[ RUN      ] Store.Loads\n"
                              "calc.c:3:1: error: expected ';'\n"
                              "store_test.cc:12: Failure\n"
                              "    Which is: 3\n"
                              "[  FAILED  ] Store.Loads (0 ms)\n"
                              "[ RUN      ] Store.Saves\n");
  EXPECT_EQ(run.nStatus, 0);
  EXPECT_EQ(run.strOut, p + ":3: Building a.o\n" + p + ":1: [ RUN      ] Store.Loads\n" + p +
                            ":4: calc.c:3:1: error: expected ';'\nkept: store_test.cc:12: Failure\n" + p +
                            ":2:     Which is: 3\nkept: [  FAILED  ] Store.Loads (0 ms)\n" + p +
                            ":1: [ RUN      ] Store.Saves\n");
  // The start line of the failed test too, once its failure showed.
  EXPECT_EQ(run.strStderr,
            "muffra-check: warning: 3 suppressed lines look like part of a diagnostic (an error, a warning, a "
            "failure or the lines that explain one), so a developer may miss it:\n"
            "    line 2 (" + p + ":1): [ RUN      ] Store.Loads\n"
            "    line 3 (" + p + ":4): calc.c:3:1: error: expected ';'\n"
            "    line 5 (" + p + ":2):     Which is: 3\n");

  std::string many;
  for (int i = 0; i < 12; ++i) many += "error " + std::to_string(i) + "\n";
  const CListFolder all("", "^error");
  const CCheckRun counted = Check({"--stats", "--lists", all.Dir()}, many);
  EXPECT_NE(counted.strStderr.find("12 suppressed lines look like"), std::string::npos) << counted.strStderr;
  EXPECT_NE(counted.strStderr.find("    line 10 (" + all.Patterns() + ":1): error 9\n    and 2 more\n"),
            std::string::npos)
      << counted.strStderr;
  EXPECT_EQ(Check({"--explain", "--lists", all.Dir()}, "Building\n").strStderr, "");
}

// The lines after a failure that no rule of the detector marks alone (a
// tool's own body of a failure: what it got, what it wanted) are named once
// the whole log is read, by the rules --suggest keeps them by: up to the
// first line of a message also seen outside failures, and the same text
// again later. The failure named is where the context starts; lines of the
// log's usual flow are not named, and past the examples the rest are counted.
TEST(CheckExplain, NamesTheLinesThatContinueAFailure) {
  const CListFolder lists("", "^building\n^got\n^  wanted\n^step ");
  const std::string p = lists.Patterns();
  const CCheckRun run = Check({"--explain", "--lists", lists.Dir()},
                              "building a\n"
                              "building b\n"
                              "building c\n"
                              "Error: cannot read the input\n"
                              "got nothing\n"
                              "  wanted: a line\n"
                              "building d\n"
                              "got nothing\n");
  EXPECT_EQ(run.nStatus, 0);
  EXPECT_EQ(run.strStderr,
            "muffra-check: warning: 3 suppressed lines continue a failure (the lines after it up to the log's usual "
            "flow, and those indented under it) or repeat the text of a line that does, so a developer may miss "
            "them:\n"
            "    line 5 (" + p + ":2; continues the failure at line 4): got nothing\n"
            "    line 6 (" + p + ":3; continues the failure at line 4):   wanted: a line\n"
            "    line 8 (" + p + ":2; the text of a line that continues the failure at line 4): got nothing\n");

  std::string steps = "building a\nbuilding b\nbuilding c\nError: cannot read the input\n";
  for (int i = 0; i < 12; ++i) steps += "step " + std::to_string(i) + (i % 2 == 0 ? " of the body\n" : " the body went on\n");
  const CCheckRun counted = Check({"--stats", "--lists", lists.Dir()}, steps);
  EXPECT_NE(counted.strStderr.find("warning: 12 suppressed lines continue a failure"), std::string::npos)
      << counted.strStderr;
  EXPECT_NE(counted.strStderr.find("    line 14 (" + p + ":4; continues the failure at line 4): step 9 the body went "
                                   "on\n    and 2 more\n"),
            std::string::npos)
      << counted.strStderr;
}

// The explanation keeps exactly the lines the filter keeps, and names for
// each other line the first entry, in the filter's order (exact list first),
// that claims it.
TEST(CheckExplain, AgreesWithTheFilterOnRandomListsAndLines) {
  std::mt19937 random(20261215);
  const std::string alphabet = "aAbB .*^$[]()|\\-+?x\r\0";
  auto RandomText = [&](std::size_t nMax) {
    std::string text;
    const std::size_t n = random() % (nMax + 1);
    for (std::size_t i = 0; i < n; ++i) text += alphabet[random() % alphabet.size()];
    return text;
  };
  for (int nRound = 0; nRound < 150; ++nRound) {
    std::string exactFile;
    std::string patternFile;
    for (int i = 0, n = static_cast<int>(random() % 5); i < n; ++i) exactFile += RandomText(4) + "\n";
    for (int i = 0, n = static_cast<int>(random() % 6); i < n; ++i) patternFile += RandomText(4) + "\n";
    std::string input;
    for (int i = 0; i < 40; ++i) input += RandomText(8) + "\n";
    const CListFolder lists(exactFile, patternFile);

    // The filter's own output over the same lists.
    std::vector<std::string> exactEntries;
    std::vector<std::string> patternEntries;
    LoadLists(lists.Prefix(), exactEntries, patternEntries);
    CExactList exactList(exactEntries);
    CPatternStage stage(patternEntries);
    CStringSource source(input);
    CStringSink sink;
    {
      platform::CInputStream in(source, [] {}, false);
      platform::COutputStream out(sink, false, false);
      FilterLines(in, out, exactList, stage);
    }

    const CCheckRun run = Check({"--explain", "--lists", lists.Dir()}, input);
    std::string kept;
    std::size_t nStart = 0;
    std::size_t nLine = 0;
    std::vector<std::string> written;
    {
      // The lines as written, to know each line's decision text.
      CStringSource again(input);
      platform::CInputStream in(again, [] {}, false);
      ForEachDecidedLine(in, [&](const char*, std::size_t, const char* pszDecision, std::size_t nDecision) {
        written.emplace_back(pszDecision, nDecision);
      });
    }
    while (nStart < run.strOut.size()) {
      const std::size_t nEnd = run.strOut.find('\n', nStart);
      ASSERT_NE(nEnd, std::string::npos);
      const std::string line = run.strOut.substr(nStart, nEnd - nStart);
      nStart = nEnd + 1;
      ASSERT_LT(nLine, written.size());
      const std::string& decision = written[nLine++];
      if (line.rfind("kept: ", 0) == 0) {
        kept += line.substr(6) + "\n";
        continue;
      }
      // "PATH:N: TEXT": entry N-th line of its file must be the first to claim it.
      const bool bExact = line.rfind(lists.Exact() + ":", 0) == 0;
      const std::string& path = bExact ? lists.Exact() : lists.Patterns();
      ASSERT_EQ(line.rfind(path + ":", 0), 0u) << line;
      const std::size_t nFileLine = std::stoul(line.substr(path.size() + 1));
      CListFileMap map;
      std::vector<std::string> entries;
      LoadListFile(path, entries, &map);
      const std::vector<std::size_t> entryLines = map.EntryLineNumbers();
      std::size_t nFirst = entries.size();
      for (std::size_t i = 0; i < entries.size() && nFirst == entries.size(); ++i) {
        ConvertEntryCodePage(entries[i]);
        if (bExact ? EqualsIgnoringAsciiCase(decision, entries[i])
                   : !entries[i].empty() && CRegPattern(entries[i].c_str()).IsMatch(decision.c_str())) {
          nFirst = i;
        }
      }
      ASSERT_LT(nFirst, entries.size()) << line;
      EXPECT_EQ(entryLines[nFirst], nFileLine) << line;
      if (!bExact) {
        EXPECT_FALSE(MatchesExactList(decision, exactEntries)) << line;
      }
    }
    EXPECT_EQ(nLine, written.size());
    EXPECT_EQ(kept, sink.m_text) << "round " << nRound;
  }
}

// ---- the program ----------------------------------------------------------------

// The built muffra-check, copied into a folder of its own with lists beside it.
class CCheckInstall {
 public:
  CCheckInstall(const std::string& exact, const std::string& patterns) : m_lists(exact, patterns) {
    fs::path source = fs::path(MUFFRA_EXE_PATH).parent_path() / "muffra-check";
    source += fs::path(MUFFRA_EXE_PATH).extension();
    m_exe = m_lists.Path() / source.filename();
    fs::copy_file(source, m_exe);
  }
  testsupport::CProcessResult Run(std::vector<std::string> args, const std::string& input = "") const {
    args.insert(args.begin(), m_exe.string());
    return testsupport::RunProcess(args, input, m_workDir.Path().string());
  }
  const CListFolder& Lists() const { return m_lists; }

 private:
  CListFolder m_lists;
  testsupport::CTempDir m_workDir;
  fs::path m_exe;
};

// The pattern-order advice as it was first written, the plain model: every
// pick weighs every open set again (O(picks x sets)).
std::vector<std::size_t> PlainGreedyOrder(const std::map<std::vector<std::size_t>, std::uint64_t>& matchSets,
                                          std::size_t nPatterns, std::vector<std::uint64_t>& claimed) {
  std::vector<std::size_t> order;
  std::vector<bool> bPlaced(nPatterns, false);
  claimed.assign(nPatterns, 0);
  std::vector<const std::pair<const std::vector<std::size_t>, std::uint64_t>*> open;
  for (const auto& item : matchSets) open.push_back(&item);
  while (!open.empty()) {
    std::vector<std::uint64_t> weight(nPatterns, 0);
    for (const auto* pItem : open) {
      for (const std::size_t nPosition : pItem->first) weight[nPosition] += pItem->second;
    }
    std::size_t nBest = 0;
    for (std::size_t p = 1; p < nPatterns; ++p) {
      if (weight[p] > weight[nBest]) nBest = p;
    }
    order.push_back(nBest);
    bPlaced[nBest] = true;
    claimed[nBest] = weight[nBest];
    std::erase_if(open, [nBest](const auto* pItem) {
      return std::find(pItem->first.begin(), pItem->first.end(), nBest) != pItem->first.end();
    });
  }
  for (std::size_t p = 0; p < nPatterns; ++p) {
    if (!bPlaced[p]) order.push_back(p);
  }
  return order;
}

TEST(CheckExplain, PatternOrderAdviceAgreesWithThePlainModel) {
  // Random sets over few patterns (many ties and shared members) and over
  // many (mostly disjoint), with counts that are often equal.
  std::mt19937 random(20261215);
  for (int nRound = 0; nRound < 3000; ++nRound) {
    const std::size_t nPatterns = 1 + random() % (nRound % 3 == 0 ? 40 : 6);
    std::map<std::vector<std::size_t>, std::uint64_t> matchSets;
    const int nSets = static_cast<int>(random() % 12);
    for (int i = 0; i < nSets; ++i) {
      std::vector<std::size_t> set;
      for (std::size_t p = 0; p < nPatterns; ++p) {
        if (random() % 4 == 0) set.push_back(p);
      }
      if (set.empty()) set.push_back(random() % nPatterns);
      matchSets[set] += 1 + random() % 3;
    }
    std::vector<std::uint64_t> claimed;
    std::vector<std::uint64_t> modelClaimed;
    const std::vector<std::size_t> order = GreedyPatternOrder(matchSets, nPatterns, claimed);
    ASSERT_EQ(order, PlainGreedyOrder(matchSets, nPatterns, modelClaimed)) << "round " << nRound;
    ASSERT_EQ(claimed, modelClaimed) << "round " << nRound;
  }
}

TEST(CheckProgram, ReadsTheListsBesideItselfAndEndsWithTheRightStatus) {
  const CCheckInstall install("done\n", "([a-z]\n");
  const testsupport::CProcessResult check = install.Run({});
  if (!check.bStarted) GTEST_SKIP() << "processes cannot be started here";
  EXPECT_EQ(check.nExitStatus, 1);
  EXPECT_EQ(check.strStderr, "");
  EXPECT_NE(check.strStdout.find(install.Lists().Patterns() + ":1: error: pattern does not compile"),
            std::string::npos)
      << check.strStdout;

  const CListFolder healthy("done", "^ok");
  const testsupport::CProcessResult other = install.Run({"--lists", healthy.Dir()});
  EXPECT_EQ(other.nExitStatus, 0);
  EXPECT_EQ(other.strStdout, "muffra-check: 1 exact entry, 1 pattern: 0 errors, 0 warnings, 0 notes\n");

  const testsupport::CProcessResult explain = install.Run({"--explain"}, "Done\r\nnot done\n");
  EXPECT_EQ(explain.nExitStatus, 0);
  EXPECT_EQ(explain.strStdout, install.Lists().Exact() + ":1: Done\nkept: not done\n");
  EXPECT_EQ(explain.strStderr, "");

  // --where names the lists beside the real program, as the filter finds them.
  const testsupport::CProcessResult where = install.Run({"--where"});
  EXPECT_EQ(where.nExitStatus, 0);
  const std::string real = fs::canonical(install.Lists().Path()).string() + platform::PATH_SEPARATOR;
  EXPECT_NE(where.strStdout.find("\n" + real + "MuffraLines.txt: exists\n" + real + "MuffraLinesRE.txt: exists\n"),
            std::string::npos)
      << where.strStdout;

  const testsupport::CProcessResult usage = install.Run({"--explain", "--bogus"});
  EXPECT_EQ(usage.nExitStatus, 2);
  EXPECT_EQ(usage.strStdout, "");
  EXPECT_EQ(usage.strStderr, "muffra-check: unknown option '--bogus'\nTry 'muffra-check --help'.\n");
}

#ifndef _WIN32
TEST(CheckProgram, WhereFollowsASymbolicLinkToTheRealProgram) {
  const CCheckInstall install("done", "^ok");
  testsupport::CTempDir linkFolder;
  const fs::path link = linkFolder.Path() / "muffra-check";
  fs::create_symlink(install.Lists().Path() / "muffra-check", link);
  const testsupport::CProcessResult where = testsupport::RunProcess({link.string(), "--where"}, "",
                                                                     linkFolder.Path().string());
  if (!where.bStarted) GTEST_SKIP() << "processes cannot be started here";
  EXPECT_EQ(where.nExitStatus, 0);
  const std::string real = fs::canonical(install.Lists().Path()).string() + "/";
  EXPECT_NE(where.strStdout.find("\n" + real + "MuffraLines.txt: exists\n" + real + "MuffraLinesRE.txt: exists\n"),
            std::string::npos)
      << where.strStdout;
}
#endif

}  // namespace
