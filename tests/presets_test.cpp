// Presets and the muffra-check modes built on them: every preset over a log
// of its tool's output through the real filter (the lines marked to stay
// stay, those marked to go go), every preset clean under the check, all
// presets combined hurting no marked line of any log, --init and --presets
// on folders laid out as installed, and --suggest on the same logs (its
// entries drop noise and no marked line).
//
// The logs are tests/presets/TOOL.log; TOOL.marks names their lines by number:
// "keep N-M ..." must reach the output, "drop ..." must not, others are free.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Filter.h"
#include "Check.h"
#include "Platform.h"
#include "Presets.h"
#include "RegPattern.h"
#include "Suggest.h"
#include "support/ProcessRunner.h"
#include "support/StringStreams.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

const fs::path SOURCE_DIR(MUFFRA_SOURCE_DIR);

// Every preset that ships; each has a log in tests/presets/.
const char* const PRESET_NAMES[] = {"apt",   "cargo", "cmake",   "ctest", "docker", "gcc",  "git",   "gradle",
                                    "gtest", "make",  "msbuild", "ninja", "npm",    "pip",  "pytest"};

struct CMarks {
  std::set<std::size_t> m_keep;
  std::set<std::size_t> m_drop;
};

std::set<std::size_t> ParseNumbers(const std::string& text) {
  std::set<std::size_t> numbers;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    const std::size_t nDash = word.find('-');
    const std::size_t nFirst = std::stoul(word.substr(0, nDash));
    const std::size_t nLast = nDash == std::string::npos ? nFirst : std::stoul(word.substr(nDash + 1));
    for (std::size_t n = nFirst; n <= nLast; ++n) numbers.insert(n);
  }
  return numbers;
}

CMarks ReadMarks(const std::string& tool) {
  CMarks marks;
  std::istringstream lines(testsupport::ReadFileBytes(SOURCE_DIR / "tests" / "presets" / (tool + ".marks")));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("keep ", 0) == 0) marks.m_keep = ParseNumbers(line.substr(5));
    if (line.rfind("drop ", 0) == 0) marks.m_drop = ParseNumbers(line.substr(5));
  }
  return marks;
}

std::string ReadLog(const std::string& tool) {
  return testsupport::ReadFileBytes(SOURCE_DIR / "tests" / "presets" / (tool + ".log"));
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t nStart = 0;
  while (nStart < text.size()) {
    std::size_t nEnd = text.find('\n', nStart);
    if (nEnd == std::string::npos) nEnd = text.size();
    lines.push_back(text.substr(nStart, nEnd - nStart));
    nStart = nEnd + 1;
  }
  return lines;
}

std::string TrimEnd(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// The 1-based numbers of the input lines that reached the output. Lines of
// equal text share their fate, so matching the output against the input in
// order is exact.
std::set<std::size_t> KeptLineNumbers(const std::string& input, const std::string& output) {
  const std::vector<std::string> in = SplitLines(input);
  const std::vector<std::string> out = SplitLines(output);
  std::set<std::size_t> kept;
  std::size_t nOut = 0;
  for (std::size_t n = 0; n < in.size(); ++n) {
    if (nOut < out.size() && out[nOut] == TrimEnd(in[n])) {
      kept.insert(n + 1);
      ++nOut;
    }
  }
  EXPECT_EQ(nOut, out.size()) << "output lines that are no input line";
  return kept;
}

// The real filter, copied into a folder with the given lists beside it.
class CFilterInstall {
 public:
  CFilterInstall(const std::string& exact, const std::string& patterns) {
    const fs::path source(MUFFRA_EXE_PATH);
    m_exe = m_folder.Path() / source.filename();
    fs::copy_file(source, m_exe);
    testsupport::WriteFileBytes(m_folder.Path() / "MuffraLines.txt", exact);
    testsupport::WriteFileBytes(m_folder.Path() / "MuffraLinesRE.txt", patterns);
  }
  testsupport::CProcessResult Run(const std::string& input) const {
    return testsupport::RunProcess({m_exe.string()}, input, m_workDir.Path().string());
  }

 private:
  testsupport::CTempDir m_folder;
  testsupport::CTempDir m_workDir;
  fs::path m_exe;
};

// What the filter made of a marked log: the numbers of the lines it kept,
// and of the must-stay lines it dropped.
struct SLogRun {
  bool bStarted = false;  // false: processes cannot be started here
  int nExitStatus = -1;
  std::set<std::size_t> kept;
  std::set<std::size_t> lost;
};

SLogRun RunOverLog(const CFilterInstall& filter, const std::string& log, const CMarks& marks) {
  const testsupport::CProcessResult run = filter.Run(log);
  SLogRun result;
  result.bStarted = run.bStarted;
  result.nExitStatus = run.nExitStatus;
  if (!run.bStarted) return result;
  result.kept = KeptLineNumbers(log, run.strStdout);
  std::set_difference(marks.m_keep.begin(), marks.m_keep.end(), result.kept.begin(), result.kept.end(),
                      std::inserter(result.lost, result.lost.end()));
  return result;
}

std::string PresetFile(const std::string& tool, const char* pszName) {
  return testsupport::ReadFileBytes(SOURCE_DIR / "presets" / tool / pszName);
}

struct CCheckRun {
  int nStatus = -1;
  std::string strOut;
  std::string strErrors;  // what goes to standard error
  std::string strError;   // the usage message
};

CCheckRun Check(const std::vector<std::string>& args, const std::string& exeDir, const std::string& input = "") {
  CCheckRun run;
  testsupport::CStringSource source(input);
  testsupport::CStringSink sink;
  testsupport::CStringSink errorSink;
  {
    platform::COutputStream output(sink, false, false);
    platform::COutputStream errors(errorSink, false, false);
    run.nStatus = RunCheck(args, exeDir, source, output, run.strError, &errors);
  }
  run.strOut = sink.m_text;
  run.strErrors = errorSink.m_text;
  return run;
}

std::string Joined(const char* const* pNames, std::size_t nCount) {
  std::string joined;
  for (std::size_t i = 0; i < nCount; ++i) joined += (i == 0 ? "" : ",") + std::string(pNames[i]);
  return joined;
}

std::string Excerpt(const std::string& log, const std::set<std::size_t>& numbers) {
  const std::vector<std::string> lines = SplitLines(log);
  std::string text;
  for (const std::size_t n : numbers) text += "  " + std::to_string(n) + ": " + lines.at(n - 1) + "\n";
  return text;
}

// ---- each preset on its own log ----------------------------------------------------------

TEST(PresetFixtures, EveryPresetKeepsWhatMustStayAndDropsWhatMustGo) {
  for (const char* pszTool : PRESET_NAMES) {
    SCOPED_TRACE(pszTool);
    const std::string log = ReadLog(pszTool);
    const CMarks marks = ReadMarks(pszTool);
    ASSERT_FALSE(log.empty());
    ASSERT_FALSE(marks.m_keep.empty());
    ASSERT_FALSE(marks.m_drop.empty());
    const CFilterInstall filter(PresetFile(pszTool, "MuffraLines.txt"), PresetFile(pszTool, "MuffraLinesRE.txt"));
    const SLogRun run = RunOverLog(filter, log, marks);
    if (!run.bStarted) GTEST_SKIP() << "processes cannot be started here";
    ASSERT_EQ(run.nExitStatus, 0);
    std::set<std::size_t> stayed;
    std::set_intersection(marks.m_drop.begin(), marks.m_drop.end(), run.kept.begin(), run.kept.end(),
                          std::inserter(stayed, stayed.end()));
    EXPECT_TRUE(run.lost.empty()) << "dropped, but must stay:\n" << Excerpt(log, run.lost);
    EXPECT_TRUE(stayed.empty()) << "kept, but must go:\n" << Excerpt(log, stayed);
  }
}

TEST(PresetFixtures, EveryLogHoldsAWarningAndAnErrorOrFailureAmongItsMarkedLines) {
  for (const char* pszTool : PRESET_NAMES) {
    SCOPED_TRACE(pszTool);
    const std::vector<std::string> lines = SplitLines(ReadLog(pszTool));
    bool bWarning = false, bError = false;
    for (const std::size_t n : ReadMarks(pszTool).m_keep) {
      const std::string folded = FoldAsciiCase(lines.at(n - 1));
      bWarning = bWarning || folded.find("warn") != std::string::npos || folded.find("deprecat") != std::string::npos;
      bError = bError || folded.find("error") != std::string::npos || folded.find("fail") != std::string::npos ||
               folded.rfind("e: ", 0) == 0;
    }
    EXPECT_TRUE(bWarning);
    EXPECT_TRUE(bError);
  }
}

TEST(PresetFixtures, EveryPresetPassesTheCheckWithoutErrorOrWarning) {
  const std::string presets = (SOURCE_DIR / "presets").string();
  for (const char* pszTool : PRESET_NAMES) {
    SCOPED_TRACE(pszTool);
    const CCheckRun run = Check({"--lists", presets + "/" + pszTool}, "");
    EXPECT_EQ(run.nStatus, 0);
    EXPECT_NE(run.strOut.find(": 0 errors, 0 warnings, 0 notes\n"), std::string::npos) << run.strOut;
    // Neither list ends in a line break (an empty entry would drop blank lines).
    for (const char* pszList : {"MuffraLines.txt", "MuffraLinesRE.txt"}) {
      const std::string bytes = PresetFile(pszTool, pszList);
      ASSERT_FALSE(bytes.empty()) << pszList;
      EXPECT_NE(bytes.back(), '\n') << pszList;
    }
    EXPECT_FALSE(PresetFile(pszTool, PRESET_DESCRIPTION_NAME).empty());
  }
}

// ---- all presets at once ---------------------------------------------------------------

// A folder laid out as an installed muffra-check sees it: BIN/ beside
// SHARE/muffra/presets/.
class CInstalledLayout {
 public:
  CInstalledLayout() { fs::create_directories(m_root.Path() / "bin"); }
  std::string BinDir() const { return (m_root.Path() / "bin").string() + platform::PATH_SEPARATOR; }
  fs::path PresetsDir() const { return m_root.Path() / "share" / "muffra" / "presets"; }
  void AddPreset(const std::string& name, const std::string& exact, const std::string& patterns,
                 const std::string& description) const {
    const fs::path folder = PresetsDir() / name;
    fs::create_directories(folder);
    testsupport::WriteFileBytes(folder / "MuffraLines.txt", exact);
    testsupport::WriteFileBytes(folder / "MuffraLinesRE.txt", patterns);
    if (!description.empty()) testsupport::WriteFileBytes(folder / PRESET_DESCRIPTION_NAME, description);
  }
  void CopyShippedPresets() const {
    fs::create_directories(PresetsDir().parent_path());
    fs::copy(SOURCE_DIR / "presets", PresetsDir(), fs::copy_options::recursive);
  }
  const fs::path& Root() const { return m_root.Path(); }

 private:
  testsupport::CTempDir m_root;
};

TEST(PresetFixtures, AllPresetsCombinedDropNoMarkedLineOfAnyLog) {
  CInstalledLayout layout;
  layout.CopyShippedPresets();
  const testsupport::CTempDir lists;
  const CCheckRun init =
      Check({"--init", Joined(PRESET_NAMES, std::size(PRESET_NAMES)), "--lists", lists.Path().string()},
            layout.BinDir());
  ASSERT_EQ(init.nStatus, 0) << init.strOut << init.strErrors << init.strError;
  EXPECT_NE(init.strOut.find(": 0 errors, 0 warnings, 0 notes\n"), std::string::npos) << init.strOut;
  const CFilterInstall filter(testsupport::ReadFileBytes(lists.Path() / "MuffraLines.txt"),
                              testsupport::ReadFileBytes(lists.Path() / "MuffraLinesRE.txt"));
  for (const char* pszTool : PRESET_NAMES) {
    SCOPED_TRACE(pszTool);
    const std::string log = ReadLog(pszTool);
    const SLogRun run = RunOverLog(filter, log, ReadMarks(pszTool));
    if (!run.bStarted) GTEST_SKIP() << "processes cannot be started here";
    if (!run.lost.empty()) {
      // Name the entries that did it.
      const CCheckRun explain = Check({"--explain", "--lists", lists.Path().string()}, "", log);
      std::string why;
      const std::vector<std::string> fates = SplitLines(explain.strOut);
      for (const std::size_t n : run.lost) why += "  " + fates.at(n - 1) + "\n";
      ADD_FAILURE() << "must-stay lines dropped by the combined presets:\n" << why;
    }
  }
}

// ---- --init and --presets -------------------------------------------------------------

TEST(PresetInit, CombinesInGivenOrderWithoutDuplicatesOrFinalLineBreak) {
  CInstalledLayout layout;
  layout.AddPreset("one", "Done\nSame Line", "^a+\n^[b]x$", "the first\n");
  layout.AddPreset("two", "same line\r\nOther", "^A+\n^[B]x$\n", "");
  const testsupport::CTempDir lists;
  const CCheckRun run = Check({"--init", "two,one,two", "--lists", lists.Path().string()}, layout.BinDir());
  ASSERT_EQ(run.nStatus, 0) << run.strErrors << run.strError;
  // "same line" and "Same Line" are one exact entry; "^a+" and "^A+" one
  // expression, "^[b]x$" and "^[B]x$" two (letters in brackets keep their
  // case). The empty entry at the end of two's pattern file is left out.
  EXPECT_EQ(testsupport::ReadFileBytes(lists.Path() / "MuffraLines.txt"), "same line\nOther\nDone");
  EXPECT_EQ(testsupport::ReadFileBytes(lists.Path() / "MuffraLinesRE.txt"), "^A+\n^[B]x$\n^[b]x$");
  const std::string prefix = lists.Path().string() + platform::PATH_SEPARATOR;
  EXPECT_EQ(run.strOut, "muffra-check: wrote 3 exact entries to " + prefix + "MuffraLines.txt and 3 patterns to " +
                            prefix + "MuffraLinesRE.txt from two, one\n" +
                            "muffra-check: 3 exact entries, 3 patterns: 0 errors, 0 warnings, 0 notes\n");
}

TEST(PresetInit, RefusesToReplaceListsUnlessForcedAndThenKeepsCopies) {
  CInstalledLayout layout;
  layout.AddPreset("tool", "new exact", "^new", "");
  const testsupport::CTempDir lists;
  const std::string dir = lists.Path().string();
  // Only the pattern list is there: still nothing is written.
  testsupport::WriteFileBytes(lists.Path() / "MuffraLinesRE.txt", "old pattern\n");
  const CCheckRun refused = Check({"--init", "tool", "--lists", dir}, layout.BinDir());
  EXPECT_EQ(refused.nStatus, 1);
  EXPECT_EQ(refused.strOut, "");
  EXPECT_NE(refused.strErrors.find("already exists; --force replaces it"), std::string::npos) << refused.strErrors;
  EXPECT_FALSE(fs::exists(lists.Path() / "MuffraLines.txt"));
  EXPECT_EQ(testsupport::ReadFileBytes(lists.Path() / "MuffraLinesRE.txt"), "old pattern\n");

  const CCheckRun forced = Check({"--init", "tool", "--lists", dir, "--force"}, layout.BinDir());
  EXPECT_EQ(forced.nStatus, 0) << forced.strErrors;
  EXPECT_EQ(testsupport::ReadFileBytes(lists.Path() / "MuffraLinesRE.txt.bak"), "old pattern\n");
  EXPECT_FALSE(fs::exists(lists.Path() / "MuffraLines.txt.bak"));
  EXPECT_EQ(testsupport::ReadFileBytes(lists.Path() / "MuffraLinesRE.txt"), "^new");
  EXPECT_EQ(testsupport::ReadFileBytes(lists.Path() / "MuffraLines.txt"), "new exact");
}

TEST(PresetInit, WritesBesideTheProgramWithoutLists) {
  CInstalledLayout layout;
  layout.AddPreset("tool", "x", "^y", "");
  const CCheckRun run = Check({"--init", "tool"}, layout.BinDir());
  EXPECT_EQ(run.nStatus, 0) << run.strErrors;
  EXPECT_EQ(testsupport::ReadFileBytes(layout.Root() / "bin" / "MuffraLines.txt"), "x");
  EXPECT_EQ(testsupport::ReadFileBytes(layout.Root() / "bin" / "MuffraLinesRE.txt"), "^y");
}

TEST(PresetInit, BadNamesAreUsageErrorsAndWriteNothing) {
  CInstalledLayout layout;
  layout.AddPreset("tool", "x", "^y", "");
  const testsupport::CTempDir lists;
  const struct {
    std::string names;
    std::string message;
  } cases[] = {
      {"tool,nosuch", "--init: no preset named 'nosuch' (muffra-check --presets lists them)"},
      {"../tool", "--init: '../tool' is not a preset name"},
      {"tool,", "--init: empty preset name in 'tool,'"},
      {"Tool", "--init: 'Tool' is not a preset name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names);
    const CCheckRun run = Check({"--init", c.names, "--lists", lists.Path().string()}, layout.BinDir());
    EXPECT_EQ(run.nStatus, 2);
    EXPECT_EQ(run.strError, c.message);
    EXPECT_TRUE(fs::is_empty(lists.Path()));
  }
}

TEST(PresetList, NamesEveryPresetInOrderWithItsDescription) {
  CInstalledLayout layout;
  layout.AddPreset("zz-tool", "x", "^y", "quiets zz\nsecond line is not shown");
  layout.AddPreset("a", "x", "", "");
  layout.AddPreset("mid_1", "", "^q", "quiets mid");
  fs::create_directories(layout.PresetsDir() / "no-lists");  // not a preset
  const CCheckRun run = Check({"--presets"}, layout.BinDir());
  EXPECT_EQ(run.nStatus, 0);
  EXPECT_EQ(run.strOut, "a\nmid_1    quiets mid\nzz-tool  quiets zz\n");
}

TEST(PresetList, ShippedPresetsAreFoundFromTheBuildFolder) {
  // The test runs beside the build folder's programs, not an installation:
  // the presets come from the source tree.
  const std::string exeDir = fs::path(MUFFRA_EXE_PATH).parent_path().string() + platform::PATH_SEPARATOR;
  const CCheckRun run = Check({"--presets"}, exeDir);
  ASSERT_EQ(run.nStatus, 0) << run.strErrors;
  for (const char* pszTool : PRESET_NAMES) {
    EXPECT_NE(("\n" + run.strOut).find(std::string("\n") + pszTool + " "), std::string::npos) << pszTool;
  }
  EXPECT_EQ(FindPresetsDirectory(exeDir).empty(), false);
}

TEST(PresetInstall, CmakeInstallPutsThePresetsWhereTheInstalledCheckFindsThem) {
  const fs::path buildDir = fs::path(MUFFRA_EXE_PATH).parent_path();
  if (!fs::exists(buildDir / "cmake_install.cmake")) GTEST_SKIP() << "not a CMake build folder";
  const testsupport::CTempDir prefix;
  const testsupport::CProcessResult install =
      testsupport::RunProcess({"cmake", "--install", buildDir.string(), "--prefix", prefix.Path().string()}, "",
                              prefix.Path().string());
  if (!install.bStarted) GTEST_SKIP() << "processes cannot be started here";
  ASSERT_EQ(install.nExitStatus, 0) << install.strStdout << install.strStderr;
  const fs::path presets = prefix.Path() / "share" / "muffra" / "presets";
  for (const char* pszTool : PRESET_NAMES) {
    EXPECT_EQ(testsupport::ReadFileBytes(presets / pszTool / "MuffraLinesRE.txt"),
              PresetFile(pszTool, "MuffraLinesRE.txt"))
        << pszTool;
  }
  const std::string binDir = (prefix.Path() / "bin").string() + platform::PATH_SEPARATOR;
  EXPECT_EQ(FindPresetsDirectory(binDir), (prefix.Path() / "bin" / ".." / "share" / "muffra" / "presets").string() +
                                              platform::PATH_SEPARATOR);
  const testsupport::CProcessResult listed =
      testsupport::RunProcess({(prefix.Path() / "bin" / "muffra-check").string(), "--presets"}, "",
                              prefix.Path().string());
  EXPECT_EQ(listed.nExitStatus, 0);
  EXPECT_NE(listed.strStdout.find("\ncmake "), std::string::npos) << listed.strStdout;
}

// ---- --suggest ------------------------------------------------------------------

TEST(SuggestDiagnostics, LinesThatLookLikeDiagnostics) {
  const struct {
    const char* pszLine;
    bool bDiagnostic;
  } cases[] = {
      {"main.c:7:12: warning: format '%d' expects argument", true},
      {"lib.cpp:9:58: error: 'frobnicate' was not declared", true},
      {"src/calc_test.cpp:4: Failure", true},
      {"C:\\src\\math.cpp(17,5): error C2065: undeclared", true},
      {"  --> src/lib.rs:20:26", true},
      {"    9 | int use() { return 1; }", true},
      {"      |             ^~", true},
      {"Traceback (most recent call last):", true},
      {"ZeroDivisionError: division by zero", true},
      {"  /tmp/t.py:8: DeprecationWarning: old", true},
      {"FATAL: out of memory", true},
      {"test tests::divides ... FAILED", true},
      {"make[1]: *** [Makefile:5: main.o] Error 1", true},
      {"E: Unable to locate package foo", true},
      {"E       assert 6 == 7", true},
      {"npm warn config production Use `--omit=dev` instead.", true},
      {"main.c: In function 'main':", true},
      {"In file included from include/config.h:2,", true},
      {"note: declared here", true},
      {"-- Could NOT find ZLIB (missing: ZLIB_LIBRARY)", true},
      {"Setting up liberror-perl (0.17029-2) ...", false},
      {"Unpacking liberror-perl (0.17029-2) over (0.17029-2) ...", false},
      {"Get:1 http://deb.debian.org/debian bookworm InRelease [151 kB]", false},
      {"[ 40%] Building CXX object CMakeFiles/calc.dir/src/parse.cpp.o", false},
      {"cc -Wall -Werror -O2 -c util.c -o util.o", false},
      {"-- Looking for pthread.h - found", false},
      {"12:00:01 job started", false},
      {"Receiving objects: 100% (35/35), done.", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeDiagnostic(c.pszLine), c.bDiagnostic) << c.pszLine;
}

std::vector<CLogLine> Collect(const std::vector<std::string>& log) {
  CLogLines lines;
  for (const std::string& line : log) lines.Add(line);
  return lines.Lines();
}

std::vector<std::string> Patterns(const std::vector<CSuggestion>& suggestions) {
  std::vector<std::string> patterns;
  for (const CSuggestion& suggestion : suggestions) patterns.push_back(suggestion.m_strPattern);
  return patterns;
}

TEST(SuggestMining, GeneralisesVariablePartsAndAnchors) {
  const std::vector<std::string> log = {
      "Setting up sl (5.02-1+b1) ...",          "Setting up liberror-perl (0.17029-2) ...",
      "Setting up tree (2.1.0-1) ...",          "[ 20%] Building CXX object CMakeFiles/a.dir/a.cpp.o",
      "something else entirely",                "[ 40%] Building CXX object CMakeFiles/b.dir/b.cpp.o",
      "[ 60%] Building CXX object CMakeFiles/c.dir/c.cpp.o",
  };
  const std::vector<CSuggestion> suggestions = SuggestEntries(Collect(log), 10);
  ASSERT_EQ(suggestions.size(), 2u);
  EXPECT_EQ(suggestions[0].m_strPattern, "^Setting up [A-Za-z-]+ \\([0-9A-Za-z+.-]+\\) \\.\\.\\.$");
  EXPECT_EQ(suggestions[0].m_nLines, 3u);
  EXPECT_EQ(suggestions[0].m_strExample, "Setting up sl (5.02-1+b1) ...");
  EXPECT_EQ(suggestions[1].m_strPattern, "^[[] [0-9]+%] Building CXX object CMakeFiles/[A-Za-z./]+\\.cpp\\.o$");
  EXPECT_EQ(suggestions[1].m_nLines, 3u);
}

TEST(SuggestMining, CommonPartsKeepNoNumbersAndLeadersOfAnyLength) {
  const struct {
    std::vector<std::string> log;
    std::string pattern;
  } cases[] = {
      {{"1/3 Test #1: Store.Loads .............   Passed    0.01 sec",
        "2/3 Test #2: Store.SavesAll ..........   Passed    0.02 sec"},
       "^[0-9]+/[0-9]+ Test #[0-9]+: Store\\.[A-Za-z]+ \\.+   Passed    [0-9]+\\.[0-9]+ sec$"},
      // The versions the two share are not kept as text.
      {{"Preparing to unpack .../libfmt9_9.1.0+ds1-2_amd64.deb ...",
        "Preparing to unpack .../libfmt-dev_9.1.0+ds1-2_amd64.deb ..."},
       "^Preparing to unpack \\.\\.\\./[0-9A-Za-z+._-]+\\.deb \\.\\.\\.$"},
      // An id is an id, not a run of numbers and letters.
      {{"#4 sha256:a2318d6c47ec 29.13MB / 29.13MB 1.9s done", "#5 sha256:1d5252f66ea9 3.51MB / 3.51MB 0.6s done"},
       "^#[0-9]+ sha[0-9]+:[0-9a-f]+ [0-9]+\\.[0-9]+MB / [0-9]+\\.[0-9]+MB [0-9]+\\.[0-9]+s done$"},
      // Bytes the list format cannot hold inside an entry, and a literal '['.
      {{"Receiving objects:  50% (1/2)\rReceiving objects: 100% (2/2), done. [x]",
        "Receiving objects:  33% (1/3)\rReceiving objects: 100% (3/3), done. [x]"},
       "^Receiving objects:  [0-9]+% \\([0-9]+/[0-9]+\\).Receiving objects: [0-9]+% \\([0-9]+/[0-9]+\\), done\\. "
       "[[]x]$"},
  };
  for (const auto& c : cases) {
    const std::vector<CSuggestion> suggestions = SuggestEntries(Collect(c.log), 10);
    ASSERT_EQ(suggestions.size(), 1u) << c.log.front();
    EXPECT_EQ(suggestions[0].m_strPattern, c.pattern);
    EXPECT_EQ(suggestions[0].m_nLines, c.log.size());
  }
}

TEST(SuggestMining, NeverDropsADiagnosticNorItsBlock) {
  // Each group would make a template that also fits the diagnostic lines
  // or the lines of their blocks.
  const std::vector<std::string> log = {
      "Downloading alpha 1.2",
      "Downloading beta 1.3",
      "Downloading error 1.4",  // a diagnostic by its word
      "CMake Warning at CMakeLists.txt:10 (message):",
      "  option one is not set",  // the warning's body
      "  option two is not set",
      "  option six is not set",
      "FAILED: out/a.o",
      "cc -c a.c -o out/a.o",  // the command that failed
      "cc -c b.c -o out/b.o",
      "cc -c d.c -o out/d.o",
  };
  const std::vector<CLogLine> lines = Collect(log);
  for (const CSuggestion& suggestion : SuggestEntries(lines, 10)) {
    CRegPattern pattern(suggestion.m_strPattern.c_str());
    for (const std::size_t n : {2u, 3u, 4u, 7u, 8u}) {
      EXPECT_FALSE(pattern.IsMatch(log[n].c_str())) << suggestion.m_strPattern << " drops " << log[n];
    }
  }
}

TEST(SuggestMining, NothingTooGeneralAndNothingBelowTwoLines) {
  // Single words with numbers make a template that fits any word.
  const std::vector<std::string> log = {"a1", "b2", "c3", "d4", "only once 1"};
  EXPECT_TRUE(SuggestEntries(Collect(log), 10).empty());
}

TEST(SuggestMining, EverySuggestionCompilesAndMatchesTheLinesItCounts) {
  std::vector<std::string> log;
  for (int i = 0; i < 30; ++i) {
    log.push_back("npm http fetch GET 200 https://registry.npmjs.org/pkg" + std::to_string(i) + " " +
                  std::to_string(40 + i) + "ms (cache miss)");
    log.push_back("#" + std::to_string(i) + " sha256:" + std::string(12, "0123456789abcdef"[i % 16]) + " 1." +
                  std::to_string(i) + "MB / 29.13MB 0.9s");
    log.push_back("Compiling crate_" + std::string(1, static_cast<char>('a' + i % 26)) + " v0." + std::to_string(i) +
                  ".1 ($HOME/[src]{x}|*+?^$.)");
  }
  const std::vector<CLogLine> lines = Collect(log);
  const std::vector<CSuggestion> suggestions = SuggestEntries(lines, 10);
  ASSERT_EQ(suggestions.size(), 3u) << ::testing::PrintToString(Patterns(suggestions));
  for (const CSuggestion& suggestion : suggestions) {
    CRegPattern pattern(suggestion.m_strPattern.c_str());
    ASSERT_TRUE(pattern.m_pRegProgram->m_bCompiled) << suggestion.m_strPattern;
    std::size_t nMatched = 0;
    for (const std::string& line : log) nMatched += pattern.IsMatch(line.c_str()) ? 1u : 0u;
    EXPECT_EQ(nMatched, 30u) << suggestion.m_strPattern;
    EXPECT_EQ(suggestion.m_nLines, 30u);
    EXPECT_EQ(suggestion.m_strPattern.front(), '^');
  }
}

struct CSuggestFigures {
  std::size_t nMustGo = 0, nDropped = 0;
};

TEST(SuggestOnLogs, DropsMostNoiseAndNoMarkedLine) {
  const testsupport::CTempDir noLists;
  CSuggestFigures total;
  for (const char* pszTool : PRESET_NAMES) {
    SCOPED_TRACE(pszTool);
    const std::string log = ReadLog(pszTool);
    const CCheckRun suggest = Check({"--suggest", "--lists", noLists.Path().string()}, "", log);
    ASSERT_EQ(suggest.nStatus, 0) << suggest.strError;
    // Standard output holds the entries alone; each compiles.
    const std::vector<std::string> entries = SplitLines(suggest.strOut);
    ASSERT_FALSE(entries.empty()) << suggest.strErrors;
    for (const std::string& entry : entries) {
      CRegPattern pattern(entry.c_str());
      EXPECT_TRUE(pattern.m_pRegProgram->m_bCompiled) << entry;
    }
    EXPECT_NE(suggest.strErrors.find(" lines: " + entries.front() + "\n    e.g. "), std::string::npos)
        << suggest.strErrors;

    const CFilterInstall filter("", suggest.strOut);
    const CMarks marks = ReadMarks(pszTool);
    const SLogRun run = RunOverLog(filter, log, marks);
    if (!run.bStarted) GTEST_SKIP() << "processes cannot be started here";
    EXPECT_TRUE(run.lost.empty()) << "suggestions\n"
                                  << suggest.strOut << "dropped must-stay lines:\n"
                                  << Excerpt(log, run.lost);
    std::size_t nDropped = 0;
    for (const std::size_t n : marks.m_drop) nDropped += run.kept.count(n) == 0 ? 1u : 0u;
    EXPECT_GT(nDropped, 0u);
    total.nMustGo += marks.m_drop.size();
    total.nDropped += nDropped;
  }
  // Noise that comes once in a log has no template; most of it comes often.
  EXPECT_GT(2 * total.nDropped, total.nMustGo) << total.nDropped << " of " << total.nMustGo;
}

TEST(SuggestOnLogs, RunAgainAfterPastingOffersOnlyWhatIsLeft) {
  const std::string log = ReadLog("apt");
  const testsupport::CTempDir lists;
  const CCheckRun first = Check({"--suggest", "--top", "3", "--lists", lists.Path().string()}, "", log);
  ASSERT_EQ(SplitLines(first.strOut).size(), 3u);
  testsupport::WriteFileBytes(lists.Path() / "MuffraLinesRE.txt", first.strOut.substr(0, first.strOut.size() - 1));
  const CCheckRun second = Check({"--suggest", "--lists", lists.Path().string()}, "", log);
  EXPECT_NE(second.strErrors.find(" already dropped by the lists"), std::string::npos);
  const std::vector<std::string> firstEntries = SplitLines(first.strOut);
  const std::vector<std::string> secondEntries = SplitLines(second.strOut);
  ASSERT_FALSE(secondEntries.empty());
  for (const std::string& entry : secondEntries) {
    EXPECT_EQ(std::count(firstEntries.begin(), firstEntries.end(), entry), 0) << entry;
    // Nothing the pasted entries already drop is counted again.
    CRegPattern pattern(entry.c_str());
    for (const std::string& line : SplitLines(log)) {
      if (!pattern.IsMatch(TrimEnd(line).c_str())) continue;
      for (const std::string& old : firstEntries) {
        CRegPattern oldPattern(old.c_str());
        EXPECT_FALSE(oldPattern.IsMatch(TrimEnd(line).c_str())) << entry << " and " << old << " both drop " << line;
      }
    }
  }
}

TEST(SuggestArguments, UsageErrors) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--top", "3"}, "--top goes with --suggest"},
      {{"--suggest", "--top", "0"}, "--top needs a number from 1 to 1000, not '0'"},
      {{"--suggest", "--top=x"}, "--top needs a number from 1 to 1000, not 'x'"},
      {{"--suggest", "--top"}, "--top needs a number"},
      {{"--suggest", "--top", "2", "--top", "3"}, "--top given twice"},
      {{"--suggest", "--explain"}, "choose one of --explain/--stats, --presets, --init and --suggest"},
      {{"--init", "cmake", "--presets"}, "choose one of --explain/--stats, --presets, --init and --suggest"},
      {{"--force"}, "--force goes with --init"},
      {{"--init"}, "--init needs preset names"},
      {{"--presets", "--lists", "."}, "--presets reads no lists; --lists goes with the other modes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CCheckRun run = Check(c.args, "");
    EXPECT_EQ(run.nStatus, 2);
    EXPECT_EQ(run.strError, c.message);
    EXPECT_EQ(run.strOut, "");
  }
}

TEST(SuggestProgram, StandardOutputHoldsOnlyTheEntries) {
  const testsupport::CTempDir folder;
  fs::path source = fs::path(MUFFRA_EXE_PATH).parent_path() / "muffra-check";
  source += fs::path(MUFFRA_EXE_PATH).extension();
  const fs::path exe = folder.Path() / source.filename();
  fs::copy_file(source, exe);
  const std::string log = ReadLog("npm");
  const testsupport::CProcessResult run = testsupport::RunProcess({exe.string(), "--suggest"}, log, folder.Path().string());
  if (!run.bStarted) GTEST_SKIP() << "processes cannot be started here";
  EXPECT_EQ(run.nExitStatus, 0);
  const std::vector<std::string> entries = SplitLines(run.strStdout);
  ASSERT_FALSE(entries.empty());
  for (const std::string& entry : entries) EXPECT_EQ(entry.front(), '^') << entry;
  EXPECT_EQ(run.strStderr.rfind("muffra-check: 42 lines read: 0 already dropped by the lists, 42 kept", 0), 0u)
      << run.strStderr;
}

}  // namespace
