// End to end at the edges of the standard streams (POSIX): the built filter,
// copied beside its lists, run with streams left non-blocking, with output
// that fails part way, with input that fails part way (a pseudo-terminal
// whose other side closed), under an address-space limit too small for a
// line, with one file as input and output, and from a folder deeper than
// one system call can name; and muffra-check with output that fails. Each case checks that nothing kept
// is lost, or that the loss is told: one line on standard error and status 2.
// Streams and limits are set up by the execwith helper (tests/tools/), which
// applies them and then executes the filter in its own place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#endif

#include "support/ProcessRunner.h"
#include "support/Sanitizers.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CProcessResult;

#ifndef _WIN32

// The filter copied into a fresh folder beside its lists, and a separate
// folder to run it in.
class CFilterCopy {
 public:
  CFilterCopy() {
    m_exe = m_folder.File("muffra");
    fs::copy_file(MUFFRA_EXE_PATH, m_exe);
    testsupport::WriteFileBytes(m_folder.Path() / "MuffraLines.txt", "noise");
    testsupport::WriteFileBytes(m_folder.Path() / "MuffraLinesRE.txt", "^drop");
  }
  const std::string& Exe() const { return m_exe; }
  std::string WorkDir() const { return m_work.Path().string(); }
  std::string WorkFile(const std::string& name) const { return m_work.File(name); }

  // The filter started through execwith with `options`.
  std::vector<std::string> Argv(const std::vector<std::string>& options) const {
    std::vector<std::string> argv{std::string(MUFFRA_TOOLS_DIR) + "/execwith"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(m_exe);
    return argv;
  }
  // A shell command line run in the work folder with MUFFRA set to the
  // filter and EXECWITH to the helper.
  std::vector<std::string> Shell(const std::string& script) const {
    return {"/bin/sh", "-c", "MUFFRA='" + m_exe + "' EXECWITH='" + MUFFRA_TOOLS_DIR + "/execwith'; " + script};
  }

 private:
  testsupport::CTempDir m_folder;
  testsupport::CTempDir m_work;
  std::string m_exe;
};

// Input of many lines, with lines the lists drop among them, and the output
// the filter keeps of it.
struct CBulk {
  std::string input;
  std::string kept;
  explicit CBulk(int nLines) {
    for (int i = 0; i < nLines; ++i) {
      const std::string line = "line " + std::to_string(i) + " of the build   \r\n";
      input += line;
      kept += "line " + std::to_string(i) + " of the build\n";
      if (i % 3 == 0) input += "noise\ndrop this one\n";
    }
  }
};

void ExpectSuccess(const CProcessResult& result) {
  EXPECT_EQ(result.strStderr, "");
  EXPECT_EQ(result.nSignal, 0);
  EXPECT_EQ(result.nExitStatus, 0);
}

// ---- non-blocking streams ----------------------------------------------------------

TEST(StreamEdges, NonBlockingInputIsWaitedForUntilItsEnd) {
  // Input that pauses: a non-blocking read finds nothing ready, which is
  // not the end. The patience only guards against hanging.
  const CFilterCopy filter;
  testsupport::CChildProcess child;
  ASSERT_TRUE(child.Start(filter.Argv({"--nonblock-stdin"}), filter.WorkDir()));
  child.Write("one\nnoise\n");
  EXPECT_EQ(child.AwaitOutput(4, 60000), "one\n");
  child.Write("drop\ntwo\n");
  EXPECT_EQ(child.AwaitOutput(8, 60000), "one\ntwo\n");
  child.Write("three");
  const CProcessResult result = child.Finish();
  EXPECT_EQ(result.strStdout, "one\ntwo\nthree\n");
  ExpectSuccess(result);

  // A large input, fed as fast as the pipe takes it.
  const CBulk bulk(200000);
  const CProcessResult large =
      testsupport::RunProcess(filter.Argv({"--nonblock-stdin"}), bulk.input, filter.WorkDir());
  EXPECT_TRUE(large.strStdout == bulk.kept) << large.strStdout.size() << " of " << bulk.kept.size() << " bytes";
  ExpectSuccess(large);
}

TEST(StreamEdges, NonBlockingOutputWaitsForASlowReader) {
  // The reader starts late, so the pipe fills and writes would block.
  const CFilterCopy filter;
  const CBulk bulk(200000);
  const CProcessResult result = testsupport::RunProcess(
      filter.Shell("{ \"$EXECWITH\" --nonblock-stdout \"$MUFFRA\"; echo $? > status; } | { sleep 1; cat; }"),
      bulk.input, filter.WorkDir());
  ASSERT_TRUE(result.bStarted);
  EXPECT_TRUE(result.strStdout == bulk.kept) << result.strStdout.size() << " of " << bulk.kept.size() << " bytes";
  EXPECT_EQ(result.strStderr, "");
  EXPECT_EQ(testsupport::ReadFileBytes(filter.WorkFile("status")), "0\n");

  // Both streams non-blocking at once.
  const CProcessResult both =
      testsupport::RunProcess(filter.Argv({"--nonblock-stdin", "--nonblock-stdout"}), bulk.input, filter.WorkDir());
  EXPECT_TRUE(both.strStdout == bulk.kept) << both.strStdout.size() << " of " << bulk.kept.size() << " bytes";
  ExpectSuccess(both);
}

// ---- write errors ----------------------------------------------------------------

TEST(StreamEdges, AWriteErrorIsToldAndEndsTheRunWithStatusTwo) {
  // Output into a file that may grow to a limit (as under a quota): what was
  // written before the failure stays, whole blocks of the output in order,
  // and the failure is told, once.
  const CFilterCopy filter;
  const CBulk bulk(100000);
  const std::string longLine(300000, 'L');  // leaves in one write of its own
  struct {
    const char* pszName;
    std::string input, kept;
    const char* pszLimit;
  } cases[] = {
      {"blocks", bulk.input, bulk.kept, "200000"},
      {"a line longer than a block", "first\n" + longLine + "\nlast\n", "first\n" + longLine + "\nlast\n", "100000"},
      {"nothing fits", bulk.input, bulk.kept, "0"},
  };
  // With SIGXFSZ ignored by the parent, and at its default as `ulimit -f`
  // leaves it (the filter ignores it itself).
  for (const char* pszSignal : {"--file-size-limit", "--file-size-signal"})
  for (const auto& testCase : cases) {
    SCOPED_TRACE(std::string(testCase.pszName) + ", " + pszSignal);
    const CProcessResult result = testsupport::RunProcess(
        filter.Shell(std::string("exec \"$EXECWITH\" ") + pszSignal + " " + testCase.pszLimit +
                     " \"$MUFFRA\" > out"),
        testCase.input, filter.WorkDir());
    ASSERT_TRUE(result.bStarted);
    EXPECT_EQ(result.strStderr, "muffra: write error: File too large\n");
    EXPECT_EQ(result.nSignal, 0);
    EXPECT_EQ(result.nExitStatus, 2);
    const std::string written = testsupport::ReadFileBytes(filter.WorkFile("out"));
    EXPECT_LE(written.size(), std::stoul(testCase.pszLimit));
    EXPECT_EQ(testCase.kept.compare(0, written.size(), written), 0) << "the output is a prefix of the kept lines";
  }
}

TEST(StreamEdges, TheCheckerTellsAWriteErrorWithStatusTwo) {
  // muffra-check's report, explanations and help, into a device that
  // refuses every write.
  const CFilterCopy filter;
  const std::string checker = (fs::path(MUFFRA_EXE_PATH).parent_path() / "muffra-check").string();
  const std::string lists = fs::path(filter.Exe()).parent_path().string();
  const std::string cases[] = {"--lists '" + lists + "'", "--explain --lists '" + lists + "'", "--help"};
  for (const std::string& arguments : cases) {
    SCOPED_TRACE(arguments);
    const CProcessResult result = testsupport::RunProcess(
        {"/bin/sh", "-c", "exec \"$0\" " + arguments + " > /dev/full", checker}, "keep\nnoise\n", filter.WorkDir());
    ASSERT_TRUE(result.bStarted);
    EXPECT_EQ(result.strStderr, "muffra-check: write error: No space left on device\n");
    EXPECT_EQ(result.nExitStatus, 2);
  }
}

TEST(StreamEdges, AFileSizeLimitIsAWriteErrorOfTheChecker) {
  // Under `ulimit -f` (SIGXFSZ at its default), each of muffra-check's
  // writes fails with EFBIG instead of ending the process: its answers into
  // a file (status 2), the new lists of --init --force and of --suggest
  // --append (status 1: one line naming the file and the reason, the lists
  // as they were, no temporary file left).
  const testsupport::CTempDir root;
  const fs::path bin = root.Path() / "bin";
  const fs::path preset = root.Path() / "share" / "muffra" / "presets" / "tool";
  fs::create_directories(bin);
  fs::create_directories(preset);
  fs::copy_file(fs::path(MUFFRA_EXE_PATH).parent_path() / "muffra-check", bin / "muffra-check");
  std::string presetPatterns;
  for (int n = 0; n < 200; ++n) presetPatterns += "^preset pattern number " + std::to_string(n) + "\n";
  testsupport::WriteFileBytes(preset / "MuffraLinesRE.txt", presetPatterns);
  const fs::path lists = root.Path() / "lists";
  fs::create_directories(lists);
  std::string oldPatterns;
  for (int n = 0; n < 100; ++n) oldPatterns += "^old pattern number " + std::to_string(n) + "\n";
  std::string log;
  for (int n = 1; n <= 100; ++n) log += "fetching module alpha part " + std::to_string(n) + "\n";
  const std::string listsArg = " --lists '" + lists.string() + "'";
  const struct {
    const char* pszName;
    std::string arguments;
    int nStatus;
    std::string said;  // the start of the one line on standard error
  } cases[] = {
      {"--explain into a file", " --explain" + listsArg + " > out", 2, "muffra-check: write error: File too large\n"},
      {"--init --force", " --init tool --force" + listsArg, 1,
       "muffra-check: --init: cannot write the new MuffraLinesRE.txt beside " + (lists / "MuffraLinesRE.txt").string() +
           " (File too large); nothing was replaced"},
      {"--suggest --append", " --suggest --append" + listsArg, 1,
       "muffra-check: --append: cannot write the new MuffraLinesRE.txt beside " +
           (lists / "MuffraLinesRE.txt").string() + " (File too large); nothing was replaced"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    testsupport::WriteFileBytes(lists / "MuffraLinesRE.txt", oldPatterns);
    const CProcessResult result = testsupport::RunProcess(
        {"/bin/sh", "-c",
         "exec '" + std::string(MUFFRA_TOOLS_DIR) + "/execwith' --file-size-signal 1000 '" +
             (bin / "muffra-check").string() + "'" + c.arguments},
        log, root.Path().string());
    ASSERT_TRUE(result.bStarted);
    EXPECT_EQ(result.nSignal, 0);
    EXPECT_EQ(result.nExitStatus, c.nStatus);
    // The failure is the last line (--suggest tells its counts before it),
    // and the only one.
    const std::size_t nLast = result.strStderr.rfind('\n', result.strStderr.size() - 2);
    const std::string last = result.strStderr.substr(nLast == std::string::npos ? 0 : nLast + 1);
    EXPECT_EQ(last.compare(0, c.said.size(), c.said), 0) << result.strStderr;
    EXPECT_EQ(result.strStderr.find("File too large"), result.strStderr.rfind("File too large")) << result.strStderr;
    EXPECT_EQ(testsupport::ReadFileBytes(lists / "MuffraLinesRE.txt"), oldPatterns);
    for (const fs::directory_entry& entry : fs::directory_iterator(lists)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find(".new-"), std::string::npos) << name;
      EXPECT_EQ(name.find(".bak"), std::string::npos) << name;
    }
  }
}

// ---- read errors ------------------------------------------------------------------

TEST(StreamEdges, AReadErrorInTheMiddleOfTheInputIsTold) {
  // Standard input on the master side of a pseudo-terminal: once its other
  // side is closed, a read fails (EIO on Linux). What came before is
  // filtered and written, the unfinished line too, and the failure is told.
  const CFilterCopy filter;
  const int nMaster = posix_openpt(O_RDWR | O_NOCTTY);  // inherited by the child
  if (nMaster < 0 || grantpt(nMaster) != 0 || unlockpt(nMaster) != 0 || ptsname(nMaster) == nullptr) {
    GTEST_SKIP() << "no pseudo-terminals here";
  }
  const int nSlave = open(ptsname(nMaster), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(nSlave, 0);
  termios mode{};
  ASSERT_EQ(tcgetattr(nSlave, &mode), 0);
  cfmakeraw(&mode);  // bytes pass as they are
  ASSERT_EQ(tcsetattr(nSlave, TCSANOW, &mode), 0);

  testsupport::CChildProcess child;
  const bool bStarted =
      child.Start(filter.Shell("exec \"$MUFFRA\" <&" + std::to_string(nMaster)), filter.WorkDir());
  close(nMaster);
  ASSERT_TRUE(bStarted);
  const std::string sent = "one\nnoise\ntwo\npartial";
  ASSERT_EQ(write(nSlave, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  EXPECT_EQ(child.AwaitOutput(8, 60000), "one\ntwo\n");
  close(nSlave);
  const CProcessResult result = child.Finish();
  EXPECT_EQ(result.strStdout, "one\ntwo\npartial\n");
  // Its input is a terminal, so the note on reading one comes first.
  EXPECT_EQ(result.strStderr,
            "muffra: reading lines from the terminal; Ctrl-D ends the input (muffra --help tells more)\n"
            "muffra: read error: Input/output error\n");
  EXPECT_EQ(result.nSignal, 0);
  EXPECT_EQ(result.nExitStatus, 2);
}

// ---- memory --------------------------------------------------------------------------

TEST(StreamEdges, ALineTooLongForTheMemoryIsKeptAndTheRunGoesOn) {
#ifdef MUFFRA_UNDER_ASAN
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
  // The line is longer than the whole address space allowed, so it cannot
  // be held: it is written through, its end trimmed as for any kept line,
  // and the lines after it are filtered as usual. Its text would be dropped
  // by the pattern list, but a line that cannot be decided is kept.
  const CFilterCopy filter;
  const std::string huge = "drop " + std::string(24u << 20, 'x') + std::string(1, '\0') + "tail";
  const std::string input = "keep 1\nnoise\n" + huge + "  \r \r\nnoise\ndrop\nkeep 2\n" + huge + "   ";
  const std::string expected = "keep 1\n" + huge + "\nkeep 2\n" + huge + "\n";
  const CProcessResult result =
      testsupport::RunProcess(filter.Argv({"--address-limit", std::to_string(16u << 20)}), input, filter.WorkDir());
  EXPECT_TRUE(result.strStdout == expected)
      << result.strStdout.size() << " bytes out, " << expected.size() << " expected";
  ExpectSuccess(result);
#endif
}

// ---- input and output on one file -------------------------------------------------

TEST(StreamEdges, InputFileThatIsTheOutputFileIsRefusedBeforeReading) {
  const CFilterCopy filter;
  const std::string content = "keep\nnoise\n";
  struct {
    const char* pszRedirect;
    bool bSameFile;
  } cases[] = {
      {"< f >> f", true},
      {"< f 1<> f", true},
      {"< f >> g", false},
      {"< f >> link", true},  // a second name of the same file
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.pszRedirect);
    testsupport::WriteFileBytes(filter.WorkFile("f"), content);
    testsupport::WriteFileBytes(filter.WorkFile("g"), "");
    fs::remove(filter.WorkFile("link"));
    fs::create_hard_link(filter.WorkFile("f"), filter.WorkFile("link"));
    const CProcessResult result = testsupport::RunProcess(
        filter.Shell(std::string("exec \"$MUFFRA\" ") + testCase.pszRedirect), "", filter.WorkDir());
    ASSERT_TRUE(result.bStarted);
    if (testCase.bSameFile) {
      EXPECT_EQ(result.strStderr, "muffra: input file is output file\n");
      EXPECT_EQ(result.nExitStatus, 2);
      EXPECT_EQ(testsupport::ReadFileBytes(filter.WorkFile("f")), content) << "nothing was written";
    } else {
      ExpectSuccess(result);
      EXPECT_EQ(testsupport::ReadFileBytes(filter.WorkFile("g")), "keep\n");
    }
  }
}

// ---- where the lists are found -----------------------------------------------------

TEST(StreamEdges, ListsAreFoundBesideAnExecutableWithAPathOfAnyLength) {
  // A folder path far longer than the system's limit for one path: the
  // executable's path and the lists' paths are taken whole.
  const CFilterCopy filter;
  const std::string name(200, 'd');  // 45 of them: about 9,000 bytes
  // cd -P: the shell then asks for no path it cannot name.
  std::string script = "cd \"$0\" || exit 9; for i in $(seq 45); do mkdir " + name + " && cd -P " + name +
                       " || exit 9; done; cp \"$MUFFRA\" ./muffra && printf 'noise' > MuffraLines.txt && "
                       "exec ./muffra";
  std::vector<std::string> argv = filter.Shell(script);
  argv.push_back(filter.WorkDir());
  const CProcessResult result = testsupport::RunProcess(argv, "keep\nnoise\n", filter.WorkDir());
  ASSERT_TRUE(result.bStarted);
  EXPECT_EQ(result.strStdout, "keep\n");
#ifdef MUFFRA_UNDER_ASAN
  // The sanitizer's runtime warns on standard error that it cannot read the
  // executable's name (readlink refuses the path); the filter itself does.
  EXPECT_EQ(result.nSignal, 0);
  EXPECT_EQ(result.nExitStatus, 0);
#else
  ExpectSuccess(result);
#endif
  // The folders are removed from the inside out: their full paths are too
  // long to name at once.
  testsupport::RunProcess({"/bin/sh", "-c", "cd \"$0\" && rm -rf " + name, filter.WorkDir()}, "", filter.WorkDir());
}

#endif  // _WIN32

}  // namespace
