// End to end: the built executable is copied into a fresh folder beside the
// list files under test, run with given standard-input bytes, and its
// standard output (byte for byte), standard error (empty) and exit status
// (0) are checked; streams that fail are checked for their message and
// status 2.
//
// Environment (for running the same suite against another build, e.g. a
// Windows executable under wine):
//   MUFFRA_TEST_EXE       executable to copy (default: the one built here)
//   MUFFRA_TEST_LAUNCHER  command put in front of the copy, e.g. "wine"
//   MUFFRA_TEST_TEXTMODE  1: the executable uses text-mode streams (lines end
//                         in CR LF, input ends at a Ctrl-Z byte)
// Every expectation is written for POSIX streams and mapped to the mode under
// test by ExpectedOutput, so every case runs in both modes.
//
// Most cases are rows of one table (EndToEndRun): given lists, arguments and
// input, one run of a fresh install, its output compared. The cases that need
// their own shape stay apart: folders and broken files in place of lists,
// runs in sequence on one install, closed pipes and unusual streams, and
// output awaited while the input is still open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "MuffraVersion.h"

#include "support/ProcessRunner.h"
#include "support/TestFiles.h"
#include "support/TestText.h"

namespace {

using namespace std::string_literals;

namespace fs = std::filesystem;
using testsupport::CProcessResult;
using testsupport::KeepAllTrimmed;

struct CTestSettings {
  std::string exe;
  std::vector<std::string> launcher;
  bool bTextMode = false;
};

const CTestSettings& Settings() {
  static const CTestSettings settings = [] {
    CTestSettings result;
    const char* pszExe = std::getenv("MUFFRA_TEST_EXE");
    result.exe = pszExe != nullptr && *pszExe != '\0' ? pszExe : MUFFRA_EXE_PATH;
    const char* pszLauncher = std::getenv("MUFFRA_TEST_LAUNCHER");
    if (pszLauncher != nullptr) result.launcher = testsupport::SplitCommandPrefix(pszLauncher);
    const char* pszTextMode = std::getenv("MUFFRA_TEST_TEXTMODE");
    result.bTextMode = pszTextMode != nullptr && std::string(pszTextMode) == "1";
    return result;
  }();
  return settings;
}

bool NativePosixRun() {
#ifdef _WIN32
  return false;
#else
  return Settings().launcher.empty() && !Settings().bTextMode;
#endif
}

std::string WithCrLf(const std::string& text) {
  std::string result;
  for (const char ch : text) {
    if (ch == '\n') result += '\r';
    result += ch;
  }
  return result;
}

// The output expected in the mode under test. `posix` is the output with
// POSIX streams for the whole input. An input holding a Ctrl-Z byte must also
// give `beforeCtrlZ`, the POSIX output for its bytes up to the first Ctrl-Z,
// which is where text-mode input ends.
std::string ExpectedOutput(const std::string& input, const std::string& posix,
                           const std::optional<std::string>& beforeCtrlZ = std::nullopt) {
  if (!Settings().bTextMode) return posix;
  if (input.find('\x1A') != std::string::npos) {
    EXPECT_TRUE(beforeCtrlZ.has_value()) << "a case with Ctrl-Z in its input needs its text-mode expectation";
    return WithCrLf(beforeCtrlZ.value_or(posix));
  }
  return WithCrLf(posix);
}

// A fresh folder holding a copy of the executable and the list files of one
// case; the program runs with a separate empty folder as its current folder.
class CInstall {
 public:
  CInstall() {
    const fs::path source(Settings().exe);
    m_exePath = m_folder.Path() / source.filename();
    fs::copy_file(source, m_exePath);
    fs::permissions(m_exePath, fs::perms::owner_all, fs::perm_options::add);
  }

  void WriteList(const std::string& name, const std::string& bytes) const {
    testsupport::WriteFileBytes(m_folder.Path() / name, bytes);
  }
  void WriteExact(const std::string& bytes) const { WriteList("MuffraLines.txt", bytes); }
  void WritePatterns(const std::string& bytes) const { WriteList("MuffraLinesRE.txt", bytes); }
  const testsupport::CTempDir& WorkDir() const { return m_workDir; }
  const fs::path& Folder() const { return m_folder.Path(); }

  // The command line: the launcher, if any, then the copied executable.
  std::vector<std::string> Argv(const std::vector<std::string>& arguments = {}) const {
    std::vector<std::string> argv = Settings().launcher;
    argv.push_back(m_exePath.string());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }

  CProcessResult Run(const std::string& input, const std::vector<std::string>& arguments = {},
                     bool bCloseStdoutEarly = false) const {
    return testsupport::RunProcess(Argv(arguments), input, m_workDir.Path().string(), bCloseStdoutEarly);
  }

  // Runs the filter and checks everything it does: output in the mode under
  // test, nothing on standard error, exit status 0.
  void Expect(const std::string& input, const std::string& posixOutput,
              const std::optional<std::string>& beforeCtrlZ = std::nullopt,
              const std::vector<std::string>& arguments = {}) const {
    const CProcessResult result = Run(input, arguments);
    if (!result.bStarted) GTEST_SKIP() << "processes cannot be started here";
    EXPECT_EQ(result.strStdout, ExpectedOutput(input, posixOutput, beforeCtrlZ));
    EXPECT_EQ(result.strStderr, "");
    EXPECT_EQ(result.nSignal, 0);
    EXPECT_EQ(result.nExitStatus, 0);
  }

 private:
  testsupport::CTempDir m_folder;
  testsupport::CTempDir m_workDir;
  fs::path m_exePath;
};

std::string Bytes(std::initializer_list<int> values) {
  std::string text;
  for (int nValue : values) text += static_cast<char>(nValue);
  return text;
}

// ---- one run over given lists: the table of cases ------------------------------

// One run of a fresh install: the lists beside the executable (none: that
// file is missing), the arguments, the input, and the POSIX output for the
// whole input. An input holding a Ctrl-Z byte also gives the POSIX output for
// its bytes up to the first Ctrl-Z, where text-mode input ends. Every run
// must also leave standard error empty and end with status 0.
struct SRunCase {
  const char* pszName = "";
  std::optional<std::string> exact = std::nullopt;     // MuffraLines.txt
  std::optional<std::string> patterns = std::nullopt;  // MuffraLinesRE.txt
  std::vector<std::string> arguments = {};
  std::string input = {};
  std::string output = {};
  std::optional<std::string> beforeCtrlZ = std::nullopt;
};

void PrintTo(const SRunCase& runCase, std::ostream* pOut) { *pOut << runCase.pszName; }

// A line of `nLength` bytes cycling through 23 letters from chFirst on.
std::string LetterCycle(std::size_t nLength, char chFirst) {
  std::string line(nLength, 'x');
  for (std::size_t i = 0; i < nLength; ++i) line[i] = static_cast<char>(static_cast<std::size_t>(chFirst) + i % 23);
  return line;
}

// Lines of any length: the exact list holds the 4096-byte line in capitals
// and the first 4095 bytes of the million-byte line, so only a line decided
// whole is dropped.
SRunCase LongLinesCase() {
  const std::string line4095 = LetterCycle(4095, 'a');
  const std::string line4096 = LetterCycle(4096, 'b');
  const std::string lineMillion = LetterCycle(1000000, 'c');
  std::string upper4096 = line4096;
  for (char& ch : upper4096) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return {.pszName = "LongLinesAreDecidedAndWrittenWhole",
          .exact = upper4096 + "\n" + lineMillion.substr(0, 4095),
          .input = line4095 + "\n" + line4096 + "   \r\n" + lineMillion + "  \n" + lineMillion.substr(0, 4095) +
                   "\n" + line4095,
          .output = line4095 + "\n" + lineMillion + "\n" + line4095 + "\n"};
}

// Random bytes of every value, with plenty of line feeds, CRs and spaces at
// line ends, and no lists: every line comes out byte for byte, trimmed.
SRunCase RandomBinaryCase() {
  std::mt19937 random(2024);
  std::string input(300000, '\0');
  for (char& ch : input) {
    const unsigned nPick = random() % 64;
    ch = static_cast<char>(nPick == 0 ? '\n' : nPick == 1 ? '\r' : nPick == 2 ? ' ' : random() % 256);
  }
  return {.pszName = "RandomBinaryInputIsKeptByteForByte",
          .input = input,
          .output = KeepAllTrimmed(input),
          .beforeCtrlZ = KeepAllTrimmed(input.substr(0, input.find('\x1A')))};
}

std::vector<SRunCase> RunCases() {
  const std::string bom = Bytes({0xEF, 0xBB, 0xBF});
  const std::string fc = Bytes({'G', 'r', 0xFC, 0xDF, 'e'});          // as a Windows editor saves it
  const std::string capital = Bytes({'G', 'r', 0x9A, 0xDF, 'e'});     // not a case pair of 0x81
  std::vector<SRunCase> cases = {
      // ---- start-up and list files
      {.pszName = "MissingListsKeepEveryLineTrimmed",
       .input = "abc   \n   abc\nends in tab\t\n\n   \nCR LF line\r\n100%s %d\nlast",
       .output = "abc\n   abc\nends in tab\t\n\n\nCR LF line\n100%s %d\nlast\n"},
      {.pszName = "EmptyInputWritesNothing", .input = "", .output = ""},
      {.pszName = "EmptyInputWithAListWritesNothing", .exact = "x\n", .input = "", .output = ""},
      // An empty exact list file holds the empty entry: blank lines go. An
      // empty pattern list file suppresses nothing.
      {.pszName = "EmptyListFiles", .exact = "", .patterns = "", .input = "a\n\n   \r\nb \n", .output = "a\nb\n"},
      {.pszName = "ExactListWithCrLfLineEnds",
       .exact = "Build succeeded\r\nDONE\r\n",  // the final break adds the empty entry
       .input = "build SUCCEEDED\nBuild succeeded   \n Build succeeded\nBuild succeeded.\ndone\n\n  \nother\n",
       .output = " Build succeeded\nBuild succeeded.\nother\n"},
      {.pszName = "ExactEntryEndingInSpaceDropsNothing",
       .exact = "done \nx",
       .input = "done\ndone \nx\n",
       .output = "done\ndone\n"},
      // In a list file Ctrl-Z separates entries. In input it is an ordinary
      // byte on POSIX and ends the input with text-mode streams.
      {.pszName = "CtrlZInListAndInInput",
       .exact = "alpha\x1A" "beta",
       .input = "alpha\nbeta\nkeep\nalpha\x1A" "beta\ngamma\n",
       .output = "keep\nalpha\x1A" "beta\ngamma\n",
       .beforeCtrlZ = "keep\n"},
      // A list entry ends at its NUL. An input line is decided on its text
      // before the first NUL and, when kept, written whole with its end
      // trimmed.
      {.pszName = "NulInListAndInInput",
       .exact = "ab\0cd\r\nef"s,
       .input = "ab\ncd\nab\0zz\nef\0\nkeep\0ab  \nkeep \0 \n\0\n"s,
       .output = "cd\nkeep\0ab\nkeep \0\n\0\n"s},
      {.pszName = "ByteOrderMarkBelongsToTheFirstEntry",
       .exact = bom + "first\r\nsecond",
       .input = "first\n" + bom + "first\nsecond\n",
       .output = "first\n"},
      {.pszName = "ListEntryFcMatchesLine81",
       .exact = fc,
       .input = Bytes({'g', 'R', 0x81, 0xDF, 'E'}) + "\n" + fc + "\n" + capital + "\n",
       .output = fc + "\n" + capital + "\n"},

      // ---- lines of any length (the long and the random ones: below)
      {.pszName = "LastLineWithoutBreakIsFiltered", .exact = "last", .input = "a\nLAST", .output = "a\n"},
      {.pszName = "LastLineWithoutBreakIsKept",
       .exact = "last",
       .input = "a\nlast one",
       .output = "a\nlast one\n"},

      // ---- the pattern stage
      {.pszName = "PatternListSuppressesMatchingLines",
       .patterns = "error\r\n",  // ends with a break: the empty last entry must not silence every line
       .input = "Error: disk\nwarning\nan ERROR here\nterror\n\nall fine\n",
       .output = "warning\n\nall fine\n"},
      {.pszName = "PatternEntriesAreNotTrimmed", .patterns = " ", .input = "a b\nab   \nab\n", .output = "ab\nab\n"},
      {.pszName = "MalformedPatternMatchesNothingAndOthersStillApply",
       .patterns = "(ab\na**\nwarn\n[z-a]\n",
       .input = "(ab\nab\nwarning: x\na**\nza\n",
       .output = "(ab\nab\na**\nza\n"},
      {.pszName = "CaretDollarSuppressesOnlyEmptyLines",
       .patterns = "^$",
       .input = "a\n\n   \r\n \tb\n\t\n",
       .output = "a\n \tb\n\t\n"},
      {.pszName = "PatternFcMatchesLine81",
       .patterns = Bytes({'g', 'r', 0xFC, 0xDF}),
       .input = Bytes({'x', 'G', 'R', 0x81, 0xDF, 'e'}) + "\n" + fc + "\n" + capital + "\n",
       .output = fc + "\n" + capital + "\n"},
      {.pszName = "ExactAndPatternListsTogether",
       .exact = "Build succeeded\n",  // the final break also drops empty lines
       .patterns = "^-- \nwarning",
       .input = "-- Configuring\nBUILD SUCCEEDED\n\nWarning: x\nkeep -- me\nok\0warning\n"s,
       .output = "keep -- me\nok\0warning\n"s},

      // ---- pattern syntax as users meet it
      {.pszName = "SyntaxBracketAfterEscape",
       .patterns = "^make\\[",
       .input = "make[1]: Entering\nrun make[2]\nMAKE[3]\n",
       .output = "run make[2]\n"},
      {.pszName = "SyntaxDollar", .patterns = "done$", .input = "all done\ndone.\nDONE   \n", .output = "done.\n"},
      // Letters inside brackets keep their case.
      {.pszName = "SyntaxLettersInBrackets", .patterns = "[a-z]x", .input = "QX\nqX\n", .output = "QX\n"},
      // After \[ letters are case-sensitive up to the next ].
      {.pszName = "SyntaxEscapedBracket", .patterns = "\\[q", .input = "[q\n[Q\n", .output = "[Q\n"},
      // No escape letters: \d is the text [Dd].
      {.pszName = "SyntaxNoEscapeLetters",
       .patterns = "\\d",
       .input = "d1\n[dD]\nx[Dd]y\n",
       .output = "d1\n[dD]\n"},
      {.pszName = "SyntaxWordBounds", .patterns = "\\<ok\\>", .input = "ok\nbook\noks\nis ok.\n", .output = "book\noks\n"},
      // Braces are literal.
      {.pszName = "SyntaxBraces", .patterns = "a{2}", .input = "aa\na{2}\n", .output = "aa\n"},
      // ^ inside means the line start: never here.
      {.pszName = "SyntaxCaretInside", .patterns = "x^y", .input = "x^y\nxy\n", .output = "x^y\nxy\n"},
      {.pszName = "SyntaxOptional", .patterns = "colou?r", .input = "color\nCOLOUR\ncolr\n", .output = "colr\n"},
      {.pszName = "SyntaxGroupOfAlternatives",
       .patterns = "(warn|err)ing:",
       .input = "warning: a\nerring: b\nwarn: c\n",
       .output = "warn: c\n"},
  };
  return cases;
}

class EndToEndRun : public ::testing::TestWithParam<SRunCase> {};

void ExpectRun(const SRunCase& runCase) {
  CInstall install;
  if (runCase.exact) install.WriteExact(*runCase.exact);
  if (runCase.patterns) install.WritePatterns(*runCase.patterns);
  install.Expect(runCase.input, runCase.output, runCase.beforeCtrlZ, runCase.arguments);
}

TEST_P(EndToEndRun, WritesTheLinesNoListSuppresses) { ExpectRun(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, EndToEndRun, ::testing::ValuesIn(RunCases()),
                         [](const ::testing::TestParamInfo<SRunCase>& paramInfo) { return paramInfo.param.pszName; });

// Cases of the same kind whose data is made at run time: apart, so that
// every other test of this program starts without making it.
TEST(EndToEnd, LongLinesAreDecidedAndWrittenWhole) { ExpectRun(LongLinesCase()); }

TEST(EndToEnd, RandomBinaryInputIsKeptByteForByte) { ExpectRun(RandomBinaryCase()); }

// ---- list files that need their own shape ------------------------------------------

TEST(EndToEnd, FolderNamedLikeAListFileIsNoList) {
  CInstall install;
  fs::create_directory(install.Folder() / "MuffraLines.txt");
  fs::create_directory(install.Folder() / "MuffraLinesRE.txt");
  install.Expect("a\n\nb\n", "a\n\nb\n");
}

// Ways in which a list file beside the executable can fail to be one. Each
// must leave that list empty and nothing else changed.
enum class EListFault { Missing, DanglingLink, LinkLoop, Folder, Unreadable, NamedPipe };

// Puts the fault in place of list file `name`; false when this system cannot
// stage it (no symbolic links here, or a chmod 000 file that is still
// readable, as it is for root; a named pipe only on POSIX, where opening it
// must not wait for a writer).
bool StageListFault(const CInstall& install, const std::string& name, EListFault fault) {
  const fs::path path = install.Folder() / name;
  std::error_code error;
  switch (fault) {
    case EListFault::Missing:
      return !fs::exists(path);
    case EListFault::DanglingLink:
      fs::create_symlink(install.Folder() / "no-such-list.txt", path, error);
      return !error;
    case EListFault::LinkLoop:
      fs::create_symlink(name, path, error);
      return !error;
    case EListFault::Folder:
      return fs::create_directory(path, error) && !error;
    case EListFault::Unreadable: {
      testsupport::WriteFileBytes(path, "keep\nnoise\nwarn\n");
      fs::permissions(path, fs::perms::none, error);
      if (error) return false;
      const std::ifstream probe(path, std::ios::binary);
      return !probe.is_open();
    }
    case EListFault::NamedPipe:
#ifndef _WIN32
      return NativePosixRun() && mkfifo(path.c_str(), 0600) == 0;
#else
      return false;
#endif
  }
  return false;
}

TEST(EndToEnd, BrokenListFileIsAnEmptyListAndTheOtherStillApplies) {
  const EListFault faults[] = {EListFault::Missing, EListFault::DanglingLink, EListFault::LinkLoop,
                               EListFault::Folder, EListFault::Unreadable, EListFault::NamedPipe};
  const char* const names[] = {"missing", "dangling link", "link loop", "folder", "unreadable", "named pipe"};
  const std::string input = "noise\nwarning: x\nkeep\n\nNOISE  \r\n";
  for (std::size_t i = 0; i < std::size(faults); ++i) {
    SCOPED_TRACE(names[i]);
    {
      CInstall install;  // the exact list is broken; the pattern list works
      install.WritePatterns("^warn");
      if (!StageListFault(install, "MuffraLines.txt", faults[i])) continue;
      install.Expect(input, "noise\nkeep\n\nNOISE\n");
    }
    {
      CInstall install;  // the pattern list is broken; the exact list works
      install.WriteExact("noise\n");  // the final break adds the empty entry
      if (!StageListFault(install, "MuffraLinesRE.txt", faults[i])) continue;
      install.Expect(input, "warning: x\nkeep\n");
    }
  }
}

TEST(EndToEnd, ListsAreReadAfreshAtEveryStart) {
  CInstall install;
  install.WriteExact("noise");
  install.Expect("noise\nkeep\n", "keep\n");
  fs::remove(install.Folder() / "MuffraLines.txt");  // deleted between two runs
  install.Expect("noise\nkeep\n", "noise\nkeep\n");
  install.WriteExact("keep");
  install.Expect("noise\nkeep\n", "noise\n");
}

TEST(EndToEnd, ListsAreFoundBesideTheExecutableNotInTheCurrentFolder) {
  CInstall install;
  testsupport::WriteFileBytes(install.WorkDir().Path() / "MuffraLines.txt", "x\n");
  install.Expect("x\n\ny\n", "x\n\ny\n");
}

// ---- closed and unusual streams -------------------------------------------------

TEST(EndToEnd, ClosedOutputPipeEndsTheProcess) {
  if (!NativePosixRun()) GTEST_SKIP() << "POSIX pipe behaviour";
#ifndef _WIN32
  CInstall install;
  const CProcessResult result = install.Run(std::string(1 << 20, 'y') + "\n", {}, true);
  ASSERT_TRUE(result.bStarted);
  EXPECT_EQ(result.nSignal, SIGPIPE);
  EXPECT_EQ(result.strStderr, "");
#endif
}


TEST(EndToEnd, OutputClosedWhileTheInputIsStillComing) {
  if (!NativePosixRun()) GTEST_SKIP() << "POSIX pipe behaviour";
#ifndef _WIN32
  CInstall install;
  install.WriteExact("noise");
  std::string big;
  while (big.size() < (16u << 20)) big += "keep this line\nnoise\n";
  // Closed after the first block of output, with most of the input unread:
  // the next block written ends the process, which reads no further.
  testsupport::CFeedPlan plan;
  plan.first = big;
  plan.nCloseStdoutAfter = 1;
  const CProcessResult midway = testsupport::RunProcessFed(install.Argv(), install.WorkDir().Path().string(), plan);
  ASSERT_TRUE(midway.bStarted);
  EXPECT_EQ(midway.nSignal, SIGPIPE);
  EXPECT_EQ(midway.strStderr, "");
  EXPECT_GT(midway.strStdout.size(), 0u);
  EXPECT_LT(midway.nFed, big.size());
  // Closed while the filter waits for input: the output pending at the next
  // wait is written to the closed pipe.
  plan.first = "first\nnoise\n";
  plan.nCloseStdoutAfter = 6;
  plan.then = "second\nthird\n";
  const CProcessResult waiting = testsupport::RunProcessFed(install.Argv(), install.WorkDir().Path().string(), plan);
  ASSERT_TRUE(waiting.bStarted);
  EXPECT_EQ(waiting.strStdout, "first\n");
  EXPECT_EQ(waiting.nSignal, SIGPIPE);
  EXPECT_EQ(waiting.strStderr, "");
#endif
}

TEST(EndToEnd, UnusualStandardStreams) {
  // Standard streams that are closed, a folder, or a device that refuses
  // every write: the filter reads and writes what it can; a stream that
  // fails is told in one line on standard error and with status 2.
  if (!NativePosixRun()) GTEST_SKIP() << "POSIX shell redirections";
  CInstall install;
  install.WriteExact("noise\n");
  struct {
    const char* pszRedirect;
    const char* pszOutput;
    const char* pszError;
    int nStatus;
  } cases[] = {
      {"<&-", "", "muffra: read error: Bad file descriptor\n", 2},          // no standard input at all
      {"< .", "", "muffra: read error: Is a directory\n", 2},               // a folder as standard input
      {">&-", "", "muffra: write error: Bad file descriptor\n", 2},         // no standard output
      {"> /dev/full", "", "muffra: write error: No space left on device\n", 2},  // every write fails
      {"2>&-", "keep\n", "", 0},                                            // no standard error: never needed
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.pszRedirect);
    const std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" " + std::string(testCase.pszRedirect),
                                           install.Argv().front()};
    const CProcessResult result =
        testsupport::RunProcess(argv, "keep\nnoise\n", install.WorkDir().Path().string());
    if (!result.bStarted) GTEST_SKIP() << "processes cannot be started here";
    EXPECT_EQ(result.strStdout, testCase.pszOutput);
    EXPECT_EQ(result.strStderr, testCase.pszError);
    EXPECT_EQ(result.nSignal, 0);
    EXPECT_EQ(result.nExitStatus, testCase.nStatus);
  }
}

// ---- at a prompt: the command line and a terminal as input ------------------------

TEST(EndToEnd, CommandLine) {
  // --help and --version answer and end without reading; any other argument
  // is named once on standard error and the input is filtered as always.
  CInstall install;
  install.WriteExact("drop");
  const std::string version = std::string("muffra (Muffra) ") + MUFFRA_VERSION + "\n";
  struct {
    std::vector<std::string> arguments;
    std::string outputStart;  // the POSIX output, or its beginning for --help
    std::string error;
  } cases[] = {
      {{"--help"}, "Usage: muffra < INPUT", ""},
      {{"--version"}, version, ""},
      {{"build.log", "--version"}, version, ""},
      {{"build.log"}, "keep\n",
       "muffra: reads standard input only; ignoring argument 'build.log' (try: muffra < build.log)\n"},
      {{"-v", "MuffraLines.txt"}, "keep\n", "muffra: reads standard input only; ignoring arguments '-v' 'MuffraLines.txt'\n"},
      {{"--"}, "keep\n", "muffra: reads standard input only; ignoring argument '--'\n"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.arguments.front());
    const CProcessResult result = install.Run("drop\nkeep\n", testCase.arguments);
    if (!result.bStarted) GTEST_SKIP() << "processes cannot be started here";
    const std::string expected = ExpectedOutput("", testCase.outputStart);
    EXPECT_EQ(result.strStdout.substr(0, expected.size()), expected);
    if (testCase.outputStart == "keep\n") {
      EXPECT_EQ(result.strStdout, expected);
    }
    // Standard error is in text mode too.
    EXPECT_EQ(result.strStderr, Settings().bTextMode ? WithCrLf(testCase.error) : testCase.error);
    EXPECT_EQ(result.nSignal, 0);
    EXPECT_EQ(result.nExitStatus, 0);
  }
}

TEST(EndToEnd, HelpNamesEveryPlaceTheListsAreReadFrom) {
  CInstall install;
  const CProcessResult result = install.Run("", {"--help"});
  if (!result.bStarted) GTEST_SKIP() << "processes cannot be started here";
  for (const char* pszPart : {"MuffraLines.txt", "MuffraLinesRE.txt", "own folder", "MUFFRA_LISTS",
                              "muffra-check --where", "--version", "Exit status"}) {
    EXPECT_NE(result.strStdout.find(pszPart), std::string::npos) << pszPart;
  }
  EXPECT_NE(result.strStdout.find(NativePosixRun() ? "~/.config/muffra" : "Muffra"), std::string::npos);
}

TEST(EndToEnd, TypedInputIsAnnouncedOncePipedInputIsNot) {
  // Standard input a terminal (a pseudo-terminal here): one line on
  // standard error says how to end the input; Ctrl-D at the start of a line
  // ends it, and the lines typed are filtered as piped ones. Piped input
  // (every other case of this suite) leaves standard error empty.
  if (!NativePosixRun()) GTEST_SKIP() << "POSIX pseudo-terminals";
#ifndef _WIN32
  CInstall install;
  install.WriteExact("drop");
  const int nMaster = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(nMaster, 0);
  ASSERT_EQ(grantpt(nMaster), 0);
  ASSERT_EQ(unlockpt(nMaster), 0);
  const std::string terminal = ptsname(nMaster);
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  const std::string exe = install.Argv().front();
  const pid_t nPid = fork();
  ASSERT_GE(nPid, 0);
  if (nPid == 0) {
    setsid();
    const int nTerminal = open(terminal.c_str(), O_RDWR);
    if (nTerminal < 0) _exit(127);
    dup2(nTerminal, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  // Typed: two lines, then Ctrl-D at the start of the next.
  const std::string typed = "drop\nkeep\n\x04";
  ASSERT_EQ(write(nMaster, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  const auto readAll = [](int nFd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n = 0; (n = read(nFd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(nFd);
    return text;
  };
  const std::string output = readAll(out[0]);
  const std::string error = readAll(err[0]);
  int nStatus = 0;
  ASSERT_EQ(waitpid(nPid, &nStatus, 0), nPid);
  close(nMaster);
  EXPECT_EQ(output, "keep\n");
  EXPECT_EQ(error, "muffra: reading lines from the terminal; Ctrl-D ends the input (muffra --help tells more)\n");
  EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
#endif
}

// ---- buffering -------------------------------------------------------------------

TEST(EndToEnd, PendingOutputShowsWhileTheInputWaits) {
  // Output into a pipe leaves in blocks, but whatever is pending is written
  // as soon as the filter would have to wait for more input: each kept line
  // must arrive while the input is still open. The patience only guards
  // against hanging; a correct filter answers at once.
  const int nPatienceMs = 60000;
  CInstall install;
  install.WriteExact("noise");
  testsupport::CChildProcess child;
  if (!child.Start(install.Argv(), install.WorkDir().Path().string())) GTEST_SKIP() << "no processes here";
  child.Write("first\nnoise\n");
  const std::string first = ExpectedOutput("", "first\n");
  EXPECT_EQ(child.AwaitOutput(first.size(), nPatienceMs), first);
  child.Write("NOISE\nsecond   \r\n");
  const std::string both = ExpectedOutput("", "first\nsecond\n");
  EXPECT_EQ(child.AwaitOutput(both.size(), nPatienceMs), both);
  child.Write("last");
  const CProcessResult result = child.Finish();
  EXPECT_EQ(result.strStdout, ExpectedOutput("", "first\nsecond\nlast\n"));
  EXPECT_EQ(result.strStderr, "");
  EXPECT_EQ(result.nSignal, 0);
  EXPECT_EQ(result.nExitStatus, 0);
}

}  // namespace
