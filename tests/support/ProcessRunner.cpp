// Child processes for end-to-end tests: fork and exec with three pipes, one
// poll loop that feeds standard input and drains both outputs. Entry point:
// RunProcess. O(data) plus a few system calls per 64 KiB. POSIX only; on
// other platforms RunProcess reports that it could not start anything. The
// child's environment hides the lists of the user running the tests.
#include "ProcessRunner.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace testsupport {

CProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& stdinBytes,
                          const std::string& workDir, bool bCloseStdoutEarly) {
  CFeedPlan plan;
  plan.first = stdinBytes;
  if (bCloseStdoutEarly) plan.nCloseStdoutAfter = 0;
  return RunProcessFed(argv, workDir, plan);
}

std::vector<std::string> SplitCommandPrefix(const std::string& prefix) {
  std::vector<std::string> words;
  std::string word;
  for (const char ch : prefix) {
    if (ch == ' ' || ch == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += ch;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

#ifdef _WIN32

CProcessResult RunProcessFed(const std::vector<std::string>&, const std::string&, const CFeedPlan&) {
  return CProcessResult{};
}

CChildProcess::~CChildProcess() {}
bool CChildProcess::Start(const std::vector<std::string>&, const std::string&) { return false; }
void CChildProcess::Write(const std::string&) {}
const std::string& CChildProcess::AwaitOutput(std::size_t, int) { return m_result.strStdout; }
CProcessResult CChildProcess::Finish() { return m_result; }

#else

namespace {

void CloseIfOpen(int& nFile) {
  if (nFile >= 0) close(nFile);
  nFile = -1;
}

// Starts argv in `workDir` with its three standard streams on pipes; hands
// back the child's pid and our ends of the pipes. SIGPIPE is ignored here so
// that a child that stops reading cannot end the test process.
bool SpawnWithPipes(const std::vector<std::string>& argv, const std::string& workDir, pid_t& nChild,
                    int& nIn, int& nOut, int& nErr) {
  if (argv.empty()) return false;
  signal(SIGPIPE, SIG_IGN);
  int inPipe[2], outPipe[2], errPipe[2];
  // Close-on-exec: a child started later must not hold this child's pipes
  // open (its input would never end while the other runs).
  if (pipe2(inPipe, O_CLOEXEC) != 0) return false;
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    close(inPipe[0]), close(inPipe[1]);
    return false;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(inPipe[0]), close(inPipe[1]), close(outPipe[0]), close(outPipe[1]);
    return false;
  }

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  nChild = fork();
  if (nChild < 0) {
    for (int nFile : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(nFile);
    return false;
  }
  if (nChild == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(inPipe[0], STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    for (int nFile : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(nFile);
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
    // The programs under test never read the lists of whoever runs the
    // tests: no MUFFRA_LISTS, and a user's folder that does not exist. A test
    // that wants them names them in its command (env NAME=VALUE PROGRAM).
    unsetenv("MUFFRA_LISTS");
    setenv("XDG_CONFIG_HOME", "/nonexistent/muffra-tests/config", 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  nIn = inPipe[1];
  nOut = outPipe[0];
  nErr = errPipe[0];
  return true;
}

// Waits for the child and records how it ended.
void CollectExit(pid_t nChild, CProcessResult& result) {
  int nStatus = 0;
  while (waitpid(nChild, &nStatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(nStatus)) result.nExitStatus = WEXITSTATUS(nStatus);
  if (WIFSIGNALED(nStatus)) result.nSignal = WTERMSIG(nStatus);
}

}  // namespace

CProcessResult RunProcessFed(const std::vector<std::string>& argv, const std::string& workDir,
                             const CFeedPlan& plan) {
  CProcessResult result;
  pid_t nChild = -1;
  int nIn = -1, nOut = -1, nErr = -1;
  if (!SpawnWithPipes(argv, workDir, nChild, nIn, nOut, nErr)) return result;
  result.bStarted = true;
  if (plan.nCloseStdoutAfter == 0) CloseIfOpen(nOut);
  fcntl(nIn, F_SETFL, fcntl(nIn, F_GETFL) | O_NONBLOCK);

  const std::string input = plan.first + plan.then;
  char chunk[65536];
  while (nIn >= 0 || nOut >= 0 || nErr >= 0) {
    if (result.nFed == input.size()) CloseIfOpen(nIn);  // everything fed: end the input
    // `then` waits until standard output is closed.
    const std::size_t nAllowed = nOut >= 0 ? plan.first.size() : input.size();
    pollfd watch[3];
    int nWatched = 0;
    if (nIn >= 0 && result.nFed < nAllowed) watch[nWatched++] = pollfd{nIn, POLLOUT, 0};
    if (nOut >= 0) watch[nWatched++] = pollfd{nOut, POLLIN, 0};
    if (nErr >= 0) watch[nWatched++] = pollfd{nErr, POLLIN, 0};
    if (nWatched == 0) break;
    if (poll(watch, static_cast<nfds_t>(nWatched), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < nWatched; ++i) {
      if (watch[i].revents == 0) continue;
      const int nFile = watch[i].fd;
      if (nFile == nIn) {
        const ssize_t nPut = write(nIn, input.data() + result.nFed, nAllowed - result.nFed);
        if (nPut > 0) result.nFed += static_cast<std::size_t>(nPut);
        if (nPut < 0 && errno != EAGAIN && errno != EINTR) CloseIfOpen(nIn);  // the process is gone
      } else {
        const ssize_t nGot = read(nFile, chunk, sizeof chunk);
        if (nGot > 0) {
          (nFile == nOut ? result.strStdout : result.strStderr).append(chunk, static_cast<std::size_t>(nGot));
        } else if (nGot == 0 || (errno != EAGAIN && errno != EINTR)) {
          CloseIfOpen(nFile == nOut ? nOut : nErr);
        }
        if (nOut >= 0 && result.strStdout.size() >= plan.nCloseStdoutAfter) CloseIfOpen(nOut);
      }
    }
  }
  CloseIfOpen(nIn);
  CloseIfOpen(nOut);
  CloseIfOpen(nErr);

  CollectExit(nChild, result);
  return result;
}

CChildProcess::~CChildProcess() {
  if (m_nPid > 0) Finish();
}

bool CChildProcess::Start(const std::vector<std::string>& argv, const std::string& workDir) {
  if (m_nPid > 0) return false;
  pid_t nChild = -1;
  if (!SpawnWithPipes(argv, workDir, nChild, m_nIn, m_nOut, m_nErr)) return false;
  m_nPid = nChild;
  m_result.bStarted = true;
  return true;
}

void CChildProcess::Write(const std::string& bytes) {
  std::size_t nDone = 0;
  while (m_nIn >= 0 && nDone < bytes.size()) {
    const ssize_t nPut = write(m_nIn, bytes.data() + nDone, bytes.size() - nDone);
    if (nPut < 0 && errno == EINTR) continue;
    if (nPut <= 0) return;
    nDone += static_cast<std::size_t>(nPut);
  }
}

const std::string& CChildProcess::AwaitOutput(std::size_t nBytes, int nPatienceMs) {
  char chunk[65536];
  while (m_nOut >= 0 && m_result.strStdout.size() < nBytes) {
    pollfd watch{m_nOut, POLLIN, 0};
    const int nReady = poll(&watch, 1, nPatienceMs);
    if (nReady < 0 && errno == EINTR) continue;
    if (nReady <= 0) break;
    const ssize_t nGot = read(m_nOut, chunk, sizeof chunk);
    if (nGot < 0 && errno == EINTR) continue;
    if (nGot <= 0) {
      CloseIfOpen(m_nOut);
      break;
    }
    m_result.strStdout.append(chunk, static_cast<std::size_t>(nGot));
  }
  return m_result.strStdout;
}

CProcessResult CChildProcess::Finish() {
  if (m_nPid <= 0) return m_result;
  CloseIfOpen(m_nIn);
  char chunk[65536];
  while (m_nOut >= 0 || m_nErr >= 0) {
    pollfd watch[2];
    int nWatched = 0;
    if (m_nOut >= 0) watch[nWatched++] = pollfd{m_nOut, POLLIN, 0};
    if (m_nErr >= 0) watch[nWatched++] = pollfd{m_nErr, POLLIN, 0};
    if (poll(watch, static_cast<nfds_t>(nWatched), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < nWatched; ++i) {
      if (watch[i].revents == 0) continue;
      const bool bOut = watch[i].fd == m_nOut;
      const ssize_t nGot = read(watch[i].fd, chunk, sizeof chunk);
      if (nGot > 0) {
        (bOut ? m_result.strStdout : m_result.strStderr).append(chunk, static_cast<std::size_t>(nGot));
      } else if (nGot == 0 || errno != EINTR) {
        CloseIfOpen(bOut ? m_nOut : m_nErr);
      }
    }
  }
  CloseIfOpen(m_nOut);
  CloseIfOpen(m_nErr);
  CollectExit(m_nPid, m_result);
  m_nPid = -1;
  return m_result;
}

#endif

}  // namespace testsupport
