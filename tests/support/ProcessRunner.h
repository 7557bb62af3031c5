// Runs a program as a child process with given standard-input bytes and
// collects its standard output, standard error and exit status. Entry point:
// RunProcess. Input is fed and both outputs are drained at the same time, so
// inputs and outputs of any size pass without a deadlock; O(data).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

struct CProcessResult {
  bool bStarted = false;   // false: the platform cannot run processes here
  std::string strStdout;   // every byte written to standard output
  std::string strStderr;   // every byte written to standard error
  int nExitStatus = -1;    // exit status when the process ended normally
  int nSignal = 0;         // the signal that ended it, 0 when none did
  std::size_t nFed = 0;    // standard-input bytes the process took
};

// How RunProcessFed feeds a process: `first` goes to its standard input
// while its outputs are read; once nCloseStdoutAfter bytes of standard
// output have arrived (0: at once), standard output is closed unread and
// `then` is fed as well. Feeding stops when the process stops reading.
struct CFeedPlan {
  std::string first;
  std::size_t nCloseStdoutAfter = static_cast<std::size_t>(-1);
  std::string then;
};

// Runs argv[0] (looked up on PATH when it holds no folder) with the
// arguments argv[1..] in the folder `workDir`, fed as `plan` says.
CProcessResult RunProcessFed(const std::vector<std::string>& argv, const std::string& workDir,
                             const CFeedPlan& plan);

// Runs argv[0] (looked up on PATH when it holds no folder) with the
// arguments argv[1..] in the folder `workDir`, writes `stdinBytes` to its
// standard input and closes it. With `bCloseStdoutEarly`, standard output is
// closed unread at once (for the closed-pipe behaviour).
CProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& stdinBytes,
                          const std::string& workDir, bool bCloseStdoutEarly = false);

// A child process driven step by step: input written piece by piece while
// the process runs, output awaited as it comes. For checking what a filter
// shows before its input ends.
class CChildProcess {
 public:
  CChildProcess() = default;
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;
  ~CChildProcess();  // closes everything and collects the process

  // Starts argv as RunProcess does. False when it cannot be started here.
  bool Start(const std::vector<std::string>& argv, const std::string& workDir);
  // Writes all bytes to the child's standard input (small amounts).
  void Write(const std::string& bytes);
  // Reads standard output until it holds `nBytes` bytes in all, the output
  // ends, or `nPatienceMs` pass without the output growing (a guard against
  // hanging, not a measurement). Returns all output read so far.
  const std::string& AwaitOutput(std::size_t nBytes, int nPatienceMs);
  // Closes standard input, drains both outputs and waits for the end.
  CProcessResult Finish();

 private:
  int m_nPid = -1;
  int m_nIn = -1, m_nOut = -1, m_nErr = -1;
  CProcessResult m_result;
};

// Splits a command prefix such as "wine" or "env X=1 wine" at blanks.
std::vector<std::string> SplitCommandPrefix(const std::string& prefix);

}  // namespace testsupport
