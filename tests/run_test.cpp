// Commands run under the filter: the platform's command (one pipe for both
// output streams, the status as a shell tells it, the end of the output when
// a child left behind holds the pipe) over the cmdtool helper, and the built
// filter's `muffra [--log FILE] -- COMMAND` end to end (lines filtered, the
// status passed on with its one line on standard error, the log holding
// every byte). Runs the same on Windows (under wine) with .exe helpers;
// the cases of signals and the terminal's interrupt are POSIX only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "Platform.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A path as the platform's programs name it (a POSIX path under wine is on
// drive Z:).
std::string NativePath(std::string path) {
#ifdef _WIN32
  std::replace(path.begin(), path.end(), '/', '\\');
  if (!path.empty() && path[0] == '\\') path = "Z:" + path;
#endif
  return path;
}

#ifdef _WIN32
constexpr const char* EXE_SUFFIX = ".exe";
#else
constexpr const char* EXE_SUFFIX = "";
#endif

std::string ToolPath() { return NativePath(std::string(MUFFRA_TOOLS_DIR) + "/cmdtool" + EXE_SUFFIX); }

// Line ends as POSIX writes them (the filter writes CR LF on Windows).
std::string WithoutCr(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

struct SRun {
  int nStartStatus = 0;      // what Start returned
  std::string strError;      // its reason
  std::string output;        // both streams, in order
  int nStatus = -1;
  int nSignal = 0;
};

// Runs `arguments` through the platform's command: all of its output, and
// how it ended.
SRun RunCommand(const std::vector<std::string>& arguments, int nDrainMs = 100) {
  SRun run;
  platform::CCommand command(nDrainMs);
  run.nStartStatus = command.Start(arguments, run.strError);
  if (run.nStartStatus != 0) return run;
  char buffer[4096];
  std::string strError;
  for (;;) {
    const std::size_t nGot = command.Read(buffer, sizeof buffer, strError);
    if (nGot == 0) break;
    run.output.append(buffer, nGot);
  }
  EXPECT_EQ(strError, "");
  command.ClosePipe();
  run.nStatus = command.Wait(&run.nSignal);
  return run;
}

// ---- the platform's command ---------------------------------------------------

struct SStatusCase {
  const char* pszName;
  std::vector<std::string> arguments;  // after the tool's path
  int nStatus;
  int nSignal;
};

TEST(Command, EndsWithTheStatusAShellTells) {
  std::vector<SStatusCase> cases = {
      {"success", {"exit", "0"}, 0, 0},
      {"failure", {"exit", "1"}, 1, 0},
      {"make's failure", {"exit", "2"}, 2, 0},
      {"the highest status", {"exit", "255"}, 255, 0},
#ifndef _WIN32
      {"terminated", {"signal", std::to_string(SIGTERM)}, 128 + SIGTERM, SIGTERM},
      {"killed", {"signal", std::to_string(SIGKILL)}, 128 + SIGKILL, SIGKILL},
#endif
  };
  for (const SStatusCase& row : cases) {
    std::vector<std::string> arguments{ToolPath()};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const SRun run = RunCommand(arguments);
    EXPECT_EQ(run.nStartStatus, 0) << row.pszName << ": " << run.strError;
    EXPECT_EQ(run.nStatus, row.nStatus) << row.pszName;
    EXPECT_EQ(run.nSignal, row.nSignal) << row.pszName;
  }
}

TEST(Command, ThatCannotStartTellsWhyWith127Or126) {
  testsupport::CTempDir dir;
  // Found, but no program: a text file (POSIX without the execute bit).
  const std::string notProgram = dir.File("notprogram"s + EXE_SUFFIX);
  testsupport::WriteFileBytes(notProgram, "just text\n");
  struct SCase {
    const char* pszName;
    std::string command;
    int nStatus;
  } cases[] = {
      {"a name on no path", "muffra-no-such-command", 127},
      {"a missing file", NativePath(dir.File("missing"s + EXE_SUFFIX)), 127},
      {"a file that is no program", NativePath(notProgram), 126},
#ifndef _WIN32
      {"a folder", dir.Path().string(), 126},
#endif
  };
  for (const SCase& row : cases) {
    const SRun run = RunCommand({row.command, "x"});
    EXPECT_EQ(run.nStartStatus, row.nStatus) << row.pszName;
    EXPECT_NE(run.strError, "") << row.pszName;
  }
}

TEST(Command, WritesOfBothStreamsArriveInOneOrder) {
  const SRun run = RunCommand({ToolPath(), "mixed", "300"});
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += "out " + std::to_string(i) + "\nerr " + std::to_string(i) + "\n";
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.nStatus, 0);
}

TEST(Command, EveryByteIsReadAsWritten) {
  const SRun run = RunCommand({ToolPath(), "bytes"});
  EXPECT_EQ(run.output, "a\0b\nlast"s);
}

TEST(Command, AChildLeftHoldingThePipeDoesNotHoldUpTheEnd) {
  const auto start = std::chrono::steady_clock::now();
  const SRun run = RunCommand({ToolPath(), "background", "30000"});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.output, "started\n");
  EXPECT_EQ(run.nStatus, 0);
  // A guard against waiting for the child, not a measurement.
  EXPECT_LT(elapsed, std::chrono::seconds(20));
}

#ifdef _WIN32
TEST(Command, ArgumentsArriveUnchangedThroughTheCommandLine) {
  const std::vector<std::string> arguments = {
      "plain", "two words", "", "a\"quote", "\"quoted\"", "back\\slash", "trailing\\", "two trailing\\\\",
      "a space and trailing\\", "\\\"", "tab\there", "\\\\server\\share\\x"};
  std::vector<std::string> command{ToolPath(), "args"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const SRun run = RunCommand(command);
  std::string expected;
  for (const std::string& argument : arguments) expected += "[" + argument + "]\n";
  EXPECT_EQ(run.output, expected);
}

TEST(Command, QuotingFollowsTheRuntimeRules) {
  const struct {
    std::vector<std::string> arguments;
    const char* pszLine;
  } cases[] = {
      {{"prog", "a"}, "prog a"},
      {{"C:\\Program Files\\x.exe", "a b"}, "\"C:\\Program Files\\x.exe\" \"a b\""},
      {{"p", ""}, "p \"\""},
      {{"p", "a\"b"}, "p \"a\\\"b\""},
      {{"p", "a\\b"}, "p a\\b"},
      {{"p", "a b\\"}, "p \"a b\\\\\""},
      {{"p", "a\\\"b"}, "p \"a\\\\\\\"b\""},
  };
  for (const auto& row : cases) EXPECT_EQ(platform::QuoteCommandLine(row.arguments), row.pszLine);
}

TEST(Command, BatchFilesRunThroughTheCommandInterpreter) {
  testsupport::CTempDir dir;
  const std::string batch = NativePath(dir.File("echo args.cmd"));
  // (%1 keeps the quotes an argument came in: echo then takes & as text.)
  testsupport::WriteFileBytes(batch, "@echo [%1] [%2] [%3]\r\n@exit /b 7\r\n");
  const SRun run = RunCommand({batch, "a b", "c&d", "plain"});
  EXPECT_EQ(run.nStartStatus, 0) << run.strError;
  EXPECT_EQ(WithoutCr(run.output), "[\"a b\"] [\"c&d\"] [plain]\n");
  EXPECT_EQ(run.nStatus, 7);
  // What cmd.exe would expand even inside quotes is refused.
  EXPECT_EQ(RunCommand({batch, "%PATH%"}).nStartStatus, 126);
}
#endif

// ---- the filter over a command ------------------------------------------------

// A copy of the built filter in a fresh folder, beside an exact list.
class CFilterInstall {
 public:
  explicit CFilterInstall(const std::string& exactList) {
    const fs::path source(MUFFRA_EXE_PATH);
    m_exe = m_dir.Path() / source.filename();
    fs::copy_file(source, m_exe);
    fs::permissions(m_exe, fs::perms::owner_all, fs::perm_options::add);
    testsupport::WriteFileBytes(m_dir.Path() / "MuffraLines.txt", exactList);
  }
  std::string Exe() const { return NativePath(m_exe.string()); }
  std::string File(const std::string& name) const { return m_dir.File(name); }

  // `muffra OPTIONS -- cmdtool TOOL...`: its output (with its standard
  // error after it) and status.
  SRun Run(const std::vector<std::string>& options, const std::vector<std::string>& tool) const {
    std::vector<std::string> arguments{Exe()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("--");
    arguments.push_back(ToolPath());
    arguments.insert(arguments.end(), tool.begin(), tool.end());
    SRun run = RunCommand(arguments, 10000);
    run.output = WithoutCr(run.output);
    return run;
  }

 private:
  testsupport::CTempDir m_dir;
  fs::path m_exe;
};

TEST(FilteredCommand, KeepsTheStatusAndTellsHowManyLinesWereQuieted) {
  CFilterInstall install("line 1\nline 3\n");
  const SRun failed = install.Run({}, {"lines", "5", "2"});
  EXPECT_EQ(failed.output, "line 0\nline 2\nline 4\nmuffra: " + ToolPath() +
                               " exited with status 2; 2 of 5 lines quieted\n");
  EXPECT_EQ(failed.nStatus, 2);

  const SRun passed = install.Run({}, {"lines", "5", "0"});
  EXPECT_EQ(passed.output, "line 0\nline 2\nline 4\n");
  EXPECT_EQ(passed.nStatus, 0);

  const SRun many = install.Run({}, {"lines", "2000", "255"});
  EXPECT_EQ(many.nStatus, 255);
  EXPECT_NE(many.output.find("exited with status 255; 2 of 2,000 lines quieted\n"), std::string::npos);
}

TEST(FilteredCommand, TheLogHoldsEveryByteTheCommandWrote) {
  // A line is decided on its text before a NUL: "a" drops "a\0b" from the
  // output, and the log still holds it.
  CFilterInstall install("a\n");
  const std::string log = install.File("build.log");
  testsupport::WriteFileBytes(log, "an older, longer log that is replaced\n");
  const SRun run = install.Run({"--log", NativePath(log)}, {"bytes"});
  EXPECT_EQ(run.nStatus, 0);
  EXPECT_EQ(run.output, "last\n");
  EXPECT_EQ(testsupport::ReadFileBytes(log), "a\0b\nlast"s);

  const SRun failed = install.Run({"--log", NativePath(log)}, {"lines", "3", "1"});
  EXPECT_EQ(testsupport::ReadFileBytes(log), "line 0\nline 1\nline 2\n");
  EXPECT_NE(failed.output.find("; 0 of 3 lines quieted, all in " + NativePath(log) + "\n"), std::string::npos)
      << failed.output;
}

TEST(FilteredCommand, MistakesOfItsOwnEndWithStatusTwoAndOneLine) {
  CFilterInstall install("");
  const struct {
    const char* pszName;
    std::vector<std::string> arguments;
    int nStatus;
    const char* pszStart;
  } cases[] = {
      {"a log in a missing folder", {"--log", NativePath(install.File("none/x.log")), "--", ToolPath(), "exit", "0"},
       2, "muffra: cannot write the log "},
      {"an empty command", {"--", ""}, 2, "muffra: no command after --"},
      {"--log without a file", {"--log", "--", ToolPath()}, 2, "muffra: --log needs"},
      {"an unknown option", {"--quiet", "--", ToolPath()}, 2, "muffra: unknown option '--quiet'"},
      {"a missing command", {"--", "muffra-no-such-command"}, 127, "muffra: cannot run muffra-no-such-command: "},
  };
  for (const auto& row : cases) {
    std::vector<std::string> arguments{install.Exe()};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const SRun run = RunCommand(arguments, 10000);
    EXPECT_EQ(run.nStatus, row.nStatus) << row.pszName;
    EXPECT_EQ(run.output.rfind(row.pszStart, 0), 0u) << row.pszName << ": " << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << row.pszName << ": " << run.output;
  }
}

TEST(FilteredCommand, AnOptionAfterTheSeparatorBelongsToTheCommand) {
  CFilterInstall install("");
  EXPECT_EQ(install.Run({}, {"args", "--help", "-h", "--"}).output, "[--help]\n[-h]\n[--]\n");
  const SRun shortHelp = RunCommand({install.Exe(), "-h"}, 10000);
  const SRun longHelp = RunCommand({install.Exe(), "--help"}, 10000);
  EXPECT_EQ(shortHelp.nStatus, 0);
  EXPECT_EQ(shortHelp.output, longHelp.output);
  EXPECT_NE(shortHelp.output.find("-- COMMAND"), std::string::npos);
}

TEST(FilteredCommand, AChildLeftHoldingThePipeDoesNotHoldUpTheFilter) {
  CFilterInstall install("");
  const auto start = std::chrono::steady_clock::now();
  const SRun run = install.Run({}, {"background", "30000"});
  EXPECT_EQ(run.output, "started\n");
  EXPECT_EQ(run.nStatus, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

#ifndef _WIN32
TEST(FilteredCommand, TheTerminalsInterruptEndsTheCommandAndTheFilterTellsIt) {
  CFilterInstall install("");
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string exe = install.Exe();
  const std::string tool = ToolPath();
  const pid_t nChild = fork();
  ASSERT_GE(nChild, 0);
  if (nChild == 0) {
    // A process group of its own, as a shell gives a job in the foreground.
    setpgid(0, 0);
    dup2(ends[1], 1);
    dup2(ends[1], 2);
    close(ends[0]);
    close(ends[1]);
    signal(SIGINT, SIG_DFL);
    execl(exe.c_str(), exe.c_str(), "--", tool.c_str(), "sleep", "30000", static_cast<char*>(nullptr));
    _exit(126);
  }
  close(ends[1]);
  setpgid(nChild, nChild);
  std::string output;
  char buffer[4096];
  bool bSent = false;
  for (;;) {
    const ssize_t nGot = read(ends[0], buffer, sizeof buffer);
    if (nGot < 0 && errno == EINTR) continue;
    if (nGot <= 0) break;
    output.append(buffer, static_cast<std::size_t>(nGot));
    // Once the command runs (and shows it), the whole group is interrupted.
    if (!bSent && output.find("sleeping\n") != std::string::npos) {
      kill(-nChild, SIGINT);
      bSent = true;
    }
  }
  close(ends[0]);
  int nStatus = 0;
  ASSERT_EQ(waitpid(nChild, &nStatus, 0), nChild);
  ASSERT_TRUE(WIFEXITED(nStatus)) << "the filter itself was ended by signal " << WTERMSIG(nStatus);
  EXPECT_EQ(WEXITSTATUS(nStatus), 128 + SIGINT);
  EXPECT_EQ(output, "sleeping\nmuffra: " + tool + " was ended by signal " + std::to_string(SIGINT) + " (" +
                        platform::SignalName(SIGINT) + "); 0 of 1 lines quieted\n");
}

TEST(FilteredCommand, ARealBuildKeepsTheOrderOfItsStreamsAndItsStatus) {
  if (system("make --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no make here";
  CFilterInstall install("two\n");
  testsupport::WriteFileBytes(install.File("Makefile"),
                              "all:\n\t@echo one\n\t@echo two >&2\n\t@echo three >&2\n\t@echo four\n\t@false\n");
  const SRun run = RunCommand({install.Exe(), "--", "make", "-s", "-C", install.File("")}, 10000);
  EXPECT_EQ(run.nStatus, 2);
  // make's own error line comes from the same pipe, after the recipe's.
  EXPECT_EQ(run.output.rfind("one\nthree\nfour\nmake: ", 0), 0u) << run.output;
  EXPECT_NE(run.output.find("\nmuffra: make exited with status 2; 1 of 5 lines quieted\n"), std::string::npos)
      << run.output;
}

TEST(FilteredCommand, AWriteErrorOfItsOwnIsToldWithStatusTwoOverTheCommands) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  CFilterInstall install("");
  // A log on the full device: the first write fails.
  const SRun logFull = RunCommand({install.Exe(), "--log", "/dev/full", "--", ToolPath(), "lines", "10", "3"}, 10000);
  EXPECT_EQ(logFull.nStatus, 2);
  EXPECT_EQ(logFull.output, "muffra: write error: /dev/full: " + std::string(std::strerror(ENOSPC)) + "\n");
  // Only standard error is captured: standard output is the full device.
  const SRun run = RunCommand({"sh", "-c", "\"$0\" -- \"$1\" lines 100000 3 2>&1 >/dev/full", install.Exe(),
                               ToolPath()},
                              10000);
  EXPECT_EQ(run.nStatus, 2);
  EXPECT_EQ(run.output.rfind("muffra: write error: ", 0), 0u) << run.output;
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
}

TEST(FilteredCommand, AnInterruptIgnoredByItsStarterStaysIgnoredInTheCommand) {
  // The command gets the dispositions the filter was started with.
  CFilterInstall install("");
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &old);
  platform::CCommand command(100);
  std::string strError;
  ASSERT_EQ(command.Start({"sh", "-c", "kill -INT $$; echo alive"}, strError), 0) << strError;
  std::string output;
  char buffer[256];
  for (std::size_t nGot; (nGot = command.Read(buffer, sizeof buffer, strError)) != 0;) output.append(buffer, nGot);
  EXPECT_EQ(command.Wait(), 0);
  sigaction(SIGINT, &old, nullptr);
  EXPECT_NE(output.find("alive"), std::string::npos) << output;
}
#endif

}  // namespace
