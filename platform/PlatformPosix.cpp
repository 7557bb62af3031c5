// The operating-system layer for Linux and other POSIX systems: raw reads and
// writes on file descriptors 0 and 1 (waiting with poll on descriptors left
// non-blocking), the executable's path from /proc/self/exe (or
// /proc/self/maps for a path longer than a page), whole-file reads, and a
// command run with posix_spawnp whose output this process reads through one
// pipe. Entry points: the functions declared in Platform.h. Each call costs O(size of its data) plus a few system calls.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>
#include <thread>
#include <vector>

#include "Platform.h"

namespace platform {

bool InitConsole() {
  // A write to a closed pipe ends the process, as for any other filter, even
  // when the parent left SIGPIPE ignored.
  signal(SIGPIPE, SIG_DFL);
  // Nor may an inherited signal mask hold the signal back.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipeSignal, nullptr);
  // A write past the file-size limit (ulimit -f) fails with EFBIG and takes
  // the path of every write error (one line naming the file and the
  // reason, temporary files removed), instead of ending the process
  // without a word. (An ignored signal is inherited across exec: code that
  // starts another program must give it back its default there.)
  signal(SIGXFSZ, SIG_IGN);
  return true;
}

namespace {

// The path of the file mapped at the address of this very function, from
// /proc/self/maps, which shows paths of any length (readlink of
// /proc/self/exe refuses paths longer than a page). Empty when not found.
std::string MappedPathOfThisCode() {
  const int nFile = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (nFile < 0) return std::string();
  std::string maps;
  char chunk[65536];
  for (;;) {
    const ssize_t nGot = read(nFile, chunk, sizeof chunk);
    if (nGot < 0 && errno == EINTR) continue;
    if (nGot <= 0) break;
    maps.append(chunk, static_cast<std::size_t>(nGot));
  }
  close(nFile);
  const auto nHere = reinterpret_cast<std::uintptr_t>(&MappedPathOfThisCode);
  // Each line: "START-END PERMS OFFSET DEV INODE   PATH"; a line feed in the
  // path is shown as \012.
  for (std::size_t nLine = 0; nLine < maps.size();) {
    std::size_t nEnd = maps.find('\n', nLine);
    if (nEnd == std::string::npos) nEnd = maps.size();
    const std::string line = maps.substr(nLine, nEnd - nLine);
    nLine = nEnd + 1;
    char* pRest = nullptr;
    const unsigned long long nStart = std::strtoull(line.c_str(), &pRest, 16);
    if (pRest == nullptr || *pRest != '-') continue;
    const unsigned long long nStop = std::strtoull(pRest + 1, nullptr, 16);
    if (nHere < nStart || nHere >= nStop) continue;
    const std::size_t nPath = line.find('/');
    if (nPath == std::string::npos) return std::string();
    std::string path;
    for (std::size_t k = nPath; k < line.size(); ++k) {
      if (line.compare(k, 4, "\\012") == 0) {
        path += '\n';
        k += 3;
      } else {
        path += line[k];
      }
    }
    // A file replaced since it was started is still mapped under its name.
    static constexpr char DELETED[] = " (deleted)";
    const std::size_t nDeleted = sizeof DELETED - 1;
    if (path.size() > nDeleted && path.compare(path.size() - nDeleted, nDeleted, DELETED) == 0) {
      path.resize(path.size() - nDeleted);
    }
    return path;
  }
  return std::string();
}

}  // namespace

std::string GetExecutablePath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t nGot = readlink("/proc/self/exe", path.data(), path.size());
    if (nGot < 0) return errno == ENAMETOOLONG ? MappedPathOfThisCode() : std::string();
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

// Opens `path` for reading. O_NONBLOCK: opening a named pipe must not wait
// for a writer (it is no regular file and is refused by the caller); reads of
// a regular file ignore it. A path too long for one system call is opened
// folder by folder. -1 on failure.
int OpenForReading(const std::string& path) {
  constexpr int OPEN_FLAGS = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  const int nFile = open(path.c_str(), OPEN_FLAGS);
  if (nFile >= 0 || errno != ENAMETOOLONG) return nFile;
#ifdef O_PATH
  constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  int nFolder = path[0] == '/' ? open("/", FOLDER_FLAGS) : AT_FDCWD;
  if (nFolder == -1) return -1;
  std::size_t nAt = 0;
  for (;;) {
    while (nAt < path.size() && path[nAt] == '/') ++nAt;
    const std::size_t nSlash = path.find('/', nAt);
    const std::string name = path.substr(nAt, nSlash == std::string::npos ? std::string::npos : nSlash - nAt);
    const bool bLast = nSlash == std::string::npos;
    const int nNext = name.empty() ? -1 : openat(nFolder, name.c_str(), bLast ? OPEN_FLAGS : FOLDER_FLAGS);
    if (nFolder != AT_FDCWD) close(nFolder);
    if (nNext < 0 || bLast) return nNext;
    nFolder = nNext;
    nAt = nSlash + 1;
  }
}

}  // namespace

namespace {

CFileReadHook g_pFileReadHook = nullptr;

template <class TBytes>
bool ReadFileBytesInto(const std::string& path, TBytes& bytes) {
  const int nFile = OpenForReading(path);
  if (nFile < 0) return false;
  CFileCloser closer(nFile);

  // A list that changes while it is read (an editor saving it) could come
  // out torn: a piece of the old text and a piece of the new. The file is
  // read whole, then its size and time of change are asked again and one
  // more byte is tried; any change reads it again, up to LIST_READ_ATTEMPTS
  // reads, and a file that keeps changing is unreadable (an empty list,
  // which keeps every line). A change that leaves the size and the time as
  // they were (within the file system's clock) cannot be seen.
  for (int nAttempt = 0; nAttempt < LIST_READ_ATTEMPTS; ++nAttempt) {
    struct stat before {};
    if (fstat(nFile, &before) != 0 || !S_ISREG(before.st_mode) || before.st_size < 0) return false;
    if (nAttempt > 0 && lseek(nFile, 0, SEEK_SET) != 0) return false;
    const std::size_t nSize = static_cast<std::size_t>(before.st_size);
    try {
      // Emptied first, so that growing copies nothing; a CRawBytes is not
      // zeroed, the read overwrites it. One byte of room beyond the file
      // lets a caller end the last entry with a NUL without a copy.
      bytes.clear();
      bytes.reserve(nSize + 1);
      bytes.resize(nSize);
    } catch (const std::length_error&) {
      throw std::bad_alloc();
    }
    // One request normally brings the whole file; a read cut short by a
    // signal is continued. A file that shrank meanwhile reads short.
    std::size_t nDone = 0;
    bool bShort = false;
    while (nDone < nSize) {
      const ssize_t nGot = read(nFile, bytes.data() + nDone, nSize - nDone);
      if (nGot < 0 && errno == EINTR) continue;
      if (nGot < 0) return false;
      if (nGot == 0) {
        bShort = true;
        break;
      }
      nDone += static_cast<std::size_t>(nGot);
    }
    char chExtra;
    ssize_t nExtra;
    do {
      nExtra = read(nFile, &chExtra, 1);
    } while (nExtra < 0 && errno == EINTR);
    if (nExtra < 0) return false;
    if (g_pFileReadHook != nullptr) g_pFileReadHook(path, nAttempt);
    struct stat after {};
    if (fstat(nFile, &after) != 0) return false;
    const bool bSame = !bShort && nExtra == 0 && after.st_size == before.st_size &&
                       after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                       after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
    if (bSame) return true;
  }
  return false;
}

}  // namespace

void SetFileReadHook(CFileReadHook pHook) { g_pFileReadHook = pHook; }

bool ReadFileBytes(const std::string& path, std::vector<char>& bytes) { return ReadFileBytesInto(path, bytes); }

bool ReadFileBytes(const std::string& path, CRawBytes& bytes) { return ReadFileBytesInto(path, bytes); }

namespace {

// Waits until descriptor nFile is ready for `nEvents` (or has hung up or
// failed, which the next read or write then reports). Only used after a
// non-blocking descriptor said it would block.
void WaitUntilReady(int nFile, short nEvents) {
  pollfd request{};
  request.fd = nFile;
  request.events = nEvents;
  while (poll(&request, 1, -1) < 0 && errno == EINTR) {
  }
}

bool WouldBlock(int nError) { return nError == EAGAIN || nError == EWOULDBLOCK; }

// Writes every byte to nFile, waiting whenever a non-blocking descriptor is
// full. False, with errno telling why, on any other failure.
bool WriteAll(int nFile, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t nPut = write(nFile, data, size);
    if (nPut < 0) {
      if (errno == EINTR) continue;
      if (WouldBlock(errno)) {
        WaitUntilReady(nFile, POLLOUT);
        continue;
      }
      return false;
    }
    data += nPut;
    size -= static_cast<std::size_t>(nPut);
  }
  return true;
}

}  // namespace

std::string GetEnvironmentValue(const char* pszName) {
  const char* pszValue = std::getenv(pszName);
  return pszValue != nullptr ? std::string(pszValue) : std::string();
}

std::string GetUserConfigDirectory() {
  // The XDG rule: a relative XDG_CONFIG_HOME is ignored.
  const std::string configHome = GetEnvironmentValue("XDG_CONFIG_HOME");
  if (!configHome.empty() && configHome[0] == '/') return configHome;
  std::string home = GetEnvironmentValue("HOME");
  if (home.empty()) {
    // No HOME (a service, a cleaned environment): the password database.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* pFound = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &pFound) == 0 && pFound != nullptr &&
        pFound->pw_dir != nullptr) {
      home = pFound->pw_dir;
    }
  }
  if (home.empty()) return std::string();
  if (home.back() != '/') home += '/';
  return home + ".config";
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

bool WriteNewFile(const std::string& path, const std::string& bytes, const std::string& likePath,
                  std::string& strError) {
  const int nFile = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (nFile < 0) {
    strError = std::strerror(errno);
    return false;
  }
  // Every failure after the file exists removes it again.
  auto fail = [&path, &strError](int nError, int nOpen) {
    if (nOpen >= 0) close(nOpen);
    unlink(path.c_str());
    strError = std::strerror(nError);
    return false;
  };
  struct stat like {};
  if (!likePath.empty() && stat(likePath.c_str(), &like) == 0 && fchmod(nFile, like.st_mode & 07777) != 0) {
    return fail(errno, nFile);
  }
  if (!WriteAll(nFile, bytes.data(), bytes.size())) return fail(errno, nFile);
  if (fsync(nFile) != 0) return fail(errno, nFile);
  // A network file system may report a failed write only here.
  if (close(nFile) != 0) return fail(errno, -1);
  return true;
}

bool RenameOver(const std::string& from, const std::string& to, std::string& strError) {
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  strError = std::strerror(errno);
  return false;
}

bool RemoveFile(const std::string& path, std::string& strError) {
  if (unlink(path.c_str()) == 0) return true;
  strError = std::strerror(errno);
  return false;
}

CFileLock::EResult CFileLock::Lock(const std::string& path, unsigned nWaitMs, std::string& strError) {
  Unlock();
  // Read and write where allowed (a lock on a network file system may need
  // a file open for writing), else read only: a lock file that another user
  // made is still locked.
  int nFile = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (nFile < 0 && errno == EACCES) nFile = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (nFile < 0) {
    strError = std::strerror(errno);
    return LOCK_FAILED;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nWaitMs);
  for (;;) {
    if (flock(nFile, LOCK_EX | LOCK_NB) == 0) {
      m_nHandle = nFile;
      return LOCK_HELD;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      strError = std::strerror(errno);
      close(nFile);
      return LOCK_FAILED;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      close(nFile);
      return LOCK_BUSY;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(LOCK_RETRY_MS));
  }
}

void CFileLock::Unlock() noexcept {
  if (m_nHandle == NO_HANDLE) return;
  // Closing the descriptor lets the lock go.
  close(static_cast<int>(m_nHandle));
  m_nHandle = NO_HANDLE;
}

std::size_t ReadStdin(char* buffer, std::size_t size, std::string& strError) {
  for (;;) {
    const ssize_t nGot = read(STDIN_FILENO, buffer, size);
    if (nGot >= 0) return static_cast<std::size_t>(nGot);
    if (errno == EINTR) continue;
    if (WouldBlock(errno)) {
      // A non-blocking input that is not ready yet has not ended.
      WaitUntilReady(STDIN_FILENO, POLLIN);
      continue;
    }
    strError = std::strerror(errno);
    return 0;
  }
}

namespace {

// True when a read of `nFd` would wait: no byte and no end is ready.
bool ReadWouldWait(int nFd) {
  pollfd request{};
  request.fd = nFd;
  request.events = POLLIN;
  int nReady;
  do {
    nReady = poll(&request, 1, 0);
  } while (nReady < 0 && errno == EINTR);
  return nReady == 0;
}

}  // namespace

bool StdinWouldWait() { return ReadWouldWait(STDIN_FILENO); }

bool WriteStdout(const char* data, std::size_t size, std::string& strError) {
  // With SIGPIPE at its default (InitConsole), a closed pipe ends the process
  // inside write(); EPIPE can only come back if the signal is caught
  // elsewhere, and then it is a write error like any other.
  if (WriteAll(STDOUT_FILENO, data, size)) return true;
  strError = std::strerror(errno);
  return false;
}

void WriteStderr(const std::string& text) { WriteAll(STDERR_FILENO, text.data(), text.size()); }

bool StdinIsStdout() {
  struct stat in {};
  struct stat out {};
  if (fstat(STDIN_FILENO, &in) != 0 || fstat(STDOUT_FILENO, &out) != 0) return false;
  return S_ISREG(in.st_mode) && S_ISREG(out.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

namespace {

// Transparent huge pages are 2 MiB on the systems that have them.
constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

}  // namespace

void InitHeap() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  // Not where the address space or the data segment is held short: a step
  // of the heap would not fit there.
  for (const int nResource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (getrlimit(nResource, &limit) != 0) return;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 4 * HEAP_GROWTH_BYTES) return;
  }
  // Blocks below 32 MiB (the most glibc takes from its heap) come from the
  // heap, and what is freed there stays for the next blocks.
  constexpr int MAX_HEAP_BLOCK = 32 << 20;
  constexpr int DEFAULT_HEAP_PAD = 128 << 10;
  if (mallopt(M_MMAP_THRESHOLD, MAX_HEAP_BLOCK) == 0) return;
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * HEAP_GROWTH_BYTES));
  // One block that makes the heap take one large step now; the room above
  // it up to the new end of the heap is what the lists will be built in.
  // Later steps are of the usual size.
  mallopt(M_TOP_PAD, static_cast<int>(HEAP_GROWTH_BYTES));
  void* const pBlock = std::malloc(1 << 20);
  mallopt(M_TOP_PAD, DEFAULT_HEAP_PAD);
  if (pBlock == nullptr) return;
  const std::uintptr_t nFrom = reinterpret_cast<std::uintptr_t>(pBlock);
  const std::uintptr_t nTo = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const std::uintptr_t nBegin = (nFrom + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
  const std::uintptr_t nEnd = nTo / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
  // (Only when the block lies in the heap just below its end, as it does
  // when the heap took the step.)
  if (nTo != static_cast<std::uintptr_t>(-1) && nTo > nFrom && nEnd > nBegin && nTo - nFrom <= 2 * HEAP_GROWTH_BYTES) {
    madvise(reinterpret_cast<void*>(nBegin), nEnd - nBegin, MADV_HUGEPAGE);
  }
  std::free(pBlock);
#endif
}

namespace {

std::size_t RoundToHugePages(std::size_t nBytes) {
  return (nBytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
}

}  // namespace

void* AllocateLargeBlock(std::size_t nBytes) {
  if (nBytes > static_cast<std::size_t>(-1) / 2) throw std::bad_alloc();
  // Mapped with room to spare, then cut down to a block that starts and ends
  // on a huge page, so that every page of it may be one.
  const std::size_t nSize = RoundToHugePages(nBytes);
  const std::size_t nMapped = nSize + HUGE_PAGE_BYTES;
  void* const pMapped = mmap(nullptr, nMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pMapped == MAP_FAILED) throw std::bad_alloc();
  const std::uintptr_t nRaw = reinterpret_cast<std::uintptr_t>(pMapped);
  const std::uintptr_t nAligned = (nRaw + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
  if (nAligned > nRaw) munmap(pMapped, nAligned - nRaw);
  const std::uintptr_t nTail = nRaw + nMapped - (nAligned + nSize);
  if (nTail > 0) munmap(reinterpret_cast<void*>(nAligned + nSize), nTail);
  void* const pBlock = reinterpret_cast<void*>(nAligned);
#ifdef MADV_HUGEPAGE
  // Only advice: where huge pages are off or short, small pages serve.
  madvise(pBlock, nSize, MADV_HUGEPAGE);
#endif
  return pBlock;
}

void FreeLargeBlock(void* pBlock, std::size_t nBytes) noexcept {
  if (pBlock != nullptr) munmap(pBlock, RoundToHugePages(nBytes));
}

// ---- A command run under the filter -----------------------------------------

struct CCommand::SState {
  int nDrainMs = 0;
  int nPipe = -1;         // this end of the pipe, -1 once closed
  pid_t nChild = -1;      // -1 until started
  bool bEnded = false;    // the command has ended and been collected
  int nWaitStatus = 0;    // as waitpid gave it
  // The dispositions of SIGINT and SIGQUIT before they were ignored.
  struct sigaction oldInterrupt {};
  struct sigaction oldQuit {};
  bool bIgnoring = false;
};

namespace {

// A descriptor at 3 or above, close-on-exec: the pipe's ends must not stand
// where the command's standard streams go (dup2 onto itself would leave the
// close-on-exec flag set).
int AboveStandardStreams(int nFile) {
  if (nFile > STDERR_FILENO) return nFile;
  const int nMoved = fcntl(nFile, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int nError = errno;
  close(nFile);
  errno = nError;
  return nMoved;
}

// Collects the command when it has ended (without waiting unless bWait).
void Collect(CCommand::SState& state, bool bWait) {
  if (state.bEnded || state.nChild < 0) return;
  for (;;) {
    int nStatus = 0;
    const pid_t nGot = waitpid(state.nChild, &nStatus, bWait ? 0 : WNOHANG);
    if (nGot < 0 && errno == EINTR) continue;
    if (nGot == state.nChild) {
      state.bEnded = true;
      state.nWaitStatus = nStatus;
    } else if (nGot < 0) {
      // Collected elsewhere (or never ours): nothing more to wait for.
      state.bEnded = true;
      state.nWaitStatus = 0;
    }
    return;
  }
}

// The interrupt (and quit) of the terminal back to what it was here.
void StopIgnoringInterrupts(CCommand::SState& state) {
  if (!state.bIgnoring) return;
  sigaction(SIGINT, &state.oldInterrupt, nullptr);
  sigaction(SIGQUIT, &state.oldQuit, nullptr);
  state.bIgnoring = false;
}

}  // namespace

CCommand::CCommand(int nDrainMs) : m_pState(std::make_unique<SState>()) { m_pState->nDrainMs = nDrainMs; }

CCommand::~CCommand() {
  ClosePipe();
  Wait();
}

int CCommand::Start(const std::vector<std::string>& arguments, std::string& strError) {
  SState& state = *m_pState;
  if (arguments.empty() || state.nChild >= 0) {
    strError = std::strerror(EINVAL);
    return 126;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    strError = std::strerror(errno);
    return 126;
  }
  ends[0] = AboveStandardStreams(ends[0]);
  ends[1] = AboveStandardStreams(ends[1]);
  if (ends[0] < 0 || ends[1] < 0) {
    strError = std::strerror(errno);
    if (ends[0] >= 0) close(ends[0]);
    if (ends[1] >= 0) close(ends[1]);
    return 126;
  }

  // The terminal's interrupt goes to its whole process group, the command's
  // and this process's: this one lives on to drain the rest of the output
  // and tell the command's status, as a shell waiting for a job does. The
  // command gets the dispositions this process had (an interrupt ignored
  // by whoever started this process stays ignored there too).
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &state.oldInterrupt);
  sigaction(SIGQUIT, &ignore, &state.oldQuit);
  state.bIgnoring = true;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // Both streams into the one pipe: the order of writes is kept.
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
  sigset_t defaults;
  sigemptyset(&defaults);
  // A closed pipe ends the command as it ends any pipe writer.
  sigaddset(&defaults, SIGPIPE);
  // The filter ignores a file-size limit's signal to tell the write error
  // itself; the command gets the signal's default back, as from a shell.
  sigaddset(&defaults, SIGXFSZ);
  if (state.oldInterrupt.sa_handler != SIG_IGN) sigaddset(&defaults, SIGINT);
  if (state.oldQuit.sa_handler != SIG_IGN) sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t nChild = -1;
  const int nError = posix_spawnp(&nChild, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(ends[1]);
  if (nError != 0) {
    close(ends[0]);
    StopIgnoringInterrupts(state);
    strError = std::strerror(nError);
    // Not found, as the shell tells it; found but not runnable otherwise.
    return nError == ENOENT || nError == ENOTDIR ? 127 : 126;
  }
  // Only this end: the command's end stays as it expects, blocking.
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  state.nPipe = ends[0];
  state.nChild = nChild;
  return 0;
}

std::size_t CCommand::Read(char* pBuffer, std::size_t nSize, std::string& strError) {
  SState& state = *m_pState;
  if (state.nPipe < 0) return 0;
  for (;;) {
    // The pipe is non-blocking: bytes ready are read at once, and only an
    // empty pipe is waited on.
    const ssize_t nGot = read(state.nPipe, pBuffer, nSize);
    if (nGot >= 0) return static_cast<std::size_t>(nGot);
    if (errno == EINTR) continue;
    if (!WouldBlock(errno)) {
      strError = std::strerror(errno);
      return 0;
    }
    // While the command runs, the wait is cut every drain time to see
    // whether it has ended; once it has, an empty wait that long ends the
    // output.
    for (;;) {
      pollfd request{};
      request.fd = state.nPipe;
      request.events = POLLIN;
      const bool bEndedBefore = state.bEnded;
      const int nReady = poll(&request, 1, state.nDrainMs);
      if (nReady > 0) break;
      if (nReady < 0) {
        if (errno == EINTR) continue;
        strError = std::strerror(errno);
        return 0;
      }
      if (bEndedBefore) return 0;
      Collect(state, false);
    }
  }
}

bool CCommand::WouldWait() {
  if (m_pState->nPipe < 0) return false;
  return ReadWouldWait(m_pState->nPipe);
}

void CCommand::ClosePipe() {
  if (m_pState->nPipe >= 0) close(m_pState->nPipe);
  m_pState->nPipe = -1;
}

int CCommand::Wait(int* pnSignal) {
  SState& state = *m_pState;
  if (pnSignal != nullptr) *pnSignal = 0;
  if (state.nChild < 0) return 0;
  Collect(state, true);
  StopIgnoringInterrupts(state);
  const int nStatus = state.nWaitStatus;
  if (WIFSIGNALED(nStatus)) {
    if (pnSignal != nullptr) *pnSignal = WTERMSIG(nStatus);
    return 128 + WTERMSIG(nStatus);
  }
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 0;
}

std::string SignalName(int nSignal) {
  const char* pszName = strsignal(nSignal);
  return pszName != nullptr ? std::string(pszName) : std::string();
}

COutputFile::~COutputFile() {
  if (m_nHandle >= 0) close(static_cast<int>(m_nHandle));
}

bool COutputFile::Create(const std::string& path, std::string& strError) {
  const int nFile = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (nFile < 0) {
    strError = std::strerror(errno);
    return false;
  }
  if (m_nHandle >= 0) close(static_cast<int>(m_nHandle));
  m_nHandle = nFile;
  return true;
}

bool COutputFile::Write(const char* pData, std::size_t nSize, std::string& strError) {
  if (m_nHandle >= 0 && WriteAll(static_cast<int>(m_nHandle), pData, nSize)) return true;
  strError = std::strerror(m_nHandle >= 0 ? errno : EBADF);
  return false;
}

}  // namespace platform
