// muffra-check: argument parsing, the findings on broken and healthy lists,
// the line numbers findings carry, --explain and --stats on a small log, the
// explanation against the filter's own output on random lists, and the
// program itself run as a process (its folder's lists, exit statuses,
// messages on standard error).
#include <gtest/gtest.h>

#include <filesystem>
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
  std::string strError;
};

CCheckRun Check(std::vector<std::string> args, const std::string& input = "", const std::string& exeDir = "") {
  CCheckRun run;
  CStringSource source(input);
  CStringSink sink;
  {
    platform::COutputStream output(sink, false, false);
    run.nStatus = RunCheck(args, exeDir, source, output, run.strError);
  }
  run.strOut = sink.m_text;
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

    std::string expected = dir + "MuffraLines.txt" + (testCase.bExact ? ": exists" : missing) + "\n" + dir +
                           "MuffraLinesRE.txt" +
                           (testCase.bPatterns ? ": exists" : testCase.bFolderList ? unreadable : missing) + "\n";
    if (!testCase.bFilter) {
      expected += "muffra-check: note: no " + filter.filename().string() + " in " + dir +
                  "; muffra reads the lists beside its own executable, wherever that is\n";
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
  EXPECT_EQ(run.strOut.rfind(current + "MuffraLines.txt: ", 0), 0u) << run.strOut;
  EXPECT_NE(run.strOut.find("\n" + current + "MuffraLinesRE.txt: "), std::string::npos) << run.strOut;
  EXPECT_NE(run.strOut.find("muffra-check: note: this program's folder is not known"), std::string::npos);

  // The filter has no --lists: naming another folder would be a false answer.
  const CListFolder lists("done", "^ok");
  const CCheckRun refused = Check({"--where", "--lists", lists.Dir()}, "", lists.Prefix());
  EXPECT_EQ(refused.nStatus, 2);
  EXPECT_EQ(refused.strOut, "");
  EXPECT_EQ(refused.strError, "--where shows the lists muffra reads beside itself; it takes no --lists");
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
                p + ":7: warning: '\\d' is not a character class: a backslash before a letter matches that letter\n" +
                p + ":8: warning: '{2}' is not a repeat count: braces match themselves\n" +
                p + ":9: warning: pattern matches the empty string, so it suppresses every line that reaches it\n" +
                p + ":10: note: empty entry: the line begins with a NUL byte; an empty pattern matches nothing\n" +
                "muffra-check: 6 exact entries, 9 patterns: 1 error, 10 warnings, 3 notes\n");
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
  for (const auto& testCase : cases) {
    const CListFolder lists("x", testCase.pszPattern);
    const std::string out = Check({"--lists", lists.Dir()}).strOut;
    const bool bAnyHint = out.find("is not a") != std::string::npos;
    if (*testCase.pszHint == '\0') {
      EXPECT_FALSE(bAnyHint) << testCase.pszPattern << "\n" << out;
    } else {
      EXPECT_NE(out.find(testCase.pszHint), std::string::npos) << testCase.pszPattern << "\n" << out;
    }
  }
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
    // Beside the program itself, no lists is a setting like any other.
    EXPECT_EQ(Check({}, "", none.Dir() + std::string(1, platform::PATH_SEPARATOR)).nStatus, 0);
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

TEST(CheckExplain, StatsCountEveryEntryAndSuggestAnOrder) {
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
                "muffra-check: pattern order: muffra decides these patterns in one pass over each line (one per "
                "shard of a large list), so their order costs nothing\n"
                // The 4 kept lines are asked all 5 patterns; in list order each
                // Building line costs 3 tests and the Get line 2: 20 + 6 + 2 =
                // 28. With Building first and ^Get second: 20 + 1 + 1 + 2 = 24.
                "muffra-check: pattern order: 28 pattern tests in list order, 24 with these entries moved up:\n" +
                p + ":3: move from pattern 3 to pattern 1: first match for 2 lines\n");
}

TEST(CheckExplain, ExplainAndStatsTogether) {
  const CListFolder lists("", "x");
  const CCheckRun run = Check({"--stats", "--explain", "--lists", lists.Dir()}, "x\ny\n");
  EXPECT_EQ(run.strOut, lists.Patterns() + ":1: x\nkept: y\nmuffra-check: 2 lines read: 1 kept, 1 suppressed\n" +
                            lists.Exact() + ":1: 0 lines (suppressed nothing: stale?): \n" + lists.Patterns() +
                            ":1: 1 line: x\nmuffra-check: 1 entry suppressed nothing\n");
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
  EXPECT_EQ(where.strStdout.rfind(real + "MuffraLines.txt: exists\n" + real + "MuffraLinesRE.txt: exists\n", 0), 0u)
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
  EXPECT_EQ(where.strStdout.rfind(real + "MuffraLines.txt: exists\n" + real + "MuffraLinesRE.txt: exists\n", 0), 0u)
      << where.strStdout;
}
#endif

}  // namespace
