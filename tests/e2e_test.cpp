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
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#endif

#include "support/ProcessRunner.h"
#include "support/TestFiles.h"

namespace {

using namespace std::string_literals;

namespace fs = std::filesystem;
using testsupport::CProcessResult;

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

// Every line trimmed and kept: the output with no list at all.
std::string KeepAllTrimmed(const std::string& input) {
  std::string output;
  std::size_t nStart = 0;
  while (nStart < input.size()) {
    std::size_t nEnd = input.find('\n', nStart);
    const bool bLast = nEnd == std::string::npos;
    if (bLast) nEnd = input.size();
    std::size_t nKeep = nEnd;
    while (nKeep > nStart && (input[nKeep - 1] == '\r' || input[nKeep - 1] == '\n' || input[nKeep - 1] == ' ')) {
      --nKeep;
    }
    output.append(input, nStart, nKeep - nStart);
    output += '\n';
    nStart = nEnd + 1;
  }
  return output;
}

// ---- start-up and list files ---------------------------------------------------

TEST(EndToEnd, MissingListsKeepEveryLineTrimmed) {
  CInstall install;
  install.Expect("abc   \n   abc\nends in tab\t\n\n   \nCR LF line\r\n100%s %d\nlast",
                 "abc\n   abc\nends in tab\t\n\n\nCR LF line\n100%s %d\nlast\n");
}

TEST(EndToEnd, EmptyInputWritesNothing) {
  CInstall install;
  install.Expect("", "");
  install.WriteExact("x\n");
  install.Expect("", "");
}

TEST(EndToEnd, EmptyListFiles) {
  // An empty exact list file holds the empty entry: blank lines go. An empty
  // pattern list file suppresses nothing.
  CInstall install;
  install.WriteExact("");
  install.WritePatterns("");
  install.Expect("a\n\n   \r\nb \n", "a\nb\n");
}

TEST(EndToEnd, ExactListWithCrLfLineEnds) {
  CInstall install;
  install.WriteExact("Build succeeded\r\nDONE\r\n");  // the final break adds the empty entry
  install.Expect("build SUCCEEDED\nBuild succeeded   \n Build succeeded\nBuild succeeded.\ndone\n\n  \nother\n",
                 " Build succeeded\nBuild succeeded.\nother\n");
}

TEST(EndToEnd, ExactEntryEndingInSpaceDropsNothing) {
  CInstall install;
  install.WriteExact("done \nx");
  install.Expect("done\ndone \nx\n", "done\ndone\n");
}

TEST(EndToEnd, CtrlZInListAndInInput) {
  // In a list file Ctrl-Z separates entries. In input it is an ordinary byte
  // on POSIX and ends the input with text-mode streams.
  CInstall install;
  install.WriteExact("alpha\x1A" "beta");
  const std::string input = "alpha\nbeta\nkeep\nalpha\x1A" "beta\ngamma\n";
  install.Expect(input, "keep\nalpha\x1A" "beta\ngamma\n", "keep\n");
}

TEST(EndToEnd, NulInListAndInInput) {
  // A list entry ends at its NUL. An input line is decided on its text before
  // the first NUL and, when kept, written whole with its end trimmed.
  CInstall install;
  install.WriteExact("ab\0cd\r\nef"s);
  const std::string input = "ab\ncd\nab\0zz\nef\0\nkeep\0ab  \nkeep \0 \n\0\n"s;
  install.Expect(input, "cd\nkeep\0ab\nkeep \0\n\0\n"s);
}

TEST(EndToEnd, ByteOrderMarkBelongsToTheFirstEntry) {
  CInstall install;
  const std::string bom = Bytes({0xEF, 0xBB, 0xBF});
  install.WriteExact(bom + "first\r\nsecond");
  install.Expect("first\n" + bom + "first\nsecond\n", "first\n");
}

TEST(EndToEnd, ListEntryFcMatchesLine81) {
  CInstall install;
  install.WriteExact(Bytes({'G', 'r', 0xFC, 0xDF, 'e'}));
  const std::string dropped = Bytes({'g', 'R', 0x81, 0xDF, 'E'});
  const std::string keptFc = Bytes({'G', 'r', 0xFC, 0xDF, 'e'});
  const std::string keptCapital = Bytes({'G', 'r', 0x9A, 0xDF, 'e'});
  install.Expect(dropped + "\n" + keptFc + "\n" + keptCapital + "\n", keptFc + "\n" + keptCapital + "\n");
}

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

TEST(EndToEnd, ArgumentsAreIgnored) {
  CInstall install;
  install.WriteExact("drop");
  install.Expect("drop\nkeep\n", "keep\n", std::nullopt, {"--help", "-v", "MuffraLines.txt"});
}

// ---- lines of any length ---------------------------------------------------------

TEST(EndToEnd, LongLinesAreDecidedAndWrittenWhole) {
  auto pattern = [](std::size_t nLength, char chFirst) {
    std::string line(nLength, 'x');
    for (std::size_t i = 0; i < nLength; ++i) line[i] = static_cast<char>(chFirst + i % 23);
    return line;
  };
  const std::string line4095 = pattern(4095, 'a');
  const std::string line4096 = pattern(4096, 'b');
  const std::string lineMillion = pattern(1000000, 'c');
  CInstall install;
  // The exact list holds the 4096-byte line in capitals and the first 4095
  // bytes of the million-byte line: only a line decided whole is dropped.
  std::string upper4096 = line4096;
  for (char& ch : upper4096) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  install.WriteExact(upper4096 + "\n" + lineMillion.substr(0, 4095));
  const std::string input = line4095 + "\n" + line4096 + "   \r\n" + lineMillion + "  \n" +
                            lineMillion.substr(0, 4095) + "\n" + line4095;
  install.Expect(input, line4095 + "\n" + lineMillion + "\n" + line4095 + "\n");
}

TEST(EndToEnd, LastLineWithoutBreakIsFiltered) {
  CInstall install;
  install.WriteExact("last");
  install.Expect("a\nLAST", "a\n");
  install.Expect("a\nlast one", "a\nlast one\n");
}

TEST(EndToEnd, RandomBinaryInputIsKeptByteForByte) {
  std::mt19937 random(2024);
  std::string input(300000, '\0');
  for (char& ch : input) {
    const unsigned nPick = random() % 64;
    // Plenty of line feeds, CRs and spaces at line ends; every byte value.
    ch = static_cast<char>(nPick == 0 ? '\n' : nPick == 1 ? '\r' : nPick == 2 ? ' ' : random() % 256);
  }
  CInstall install;
  install.Expect(input, KeepAllTrimmed(input), KeepAllTrimmed(input.substr(0, input.find('\x1A'))));
}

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

// ---- the pattern stage -----------------------------------------------------------

TEST(EndToEnd, PatternListSuppressesMatchingLines) {
  CInstall install;
  // Ends with a break: the empty last entry must not silence every line.
  install.WritePatterns("error\r\n");
  install.Expect("Error: disk\nwarning\nan ERROR here\nterror\n\nall fine\n", "warning\n\nall fine\n");
}

TEST(EndToEnd, PatternEntriesAreNotTrimmed) {
  CInstall install;
  install.WritePatterns(" ");
  install.Expect("a b\nab   \nab\n", "ab\nab\n");
}

TEST(EndToEnd, MalformedPatternMatchesNothingAndOthersStillApply) {
  CInstall install;
  install.WritePatterns("(ab\na**\nwarn\n[z-a]\n");
  install.Expect("(ab\nab\nwarning: x\na**\nza\n", "(ab\nab\na**\nza\n");
}

TEST(EndToEnd, CaretDollarSuppressesOnlyEmptyLines) {
  CInstall install;
  install.WritePatterns("^$");
  install.Expect("a\n\n   \r\n \tb\n\t\n", "a\n \tb\n\t\n");
}

TEST(EndToEnd, PatternFcMatchesLine81) {
  CInstall install;
  install.WritePatterns(Bytes({'g', 'r', 0xFC, 0xDF}));
  const std::string dropped = Bytes({'x', 'G', 'R', 0x81, 0xDF, 'e'});
  const std::string keptFc = Bytes({'G', 'r', 0xFC, 0xDF, 'e'});
  const std::string keptCapital = Bytes({'G', 'r', 0x9A, 0xDF, 'e'});
  install.Expect(dropped + "\n" + keptFc + "\n" + keptCapital + "\n", keptFc + "\n" + keptCapital + "\n");
}

TEST(EndToEnd, PatternSyntaxAsUsersMeetIt) {
  struct {
    const char* pszPattern;
    std::string input, output;
  } cases[] = {
      {"^make\\[", "make[1]: Entering\nrun make[2]\nMAKE[3]\n", "run make[2]\n"},
      {"done$", "all done\ndone.\nDONE   \n", "done.\n"},
      {"[a-z]x", "QX\nqX\n", "QX\n"},              // letters inside brackets keep their case
      {"\\[q", "[q\n[Q\n", "[Q\n"},                // after \[ letters are case-sensitive up to ]
      {"\\d", "d1\n[dD]\nx[Dd]y\n", "d1\n[dD]\n"},  // no escape letters: \d is the text [Dd]
      {"\\<ok\\>", "ok\nbook\noks\nis ok.\n", "book\noks\n"},
      {"a{2}", "aa\na{2}\n", "aa\n"},              // braces are literal
      {"x^y", "x^y\nxy\n", "x^y\nxy\n"},           // ^ inside means the line start: never here
      {"colou?r", "color\nCOLOUR\ncolr\n", "colr\n"},
      {"(warn|err)ing:", "warning: a\nerring: b\nwarn: c\n", "warn: c\n"},
  };
  for (auto& testCase : cases) {
    CInstall install;
    install.WritePatterns(testCase.pszPattern);
    install.Expect(testCase.input, testCase.output);
  }
}

TEST(EndToEnd, ExactAndPatternListsTogether) {
  CInstall install;
  install.WriteExact("Build succeeded\n");  // the final break also drops empty lines
  install.WritePatterns("^-- \nwarning");
  install.Expect("-- Configuring\nBUILD SUCCEEDED\n\nWarning: x\nkeep -- me\nok\0warning\n"s,
                 "keep -- me\nok\0warning\n"s);
}

}  // namespace
