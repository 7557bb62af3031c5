// Presets and the muffra-check modes built on them: every preset over a log
// of its tool's output through the real filter (the lines marked to stay
// stay, those marked to go go), the presets that fit each log of the real-log
// corpus over it (no must-keep line lost, the noise dropped), every preset
// clean under the check, all presets combined hurting no marked line of any
// log, --init and --presets on folders laid out as installed, --suggest
// on the same logs (its entries drop noise and no marked line), and
// --explain over the lists an older --suggest offered that lost lines.
//
// The logs are tests/presets/TOOL.log and tests/logs/NAME.log; the .marks
// beside each name their lines by number: "keep N-M ..." must reach the
// output, "drop ..." must not, others are free; a corpus log's marks also
// name the presets that fit it ("presets a,b") and label every line.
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
#include "ListFolders.h"
#include "Check.h"
#include "Platform.h"
#include "Presets.h"
#include "RegPattern.h"
#include "Suggest.h"
#include "support/ProcessRunner.h"
#include "support/StringStreams.h"
#include "support/TestFiles.h"
#include "support/TestText.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ModelLines;
using testsupport::TrimEnd;

const fs::path SOURCE_DIR(MUFFRA_SOURCE_DIR);

// Every preset that ships.
const char* const PRESET_NAMES[] = {"ant",     "apt",      "autotools", "cargo",  "cmake", "ctest",     "debhelper",
                                    "docker",  "esbuild",  "eslint",    "gcc",    "git",   "go",        "gradle",
                                    "gtest",   "jest",     "latex",     "make",   "maven", "meson",     "mocha",
                                    "msbuild", "ninja",    "node",      "npm",    "pip",   "pytest",    "syslog",
                                    "tap",     "terraform", "tsc",      "unittest", "valgrind", "webpack"};
// The presets with a log of their own in tests/presets/; the others are
// proven on the corpus logs that name them.
const char* const FIXTURE_NAMES[] = {"ant",    "apt",   "autotools", "cargo",  "cmake",   "ctest", "debhelper", "docker",
                                     "esbuild", "eslint", "gcc",      "git",    "go",      "gradle", "gtest",    "jest",
                                     "latex",  "make",   "meson",     "mocha",  "msbuild", "ninja", "npm",       "pip",
                                     "pytest", "tap",    "tsc",       "unittest", "valgrind", "webpack"};
// More logs of a preset's tool in tests/presets/, with the preset they are for.
const struct {
  const char* pszLog;
  const char* pszPreset;
} EXTRA_FIXTURES[] = {{"apt-remove", "apt"}, {"cargo-rust", "cargo"}};
// The logs --suggest is proven on: those of the first presets. The newer
// tools' logs show it generalising what must stay (counts, test start lines).
const char* const SUGGEST_FIXTURE_NAMES[] = {"apt",     "cargo", "cmake", "ctest", "docker", "gcc", "git",    "gradle",
                                             "gtest",   "make",  "msbuild", "ninja", "npm",  "pip", "pytest"};
// The fixtures whose tool printed no line with a warning word of its own in
// these runs: go vet states the fault, tsc reports only errors, mocha, TAP
// and valgrind report failures and errors.
const char* const NO_WARNING_WORD[] = {"go", "mocha", "tap", "tsc", "valgrind"};
// Share of the must-go lines (percent) that the presets fitting a corpus log
// drop at least. GoogleTest's RUN lines stay (a crashed test leaves nothing
// else), so its logs keep the RUN lines of the tests that passed.
constexpr std::size_t PRESET_NOISE_PERCENT = 97;
constexpr std::size_t PRESET_NOISE_PERCENT_WITH_RUN_LINES = 55;

struct CMarks {
  std::set<std::size_t> m_keep;
  std::set<std::size_t> m_drop;
  std::vector<std::string> m_presets;  // the presets that fit the log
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

CMarks ReadMarksFile(const fs::path& path) {
  CMarks marks;
  std::istringstream lines(testsupport::ReadFileBytes(path));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("keep ", 0) == 0) marks.m_keep.merge(ParseNumbers(line.substr(5)));
    if (line.rfind("drop ", 0) == 0) marks.m_drop.merge(ParseNumbers(line.substr(5)));
    if (line.rfind("presets ", 0) == 0) {
      std::istringstream names(line.substr(8));
      std::string name;
      while (std::getline(names, name, ',')) marks.m_presets.push_back(name);
    }
  }
  return marks;
}

CMarks ReadMarks(const std::string& tool) {
  return ReadMarksFile(SOURCE_DIR / "tests" / "presets" / (tool + ".marks"));
}

std::string ReadLog(const std::string& tool) {
  return testsupport::ReadFileBytes(SOURCE_DIR / "tests" / "presets" / (tool + ".log"));
}

// The real-log corpus: every tests/logs/NAME.log with its NAME.marks, by name.
std::vector<std::string> CorpusNames() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(SOURCE_DIR / "tests" / "logs")) {
    if (entry.path().extension() == ".marks") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadCorpusLog(const std::string& name) {
  return testsupport::ReadFileBytes(SOURCE_DIR / "tests" / "logs" / (name + ".log"));
}

CMarks ReadCorpusMarks(const std::string& name) {
  return ReadMarksFile(SOURCE_DIR / "tests" / "logs" / (name + ".marks"));
}

// The 1-based numbers of the input lines that reached the output. Lines of
// equal text share their fate, so matching the output against the input in
// order is exact.
std::set<std::size_t> KeptLineNumbers(const std::string& input, const std::string& output) {
  const std::vector<std::string> in = ModelLines(input, false);
  const std::vector<std::string> out = ModelLines(output, false);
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
    // An empty file would be one empty entry; no entries is no file.
    if (!exact.empty()) testsupport::WriteFileBytes(m_folder.Path() / "MuffraLines.txt", exact);
    if (!patterns.empty()) testsupport::WriteFileBytes(m_folder.Path() / "MuffraLinesRE.txt", patterns);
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

CCheckRun Check(const std::vector<std::string>& args, const CListPlaces& places, const std::string& input = "") {
  CCheckRun run;
  testsupport::CStringSource source(input);
  testsupport::CStringSink sink;
  testsupport::CStringSink errorSink;
  {
    platform::COutputStream output(sink, false, false);
    platform::COutputStream errors(errorSink, false, false);
    run.nStatus = RunCheck(args, places, source, output, run.strError, &errors);
  }
  run.strOut = sink.m_text;
  run.strErrors = errorSink.m_text;
  return run;
}

CCheckRun Check(const std::vector<std::string>& args, const std::string& exeDir, const std::string& input = "") {
  return Check(args, ListPlacesBeside(exeDir), input);
}

std::string Joined(const char* const* pNames, std::size_t nCount) {
  std::string joined;
  for (std::size_t i = 0; i < nCount; ++i) joined += (i == 0 ? "" : ",") + std::string(pNames[i]);
  return joined;
}

std::string Excerpt(const std::string& log, const std::set<std::size_t>& numbers) {
  const std::vector<std::string> lines = ModelLines(log, false);
  std::string text;
  for (const std::size_t n : numbers) text += "  " + std::to_string(n) + ": " + lines.at(n - 1) + "\n";
  return text;
}

// The lost lines of a run, each with the entry that dropped it.
std::string Why(const std::string& log, const SLogRun& run, const testsupport::CTempDir& lists) {
  const CCheckRun explain = Check({"--explain", "--lists", lists.Path().string()}, "", log);
  std::string why;
  const std::vector<std::string> fates = ModelLines(explain.strOut, false);
  for (const std::size_t n : run.lost) why += "  " + std::to_string(n) + ": " + fates.at(n - 1) + "\n";
  return why;
}

// ---- each preset on its own log ----------------------------------------------------------

// Every fixture by name, with the preset it is for.
std::vector<std::pair<std::string, std::string>> FixtureLogs() {
  std::vector<std::pair<std::string, std::string>> logs;
  for (const char* pszTool : FIXTURE_NAMES) logs.emplace_back(pszTool, pszTool);
  for (const auto& extra : EXTRA_FIXTURES) logs.emplace_back(extra.pszLog, extra.pszPreset);
  return logs;
}

TEST(PresetFixtures, EveryPresetKeepsWhatMustStayAndDropsWhatMustGo) {
  for (const auto& [name, preset] : FixtureLogs()) {
    SCOPED_TRACE(name);
    const char* const pszTool = preset.c_str();
    const std::string log = ReadLog(name);
    const CMarks marks = ReadMarks(name);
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
  for (const char* pszTool : FIXTURE_NAMES) {
    SCOPED_TRACE(pszTool);
    const std::vector<std::string> lines = ModelLines(ReadLog(pszTool), false);
    bool bWarning = false, bError = false;
    for (const std::size_t n : ReadMarks(pszTool).m_keep) {
      const std::string folded = FoldAsciiCase(lines.at(n - 1));
      bWarning = bWarning || folded.find("warn") != std::string::npos || folded.find("deprecat") != std::string::npos;
      bError = bError || folded.find("error") != std::string::npos || folded.find("fail") != std::string::npos ||
               folded.rfind("e: ", 0) == 0;
    }
    const bool bNoWarningWord =
        std::count(std::begin(NO_WARNING_WORD), std::end(NO_WARNING_WORD), std::string(pszTool)) > 0;
    EXPECT_TRUE(bWarning || bNoWarningWord);
    EXPECT_TRUE(bError);
  }
}

TEST(PresetFixtures, EveryPresetPassesTheCheckWithoutErrorOrWarning) {
  const std::string presets = (SOURCE_DIR / "presets").string();
  for (const char* pszTool : PRESET_NAMES) {
    SCOPED_TRACE(pszTool);
    const CCheckRun run = Check({"--lists", presets + "/" + pszTool}, "");
    EXPECT_EQ(run.nStatus, 0);
    // A preset may hold one list only; the check notes the other's absence.
    std::size_t nLists = 0;
    for (const char* pszList : {"MuffraLines.txt", "MuffraLinesRE.txt"}) {
      if (!fs::exists(SOURCE_DIR / "presets" / pszTool / pszList)) continue;
      ++nLists;
      // No list ends in a line break (an empty entry would drop blank lines).
      const std::string bytes = PresetFile(pszTool, pszList);
      ASSERT_FALSE(bytes.empty()) << pszList;
      EXPECT_NE(bytes.back(), '\n') << pszList;
    }
    ASSERT_GT(nLists, 0u);
    EXPECT_NE(run.strOut.find(": 0 errors, 0 warnings, " + std::to_string(2 - nLists) +
                              (nLists == 1 ? " note\n" : " notes\n")),
              std::string::npos)
        << run.strOut;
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
  std::vector<std::pair<std::string, CMarks>> logs;
  for (const auto& fixture : FixtureLogs()) logs.emplace_back(ReadLog(fixture.first), ReadMarks(fixture.first));
  for (const std::string& name : CorpusNames()) logs.emplace_back(ReadCorpusLog(name), ReadCorpusMarks(name));
  for (const auto& [log, marks] : logs) {
    SCOPED_TRACE(log.substr(0, log.find('\n')));
    const SLogRun run = RunOverLog(filter, log, marks);
    if (!run.bStarted) GTEST_SKIP() << "processes cannot be started here";
    if (!run.lost.empty()) ADD_FAILURE() << "must-stay lines dropped by the combined presets:\n" << Why(log, run, lists);
  }
}

// The presets a corpus log names, combined by --init as a user would.
std::pair<std::string, std::string> InitLists(const CInstalledLayout& layout, const std::vector<std::string>& names,
                                              const testsupport::CTempDir& lists) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
  const CCheckRun init = Check({"--init", joined, "--lists", lists.Path().string()}, layout.BinDir());
  EXPECT_EQ(init.nStatus, 0) << init.strOut << init.strErrors << init.strError;
  std::pair<std::string, std::string> files;
  if (fs::exists(lists.Path() / "MuffraLines.txt")) files.first = testsupport::ReadFileBytes(lists.Path() / "MuffraLines.txt");
  if (fs::exists(lists.Path() / "MuffraLinesRE.txt")) {
    files.second = testsupport::ReadFileBytes(lists.Path() / "MuffraLinesRE.txt");
  }
  return files;
}

TEST(CorpusPresets, PresetsThatFitARealLogLoseNoMustKeepLineAndDropItsNoise) {
  CInstalledLayout layout;
  layout.CopyShippedPresets();
  std::set<std::string> proven;
  for (const std::string& name : CorpusNames()) {
    const CMarks marks = ReadCorpusMarks(name);
    if (marks.m_presets.empty()) continue;
    SCOPED_TRACE(name);
    proven.insert(marks.m_presets.begin(), marks.m_presets.end());
    const testsupport::CTempDir lists;
    const auto [exact, patterns] = InitLists(layout, marks.m_presets, lists);
    const CFilterInstall filter(exact, patterns);
    const std::string log = ReadCorpusLog(name);
    const SLogRun run = RunOverLog(filter, log, marks);
    if (!run.bStarted) GTEST_SKIP() << "processes cannot be started here";
    ASSERT_EQ(run.nExitStatus, 0);
    EXPECT_TRUE(run.lost.empty()) << "must-keep lines dropped:\n" << Why(log, run, lists);
    std::size_t nDropped = 0;
    for (const std::size_t n : marks.m_drop) nDropped += run.kept.count(n) == 0 ? 1u : 0u;
    const bool bRunLines = std::count(marks.m_presets.begin(), marks.m_presets.end(), "gtest") > 0;
    const std::size_t nPercent = bRunLines ? PRESET_NOISE_PERCENT_WITH_RUN_LINES : PRESET_NOISE_PERCENT;
    EXPECT_GE(100 * nDropped, nPercent * marks.m_drop.size()) << nDropped << " of " << marks.m_drop.size();
  }
  // Every preset without a log of its own in tests/presets/ is proven here.
  for (const char* pszTool : PRESET_NAMES) {
    const bool bFixture = std::count(std::begin(FIXTURE_NAMES), std::end(FIXTURE_NAMES), std::string(pszTool)) > 0;
    EXPECT_TRUE(bFixture || proven.count(pszTool) > 0) << pszTool << " has no log to prove it on";
  }
}

TEST(CorpusPresets, EveryLineIsLabelledAndNoLineIsBothKeepAndDrop) {
  const std::vector<std::string> names = CorpusNames();
  EXPECT_GE(names.size(), 20u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const CMarks marks = ReadCorpusMarks(name);
    const std::size_t nLines = ModelLines(ReadCorpusLog(name), false).size();
    std::set<std::size_t> labelled;
    std::istringstream lines(testsupport::ReadFileBytes(SOURCE_DIR / "tests" / "logs" / (name + ".marks")));
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("label ", 0) != 0) continue;
      const std::size_t nSpace = line.find(' ', 6);
      ASSERT_NE(nSpace, std::string::npos) << line;
      for (const std::size_t n : ParseNumbers(line.substr(nSpace + 1))) EXPECT_TRUE(labelled.insert(n).second) << n;
    }
    EXPECT_EQ(labelled.size(), nLines);
    EXPECT_EQ(labelled.empty() ? 0 : *labelled.rbegin(), nLines);
    // A project's clean run (NAME-clean beside NAME-faults) may hold nothing
    // a developer must read; every other log does.
    const bool bCleanRun = name.size() > 6 && name.compare(name.size() - 6, 6, "-clean") == 0 &&
                           fs::exists(SOURCE_DIR / "tests" / "logs" / (name.substr(0, name.size() - 6) + "-faults.log"));
    if (!bCleanRun) {
      EXPECT_FALSE(marks.m_keep.empty());
    }
    std::set<std::size_t> both;
    std::set_intersection(marks.m_keep.begin(), marks.m_keep.end(), marks.m_drop.begin(), marks.m_drop.end(),
                          std::inserter(both, both.end()));
    EXPECT_TRUE(both.empty());
  }
}

// ---- --init and --presets -------------------------------------------------------------

TEST(PresetInit, CombinesInGivenOrderWithoutDuplicatesAndBreaksOnlyAfterThePatterns) {
  CInstalledLayout layout;
  layout.AddPreset("one", "Done\nSame Line", "^a+\n^[b]x$", "the first\n");
  layout.AddPreset("two", "same line\r\nOther", "^A+\n^[B]x$\n", "");
  const testsupport::CTempDir lists;
  const CCheckRun run = Check({"--init", "two,one,two", "--lists", lists.Path().string()}, layout.BinDir());
  ASSERT_EQ(run.nStatus, 0) << run.strErrors << run.strError;
  // "same line" and "Same Line" are one exact entry; "^a+" and "^A+" one
  // expression, "^[b]x$" and "^[B]x$" two (letters in brackets keep their
  // case). The empty entry at the end of two's pattern file is left out.
  // The pattern list ends in a line break (text appended later is an entry
  // of its own); the exact list does not (an empty exact entry drops blank
  // lines).
  EXPECT_EQ(testsupport::ReadFileBytes(lists.Path() / "MuffraLines.txt"), "same line\nOther\nDone");
  EXPECT_EQ(testsupport::ReadFileBytes(lists.Path() / "MuffraLinesRE.txt"), "^A+\n^[B]x$\n^[b]x$\n");
  const std::string prefix = lists.Path().string() + platform::PATH_SEPARATOR;
  EXPECT_EQ(run.strOut, "muffra-check: wrote 3 exact entries to " + prefix + "MuffraLines.txt and 3 patterns to " +
                            prefix + "MuffraLinesRE.txt from two, one\n" +
                            "muffra-check: 3 exact entries, 3 patterns: 0 errors, 0 warnings, 0 notes\n" +
                            "muffra-check: note: muffra does not read the lists in " + prefix +
                            " (muffra-check --where shows the folders it reads; MUFFRA_LISTS=" + prefix +
                            " makes it read these when no list stands beside it)\n");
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
  EXPECT_EQ(testsupport::ReadFileBytes(lists.Path() / "MuffraLinesRE.txt"), "^new\n");
  EXPECT_EQ(testsupport::ReadFileBytes(lists.Path() / "MuffraLines.txt"), "new exact");
}

// Without --lists, --init writes where muffra will read: beside a program
// in a build folder or an unpacked archive (the portable layout), the system
// folder with --system; it says where once it wrote (a program in the
// system's shared folders: ListWriting tests in lists_test).
TEST(PresetInit, WritesWhereTheFilterReads) {
  const struct {
    const char* pszName;
    bool bPackage;      // the program in bin/, else in build/ (both with ../share/muffra/presets)
    bool bSystem;       // --system
    const char* pszWritten;  // "bin", "user" or "system"
  } cases[] = {
      {"build folder", false, false, "bin"},
      // An unpacked archive is the portable layout: the lists go beside it.
      {"unpacked archive", true, false, "bin"},
      {"unpacked archive, --system", true, true, "system"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CInstalledLayout layout;
    layout.AddPreset("tool", "x", "^y", "");
    const fs::path program = layout.Root() / (c.bPackage ? "bin" : "build");
    fs::create_directories(program);
    CListPlaces places = ListPlacesBeside(program.string() + platform::PATH_SEPARATOR);
    const fs::path user = layout.Root() / "home" / ".config" / "muffra";
    const fs::path system = layout.Root() / "etc" / "muffra";
    places.m_folders[LIST_PLACE_USER] = user.string() + platform::PATH_SEPARATOR;
    places.m_folders[LIST_PLACE_SYSTEM] = system.string() + platform::PATH_SEPARATOR;
    std::vector<std::string> args = {"--init", "tool"};
    if (c.bSystem) args.push_back("--system");
    const CCheckRun run = Check(args, places);
    EXPECT_EQ(run.nStatus, 0) << run.strErrors;
    const std::string written = c.pszWritten;
    const fs::path folder = written == "bin" ? program : written == "user" ? user : system;
    EXPECT_EQ(testsupport::ReadFileBytes(folder / "MuffraLines.txt"), "x");
    EXPECT_EQ(testsupport::ReadFileBytes(folder / "MuffraLinesRE.txt"), "^y\n");
    // Where it wrote and why there, once it did.
    const std::size_t nWrote = run.strOut.find("muffra-check: wrote ");
    const std::size_t nWhy = run.strOut.find("muffra-check: " + folder.string() + platform::PATH_SEPARATOR + " is ");
    EXPECT_EQ(nWrote, 0u) << run.strOut;
    EXPECT_NE(nWhy, std::string::npos) << run.strOut;
    EXPECT_EQ(run.strOut.find("as a package"), std::string::npos) << run.strOut;
    EXPECT_EQ(fs::exists(program / "MuffraLines.txt"), written == "bin");
    // What was written is what the filter now reads.
    EXPECT_EQ(FindListFolder(places), folder.string() + platform::PATH_SEPARATOR);
  }
}

// A refusal says nothing of where the lists would have gone: where they went
// is said once they are written.
TEST(PresetInit, SaysWhereItWroteOnlyOnceItDid) {
  const struct {
    const char* pszName;
    std::vector<std::string> args;
    bool bListsBefore;  // the program's folder holds lists already
    int nStatus;
  } cases[] = {
      {"a misspelt name", {"--init", "tol,other"}, false, 2},
      {"lists there, no --force", {"--init", "tool"}, true, 1},
      {"written", {"--init", "tool"}, false, 0},
      {"replaced", {"--init", "tool", "--force"}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CInstalledLayout layout;
    layout.AddPreset("tool", "x", "^y", "");
    layout.AddPreset("other", "z", "", "");
    fs::create_directories(layout.BinDir());
    if (c.bListsBefore) testsupport::WriteFileBytes(fs::path(layout.BinDir()) / "MuffraLines.txt", "old");
    const CCheckRun run = Check(c.args, layout.BinDir());
    EXPECT_EQ(run.nStatus, c.nStatus) << run.strError << run.strErrors;
    const std::size_t nWrote = run.strOut.find("muffra-check: wrote ");
    const std::size_t nWhere = run.strOut.find("muffra-check: " + layout.BinDir() + " is the first folder muffra looks in");
    EXPECT_EQ(nWhere != std::string::npos, c.nStatus == 0 && !c.bListsBefore) << run.strOut;
    EXPECT_EQ(run.strOut.find(layout.BinDir() + " is the folder muffra reads") != std::string::npos,
              c.nStatus == 0 && c.bListsBefore) << run.strOut;
    if (c.nStatus != 0) {
      EXPECT_EQ(run.strOut, "");
      EXPECT_EQ(nWrote, std::string::npos);
    } else {
      ASSERT_NE(nWrote, std::string::npos) << run.strOut;
      EXPECT_GT(run.strOut.find("muffra-check: " + layout.BinDir() + " is "), nWrote) << run.strOut;
    }
  }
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

TEST(PresetList, AFolderNamedPresetsAboveTheProgramHidesNothing) {
  // Installed as PREFIX/bin/muffra-check: PREFIX/presets is any folder of
  // that name (a user's own), never the presets; the installed ones are found.
  CInstalledLayout layout;
  layout.AddPreset("real", "x", "", "the installed one");
  const fs::path decoy = layout.Root() / "presets" / "decoy";
  fs::create_directories(decoy);
  testsupport::WriteFileBytes(decoy / "MuffraLines.txt", "x");
  EXPECT_EQ(FindPresetsDirectory(layout.BinDir()),
            (layout.Root() / "bin" / ".." / "share" / "muffra" / "presets").string() + platform::PATH_SEPARATOR);
  const CCheckRun run = Check({"--presets"}, layout.BinDir());
  EXPECT_EQ(run.nStatus, 0);
  EXPECT_EQ(run.strOut, "real  the installed one\n");

  // Without installed presets the folder above is still not taken.
  fs::remove_all(layout.PresetsDir());
  const std::string wrong = (layout.Root() / "bin" / ".." / "presets").string() + platform::PATH_SEPARATOR;
  EXPECT_NE(FindPresetsDirectory(layout.BinDir()), wrong);
  for (const std::string& folder : PresetsSearchPath(layout.BinDir())) {
    EXPECT_EQ(folder.find(layout.Root().string() + platform::PATH_SEPARATOR + "presets"), std::string::npos) << folder;
    EXPECT_EQ(folder.find(wrong), std::string::npos) << folder;
  }
}

TEST(PresetList, SearchPathBesideTheProgramThenTheSourceTreeOfABuildFolderOnly) {
  // Folders compared as paths: a build for Windows names this source tree
  // with the build machine's separators.
  const auto folderPath = [](std::string text) {
    while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    return fs::path(text).lexically_normal();
  };
  const fs::path source = folderPath((SOURCE_DIR / "presets").string());
  const auto hasSource = [&](const std::vector<std::string>& folders) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& folder) { return folderPath(folder) == source; });
  };
  // An installation: beside the program only, wherever it stands.
  CInstalledLayout layout;
  const std::vector<std::string> folders = PresetsSearchPath(layout.BinDir());
  ASSERT_EQ(folders.size(), 1U);
  EXPECT_EQ(folders.front(), (layout.Root() / "bin" / ".." / "share" / "muffra" / "presets").string() +
                                 platform::PATH_SEPARATOR);
  // The build folder: its source tree too, named by the file beside its
  // programs.
  const std::string buildDir = fs::path(MUFFRA_EXE_PATH).parent_path().string() + platform::PATH_SEPARATOR;
  EXPECT_EQ(hasSource(PresetsSearchPath(buildDir)), MUFFRA_DEV_PRESETS_BUILD != 0);
  // The same file beside an installed program names its folder.
  testsupport::WriteFileBytes(fs::path(layout.BinDir()) / DEV_PRESETS_FILE_NAME, (SOURCE_DIR / "presets").string() + "\n");
  EXPECT_TRUE(hasSource(PresetsSearchPath(layout.BinDir())));
  fs::remove(fs::path(layout.BinDir()) / DEV_PRESETS_FILE_NAME);
  // Nothing found: the message names every folder looked in.
  const CCheckRun run = Check({"--presets"}, layout.BinDir());
  EXPECT_EQ(run.nStatus, 1);
  for (const std::string& folder : folders) EXPECT_NE(run.strErrors.find(folder), std::string::npos) << folder;
}

TEST(PresetList, ShippedPresetsAreFoundFromTheBuildFolder) {
  // The test runs beside the build folder's programs, not an installation:
  // a developer build takes the presets from its source tree.
  if (MUFFRA_DEV_PRESETS_BUILD == 0) GTEST_SKIP() << "built without MUFFRA_DEV_PRESETS";
  const std::string exeDir = fs::path(MUFFRA_EXE_PATH).parent_path().string() + platform::PATH_SEPARATOR;
  const CCheckRun run = Check({"--presets"}, exeDir);
  ASSERT_EQ(run.nStatus, 0) << run.strErrors;
  for (const char* pszTool : PRESET_NAMES) {
    EXPECT_NE(("\n" + run.strOut).find(std::string("\n") + pszTool + " "), std::string::npos) << pszTool;
  }
  EXPECT_EQ(FindPresetsDirectory(exeDir).empty(), false);
}

TEST(PresetList, TheReadmeNamesEveryShippedPresetAndNoOther) {
  // The README's list: the backquoted names of the first paragraph under
  // "## Presets".
  const std::string readme = testsupport::ReadFileBytes(SOURCE_DIR / "README.md");
  const std::size_t nStart = readme.find("\n## Presets\n");
  ASSERT_NE(nStart, std::string::npos);
  const std::size_t nText = readme.find("\n\n", nStart) + 2;
  const std::string paragraph = readme.substr(nText, readme.find("\n\n", nText) - nText);
  std::set<std::string> named;
  for (std::size_t nOpen = paragraph.find('`'); nOpen != std::string::npos;) {
    const std::size_t nClose = paragraph.find('`', nOpen + 1);
    ASSERT_NE(nClose, std::string::npos);
    const std::string word = paragraph.substr(nOpen + 1, nClose - nOpen - 1);
    if (IsPresetName(word) && fs::is_directory(SOURCE_DIR / "presets" / word)) named.insert(word);
    nOpen = paragraph.find('`', nClose + 1);
  }
  std::set<std::string> shipped;
  for (const CPreset& preset : ListPresets((SOURCE_DIR / "presets").string() + platform::PATH_SEPARATOR)) {
    shipped.insert(preset.m_strName);
  }
  EXPECT_EQ(named, shipped);
  EXPECT_EQ(shipped, std::set<std::string>(std::begin(PRESET_NAMES), std::end(PRESET_NAMES)));
  EXPECT_GE(shipped.size(), 34u);
}

// ---- --presets --for ---------------------------------------------------------------------

TEST(PresetFit, ListsThePresetsThatDropLinesMostFirstAndLeavesOutThoseThatDropADiagnostic) {
  const struct {
    const char* pszCase;
    std::string log;
    std::string out;
  } cases[] = {
      {"most lines first, one that adds nothing stays out of --init, one that drops an error is left out",
       "noise 1\nnoise 2\nnoise 3\nstep 1\nerror: it broke\n",
       "muffra-check: 5 lines read\n"
       "noisy  3 lines  drops noise\n"
       "steps  1 line\n"
       "third  1 line   (all dropped by the presets above)  drops noise 3\n"
       "muffra-check --init noisy,steps\n"
       "left out: rough would drop 1 line that looks like a diagnostic, first line 5: error: it broke\n"},
      {"the context of a failure a preset drops is counted and named",
       "noise 1\nFAILED: out.o\nnoise 2\n",
       "muffra-check: 3 lines read\n"
       "noisy  2 lines  (1 line of a diagnostic's context, first line 3)  drops noise\n"
       "muffra-check --init noisy\n"},
      {"nothing to drop",
       "all quiet\n",
       "muffra-check: 1 line read\n"
       "muffra-check: no preset drops a line of this log without dropping one to read\n"},
  };
  CInstalledLayout layout;
  layout.AddPreset("noisy", "", "^noise [0-9]$", "drops noise");
  layout.AddPreset("steps", "step 1", "", "");
  layout.AddPreset("third", "noise 3", "", "drops noise 3");
  layout.AddPreset("rough", "", "^error", "drops errors");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    const CCheckRun run = Check({"--presets", "--for"}, layout.BinDir(), c.log);
    EXPECT_EQ(run.nStatus, 0) << run.strErrors;
    EXPECT_EQ(run.strOut, c.out);
  }
}

TEST(PresetFit, OfTwoPresetsThatDropAsManyLinesTheOneWithFewerEntriesComesFirst) {
  CInstalledLayout layout;
  layout.AddPreset("broad", "", "^noise\n^other\n^more", "");
  layout.AddPreset("close", "", "^noise", "");
  const CCheckRun run = Check({"--presets", "--for"}, layout.BinDir(), "noise 1\nnoise 2\nkept\n");
  EXPECT_EQ(run.nStatus, 0) << run.strErrors;
  EXPECT_EQ(run.strOut,
            "muffra-check: 3 lines read\n"
            "close  2 lines\n"
            "broad  2 lines  (all dropped by the presets above)\n"
            "muffra-check --init close\n");
}

TEST(PresetFit, EveryCorpusLogIsFirstOfferedAPresetItNames) {
  CInstalledLayout layout;
  layout.CopyShippedPresets();
  for (const std::string& name : CorpusNames()) {
    const CMarks marks = ReadCorpusMarks(name);
    if (marks.m_presets.empty()) continue;
    SCOPED_TRACE(name);
    const CCheckRun run = Check({"--presets", "--for"}, layout.BinDir(), ReadCorpusLog(name));
    ASSERT_EQ(run.nStatus, 0) << run.strErrors;
    const std::vector<std::string> lines = ModelLines(run.strOut, false);
    ASSERT_GE(lines.size(), 2u) << run.strOut;
    const std::string first = lines[1].substr(0, lines[1].find(' '));
    EXPECT_EQ(std::count(marks.m_presets.begin(), marks.m_presets.end(), first), 1) << run.strOut;
    // No preset the log names is left out.
    for (const std::string& line : lines) {
      if (line.rfind("left out: ", 0) != 0) continue;
      const std::string leftOut = line.substr(10, line.find(' ', 10) - 10);
      EXPECT_EQ(std::count(marks.m_presets.begin(), marks.m_presets.end(), leftOut), 0) << line;
    }
  }
}

TEST(PresetFit, EveryCorpusLogOfAToolWithAPresetIsFirstOfferedIt) {
  // The corpus logs of the tools whose presets came after their marks: the
  // marks name no preset (they count a passed run's summary as noise, which
  // the presets keep), but the tool's own preset comes first and none is
  // left out. node --test's preset drops more of node-tap's TAP than tap's
  // does (it drops the "# Subtest:" lines too); "" where no preset has
  // anything to drop.
  const struct {
    const char* pszLog;
    std::set<std::string> first;
  } cases[] = {
      {"ant-junit-clean", {"ant"}},        {"ant-junit-faults", {"ant"}},
      {"esbuild-clean", {"esbuild"}},      {"esbuild-faults", {""}},
      {"eslint-clean", {""}},              {"eslint-faults", {"eslint"}},
      {"go-clean", {"go"}},                {"go-faults", {"go"}},
      {"jest-clean", {"jest"}},            {"jest-faults", {"jest"}},
      {"mocha-clean", {"mocha"}},          {"mocha-faults", {"mocha"}},
      {"node-tap-clean", {"tap", "node"}}, {"node-tap-faults", {"tap", "node"}},
      {"python-unittest-clean", {"unittest"}}, {"python-unittest-faults", {"unittest"}},
      {"rust-clean", {"cargo"}},           {"rust-faults", {"cargo"}},
      {"tap-perl-clean", {"tap"}},         {"tap-perl-faults", {"tap"}},
      {"tsc-clean", {"tsc"}},              {"tsc-faults", {"tsc"}},
      {"valgrind-clean", {"valgrind"}},    {"valgrind-faults", {"valgrind"}},
      {"webpack-clean", {"webpack"}},      {"webpack-faults", {"webpack"}},
  };
  CInstalledLayout layout;
  layout.CopyShippedPresets();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLog);
    const CCheckRun run = Check({"--presets", "--for"}, layout.BinDir(), ReadCorpusLog(c.pszLog));
    ASSERT_EQ(run.nStatus, 0) << run.strErrors;
    const std::vector<std::string> lines = ModelLines(run.strOut, false);
    ASSERT_GE(lines.size(), 2u) << run.strOut;
    const bool bNone = lines[1] == "muffra-check: no preset drops a line of this log without dropping one to read";
    const std::string first = bNone ? "" : lines[1].substr(0, lines[1].find(' '));
    EXPECT_EQ(c.first.count(first), 1u) << run.strOut;
    EXPECT_EQ(run.strOut.find("\nleft out: "), std::string::npos) << run.strOut;
  }
}

TEST(PresetFit, EveryFixtureNamesItsOwnPresetFirst) {
  CInstalledLayout layout;
  layout.CopyShippedPresets();
  for (const auto& [log, name] : FixtureLogs()) {
    SCOPED_TRACE(log);
    const CCheckRun run = Check({"--presets", "--for"}, layout.BinDir(), ReadLog(log));
    ASSERT_EQ(run.nStatus, 0) << run.strErrors;
    const std::vector<std::string> lines = ModelLines(run.strOut, false);
    ASSERT_GE(lines.size(), 2u) << run.strOut;
    EXPECT_EQ(lines[1].substr(0, name.size() + 1), name + " ") << run.strOut;
    // The --init line takes it first, and no preset left out.
    std::string init;
    for (const std::string& line : lines) {
      if (line.rfind("muffra-check --init ", 0) == 0) init = line.substr(20);
    }
    EXPECT_EQ(init.substr(0, name.size()), name) << run.strOut;
    for (const std::string& line : lines) {
      if (line.rfind("left out: ", 0) != 0) continue;
      const std::string leftOut = line.substr(10, line.find(' ', 10) - 10);
      EXPECT_EQ(("," + init + ",").find("," + leftOut + ","), std::string::npos) << line;
    }
  }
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
  // No installed file names the source tree's presets (a build with
  // debugging information names its sources, which nothing opens; the
  // packages' programs are checked for any path of the tree by
  // scripts/check-packages).
  const std::string sourcePresets = (SOURCE_DIR / "presets").string();
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(prefix.Path())) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = testsupport::ReadFileBytes(entry.path());
    EXPECT_EQ(bytes.find(sourcePresets), std::string::npos) << entry.path();
  }
#ifndef _WIN32
  // The installed programs find the presets and the system folder under the
  // prefix, and still do when the prefix is moved.
  const testsupport::CTempDir home;
  fs::path place = prefix.Path() / "first";
  fs::create_directories(place);
  for (const char* pszPart : {"bin", "share", "etc"}) fs::rename(prefix.Path() / pszPart, place / pszPart);
  for (const char* pszMove : {"first", "moved"}) {
    SCOPED_TRACE(pszMove);
    if (std::string(pszMove) == "moved") {
      const fs::path moved = prefix.Path() / "elsewhere" / "moved";
      fs::create_directories(moved.parent_path());
      fs::rename(place, moved);
      place = moved;
    }
    const auto run = [&](const char* pszMode) {
      return testsupport::RunProcess({"env", "-u", LISTS_VARIABLE_NAME, "-u", "XDG_CONFIG_HOME",
                                      "HOME=" + home.Path().string(), (place / "bin" / "muffra-check").string(),
                                      pszMode},
                                     "", home.Path().string());
    };
    const testsupport::CProcessResult listed = run("--presets");
    EXPECT_EQ(listed.nExitStatus, 0) << listed.strStderr;
    EXPECT_NE(listed.strStdout.find("\ncmake "), std::string::npos) << listed.strStdout;
    const testsupport::CProcessResult where = run("--where");
    EXPECT_NE(where.strStdout.find("  system folder: " + (place / "etc" / "muffra").string() + "/ (no list)\n"),
              std::string::npos)
        << where.strStdout;
  }
#endif
}

// ---- --suggest ------------------------------------------------------------------

struct CSuggestTally {
  std::size_t nMustGo = 0, nDropped = 0;
};

// Every marked log (the presets' and the real-log corpus's), mined from
// empty lists, at both sizes of list a user would ask for: no entry may drop
// a line marked to stay.
TEST(SuggestOnLogs, DropsNoiseAndNoMarkedLine) {
  std::vector<fs::path> logs;
  for (const char* pszTool : SUGGEST_FIXTURE_NAMES) {
    logs.push_back(SOURCE_DIR / "tests" / "presets" / (std::string(pszTool) + ".log"));
  }
  for (const std::string& name : CorpusNames()) logs.push_back(SOURCE_DIR / "tests" / "logs" / (name + ".log"));
  const testsupport::CTempDir noLists;
  for (const char* pszTop : {"20", "50"}) {
    CSuggestTally total;
    for (const fs::path& path : logs) {
      SCOPED_TRACE(path.filename().string() + " --top " + pszTop);
      const std::string log = testsupport::ReadFileBytes(path);
      const CCheckRun suggest = Check({"--suggest", "--top", pszTop, "--lists", noLists.Path().string()}, "", log);
      ASSERT_EQ(suggest.nStatus, 0) << suggest.strError;
      // Standard output holds the entries alone; each compiles.
      const std::vector<std::string> entries = ModelLines(suggest.strOut, false);
      for (const std::string& entry : entries) {
        CRegPattern pattern(entry.c_str());
        EXPECT_TRUE(pattern.m_pRegProgram->m_bCompiled) << entry;
      }
      if (!entries.empty()) {
        EXPECT_NE(suggest.strErrors.find(" lines: " + entries.front() + "\n    e.g. "), std::string::npos)
            << suggest.strErrors;
      }

      const CFilterInstall filter("", suggest.strOut);
      fs::path marksPath = path;
      const CMarks marks = ReadMarksFile(marksPath.replace_extension(".marks"));
      const SLogRun run = RunOverLog(filter, log, marks);
      if (!run.bStarted) GTEST_SKIP() << "processes cannot be started here";
      EXPECT_TRUE(run.lost.empty()) << "suggestions\n"
                                    << suggest.strOut << "dropped must-stay lines:\n"
                                    << Excerpt(log, run.lost);
      std::size_t nDropped = 0;
      for (const std::size_t n : marks.m_drop) nDropped += run.kept.count(n) == 0 ? 1u : 0u;
      total.nMustGo += marks.m_drop.size();
      total.nDropped += nDropped;
    }
    // These logs are short: much of their noise comes once or twice, and a
    // template needs three lines. A quarter of it has a template.
    EXPECT_GT(4 * total.nDropped, total.nMustGo) << total.nDropped << " of " << total.nMustGo;
  }
}

// The lists an older --suggest offered over corpus logs that dropped
// must-keep lines (tests/logs/old-suggest/NAME.MODE.txt: a header line
// saying how it was made, then the entries; bench/old_suggest.py writes
// them): --explain over each list and its log warns on every must-keep line
// the list drops, whether the detector marks it alone or the miner's
// whole-log rules find it in a failure's context.
TEST(OldSuggestions, ExplainWarnsOnEveryMustKeepLineTheirListsDrop) {
  std::vector<fs::path> lists;
  for (const fs::directory_entry& entry : fs::directory_iterator(SOURCE_DIR / "tests" / "logs" / "old-suggest")) {
    lists.push_back(entry.path());
  }
  std::sort(lists.begin(), lists.end());
  ASSERT_FALSE(lists.empty());
  for (const fs::path& path : lists) {
    SCOPED_TRACE(path.filename().string());
    const std::string file = testsupport::ReadFileBytes(path);
    ASSERT_EQ(file.rfind("# muffra-check --suggest", 0), 0u) << "no header line";
    const std::string name = path.filename().string().substr(0, path.filename().string().find('.'));
    const std::string log = ReadCorpusLog(name);
    const CMarks marks = ReadCorpusMarks(name);
    const testsupport::CTempDir folder;
    testsupport::WriteFileBytes(folder.Path() / "MuffraLinesRE.txt", file.substr(file.find('\n') + 1));

    // --explain in-process, naming every line it warns on.
    CCheckedLists checked((folder.Path() / "").string());
    testsupport::CStringSource source(log);
    testsupport::CStringSink sink;
    testsupport::CStringSink errorSink;
    {
      platform::CInputStream input(source, [] {}, false);
      platform::COutputStream output(sink, false, false);
      platform::COutputStream errors(errorSink, false, false);
      ExplainLines(checked, input, output, errors, true, false, static_cast<std::size_t>(-1));
    }
    std::set<std::size_t> warned;
    for (const std::string& line : ModelLines(errorSink.m_text, false)) {
      if (line.rfind("    line ", 0) == 0) warned.insert(std::stoul(line.substr(9)));
    }
    const std::vector<std::string> fates = ModelLines(sink.m_text, false);
    std::set<std::size_t> lost;
    for (const std::size_t n : marks.m_keep) {
      if (fates.at(n - 1).rfind("kept: ", 0) != 0) lost.insert(n);
    }
    // Each list is kept because it loses lines.
    EXPECT_FALSE(lost.empty());
    std::set<std::size_t> unwarned;
    std::set_difference(lost.begin(), lost.end(), warned.begin(), warned.end(),
                        std::inserter(unwarned, unwarned.end()));
    EXPECT_TRUE(unwarned.empty()) << "dropped must-keep lines without a warning:\n"
                                  << Excerpt(log, unwarned) << errorSink.m_text;
  }
}

TEST(SuggestOnLogs, RunAgainAfterPastingOffersOnlyWhatIsLeft) {
  const std::string log = ReadLog("apt");
  const testsupport::CTempDir lists;
  const CCheckRun first = Check({"--suggest", "--top", "3", "--lists", lists.Path().string()}, "", log);
  ASSERT_EQ(ModelLines(first.strOut, false).size(), 3u);
  testsupport::WriteFileBytes(lists.Path() / "MuffraLinesRE.txt", first.strOut.substr(0, first.strOut.size() - 1));
  const CCheckRun second = Check({"--suggest", "--lists", lists.Path().string()}, "", log);
  EXPECT_NE(second.strErrors.find(" already dropped by the lists"), std::string::npos);
  const std::vector<std::string> firstEntries = ModelLines(first.strOut, false);
  const std::vector<std::string> secondEntries = ModelLines(second.strOut, false);
  ASSERT_FALSE(secondEntries.empty());
  for (const std::string& entry : secondEntries) {
    EXPECT_EQ(std::count(firstEntries.begin(), firstEntries.end(), entry), 0) << entry;
    // Nothing the pasted entries already drop is counted again.
    CRegPattern pattern(entry.c_str());
    for (const std::string& line : ModelLines(log, false)) {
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
      {{"--for"}, "--for goes with --presets"},
      {{"--suggest", "--for"}, "--for goes with --presets"},
      {{"--suggest", "--append", "--copy-hidden"}, "--copy-hidden goes with --init"},
      {{"--init"}, "--init needs preset names"},
      // Preset names are one argument, separated by commas.
      {{"--init", "cmake", "gcc"},
       "unexpected argument 'gcc': --init takes its preset names separated by commas (--init cmake,gcc)"},
      {{"--init", "cmake,gcc", "ctest", "--force"},
       "unexpected argument 'ctest': --init takes its preset names separated by commas (--init cmake,gcc,ctest)"},
      {{"--init", "cmake", "--force", "gcc"}, "unexpected argument 'gcc' (the input comes from standard input)"},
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

TEST(SuggestReport, NamesWhyLinesWereNotMined) {
  // Tokens with a number, no two of one shape ("ab1", "ac1", ...).
  std::string numbers;
  for (int n = 1; n <= 1000; ++n) {
    std::string name;
    for (int k = n; k > 0; k /= 26) name += static_cast<char>('a' + k % 26);
    numbers += name + "1\n";
  }
  const struct {
    const char* pszName;
    std::string log;
    std::string message;  // a line of standard error; none says "memory budget"
  } cases[] = {
      // Each line is a template of its own, up to the leaf's cap.
      {"numbers", numbers,
       "muffra-check: 744 lines were not mined (744 like none of the 256 templates already made for lines of their "
       "token count and first word)"},
      {"long line", "short line one\n" + std::string(SUGGEST_MAX_LINE_LENGTH + 1, 'y') + "\nshort line two\n",
       "muffra-check: 1 line was not mined (1 longer than 1024 bytes)"},
  };
  const testsupport::CTempDir noLists;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const CCheckRun run = Check({"--suggest", "--lists", noLists.Path().string()}, "", c.log);
    EXPECT_EQ(run.nStatus, 0);
    EXPECT_NE(("\n" + run.strErrors).find("\n" + c.message + "\n"), std::string::npos) << run.strErrors;
    EXPECT_EQ(run.strErrors.find("memory budget"), std::string::npos) << run.strErrors;
  }
}

TEST(SuggestReport, ALineReadInPiecesStillRefusesTheEntriesThatCouldDropIt) {
  // A message of two token counts (one entry) and, among its lines, one
  // too long to be read whole that must stay and that entry would drop.
  std::string log, words;
  for (int i = 0; i < 60; ++i) {
    log += "Fetching pkg-" + std::to_string(i) + " ... done\n";
    log += "Fetching pkg-" + std::to_string(i) + " mod-" + std::to_string(i * 3) + " ... done\n";
  }
  while (words.size() <= 2 * SUGGEST_MAX_READ_LINE_BYTES) words += " word" + std::to_string(words.size() % 9973);
  const std::string longLine = "Fetching error pkg-0" + words + " ... done";
  const testsupport::CTempDir noLists;
  for (const bool bLong : {false, true}) {
    SCOPED_TRACE(bLong);
    const CCheckRun run =
        Check({"--suggest", "--lists", noLists.Path().string()}, "", bLong ? longLine + "\n" + log : log);
    EXPECT_EQ(run.nStatus, 0);
    std::size_t nDropping = 0;
    for (const std::string& entry : ModelLines(run.strOut, false)) {
      CRegPattern pattern(entry.c_str());
      nDropping += pattern.IsMatch(longLine.c_str()) ? 1u : 0u;
    }
    EXPECT_EQ(nDropping, bLong ? 0u : 1u) << run.strOut;
    if (bLong) {
      EXPECT_NE(run.strErrors.find("121 lines read: 0 already dropped by the lists, 121 kept, of which 1 are"),
                std::string::npos) << run.strErrors;
    }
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
  const std::vector<std::string> entries = ModelLines(run.strStdout, false);
  ASSERT_FALSE(entries.empty());
  for (const std::string& entry : entries) EXPECT_EQ(entry.front(), '^') << entry;
  EXPECT_EQ(run.strStderr.rfind("muffra-check: 42 lines read: 0 already dropped by the lists, 42 kept", 0), 0u)
      << run.strStderr;
}

}  // namespace
