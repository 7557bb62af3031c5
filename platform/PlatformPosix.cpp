// The operating-system layer for Linux and other POSIX systems: raw reads and
// writes on file descriptors 0 and 1, the executable's path from
// /proc/self/exe and whole-file reads. Entry points: the functions declared
// in Platform.h. Each call costs O(size of its data) plus a few system calls.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>

#include "Platform.h"

namespace platform {

bool InitConsole() {
  // A write to a closed pipe ends the process, as for any other filter, even
  // when the parent left SIGPIPE ignored.
  signal(SIGPIPE, SIG_DFL);
  return true;
}

std::string GetExecutablePath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t nGot = readlink("/proc/self/exe", path.data(), path.size());
    if (nGot < 0) return std::string();
    if (static_cast<std::size_t>(nGot) < path.size()) {
      path.resize(static_cast<std::size_t>(nGot));
      return path;
    }
    path.resize(path.size() * 2);  // the result may have been cut: try again
  }
}

namespace {

// Closes a descriptor on every path out of a scope.
class CFileCloser {
 public:
  explicit CFileCloser(int nFile) : m_nFile(nFile) {}
  CFileCloser(const CFileCloser&) = delete;
  CFileCloser& operator=(const CFileCloser&) = delete;
  ~CFileCloser() { close(m_nFile); }

 private:
  int m_nFile;
};

}  // namespace

bool ReadFileBytes(const std::string& path, std::vector<char>& bytes) {
  // O_NONBLOCK: opening a named pipe must not wait for a writer (it is no
  // regular file and is refused below); reads of a regular file ignore it.
  const int nFile = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (nFile < 0) return false;
  CFileCloser closer(nFile);

  struct stat info {};
  if (fstat(nFile, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return false;
  const std::size_t nSize = static_cast<std::size_t>(info.st_size);
  try {
    bytes.assign(nSize, '\0');
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  // One request normally brings the whole file; a read cut short by a
  // signal is continued. A file that shrank meanwhile is unreadable.
  std::size_t nDone = 0;
  while (nDone < nSize) {
    const ssize_t nGot = read(nFile, bytes.data() + nDone, nSize - nDone);
    if (nGot < 0 && errno == EINTR) continue;
    if (nGot <= 0) return false;
    nDone += static_cast<std::size_t>(nGot);
  }
  return true;
}

std::size_t ReadStdin(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t nGot = read(STDIN_FILENO, buffer, size);
    if (nGot >= 0) return static_cast<std::size_t>(nGot);
    if (errno != EINTR) return 0;  // a read error ends the input
  }
}

bool StdinWouldWait() {
  pollfd request{};
  request.fd = STDIN_FILENO;
  request.events = POLLIN;
  int nReady;
  do {
    nReady = poll(&request, 1, 0);
  } while (nReady < 0 && errno == EINTR);
  return nReady == 0;
}

void WriteStdout(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t nPut = write(STDOUT_FILENO, data, size);
    if (nPut < 0) {
      if (errno == EINTR) continue;
      return;  // not reported; the filter goes on reading
    }
    data += nPut;
    size -= static_cast<std::size_t>(nPut);
  }
}

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace platform
