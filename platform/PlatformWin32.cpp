// Windows implementation of the OS layer declared in Platform.h, on the plain
// Win32 API (kernel32 only). The standard streams are used through their raw
// handles with ReadFile/WriteFile: the portable stream layer above does the
// text-mode work (CR LF for each line feed written, Ctrl-Z ends the input), so
// the C runtime's own stdio is never involved and never writes anything.
// Entry points: the functions of namespace platform. Every call costs one or a
// few system calls plus O(size of its data).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <new>

#include "Platform.h"

namespace platform {

namespace {

// Buffer that receives the path of the executable. A path that does not fit
// is treated like one the system cannot give.
constexpr DWORD EXE_PATH_BUFFER_SIZE = 8192;

// Largest single WriteFile to a console; older consoles refuse big writes.
constexpr DWORD CONSOLE_WRITE_CHUNK = 16384;
// Largest single ReadFile/WriteFile otherwise (the count is a DWORD).
constexpr DWORD FILE_IO_CHUNK = 1u << 30;

// Set once standard output was found closed: the process is ending and any
// later write (from a flush on the way out) is dropped.
bool g_bStdoutClosed = false;

bool IsUsableHandle(HANDLE hFile) {
  return hFile != nullptr && hFile != INVALID_HANDLE_VALUE;
}

// Closes the handle when the read of a list file leaves, on every path.
class CHandleCloser {
 public:
  explicit CHandleCloser(HANDLE hFile) : m_hFile(hFile) {}
  ~CHandleCloser() { CloseHandle(m_hFile); }
  CHandleCloser(const CHandleCloser&) = delete;
  CHandleCloser& operator=(const CHandleCloser&) = delete;

 private:
  HANDLE m_hFile;
};

}  // namespace

bool InitConsole() {
  // No message box for a list file that cannot be opened or a drive that is
  // not ready; the flags the process inherited stay set.
  const UINT nMode = GetErrorMode();
  SetErrorMode(nMode | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  return true;
}

std::string GetExecutablePath() {
  std::string strPath(EXE_PATH_BUFFER_SIZE, '\0');
  const DWORD nLength = GetModuleFileNameA(nullptr, strPath.data(), EXE_PATH_BUFFER_SIZE);
  // 0 is a failure; a result of the whole buffer size means the path was cut
  // to fit: either way there is no usable path.
  if (nLength == 0 || nLength >= EXE_PATH_BUFFER_SIZE) {
    return std::string();
  }
  strPath.resize(nLength);
  return strPath;
}

bool ReadFileBytes(const std::string& path, std::vector<char>& bytes) {
  // The ANSI call opens full paths below MAX_PATH bytes only. The limit is
  // checked here too, so that a system with long paths enabled behaves alike.
  if (path.size() >= MAX_PATH || path.find('\0') != std::string::npos) {
    return false;
  }
  const HANDLE hFile = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!IsUsableHandle(hFile)) {
    return false;  // missing, a folder, denied or locked by another process
  }
  CHandleCloser closer(hFile);

  LARGE_INTEGER size;
  if (!GetFileSizeEx(hFile, &size) || size.QuadPart < 0) {
    return false;
  }
  // One read request moves at most a DWORD's worth of bytes; list files that
  // large are beyond the design and count as unreadable.
  if (static_cast<std::uint64_t>(size.QuadPart) > 0xFFFFFFFFull) {
    return false;
  }
  const DWORD nSize = static_cast<DWORD>(size.QuadPart);
  try {
    bytes.assign(nSize, '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (nSize == 0) {
    return true;
  }
  // Exactly the size first seen: a file that shrank meanwhile comes up short
  // and is unreadable; of a file that grew only that many bytes are read.
  DWORD nRead = 0;
  if (!ReadFile(hFile, bytes.data(), nSize, &nRead, nullptr) || nRead != nSize) {
    return false;
  }
  return true;
}

std::size_t ReadStdin(char* buffer, std::size_t size) {
  const HANDLE hIn = GetStdHandle(STD_INPUT_HANDLE);
  if (!IsUsableHandle(hIn) || size == 0) {
    return 0;
  }
  const DWORD nWant = size > FILE_IO_CHUNK ? FILE_IO_CHUNK : static_cast<DWORD>(size);
  DWORD nRead = 0;
  // A closed pipe (the writer is gone) fails on Windows and reads empty under
  // wine; an empty read also ends a file. Any error ends the input as well.
  if (!ReadFile(hIn, buffer, nWant, &nRead, nullptr)) {
    return 0;
  }
  return nRead;
}

bool StdinWouldWait() {
  const HANDLE hIn = GetStdHandle(STD_INPUT_HANDLE);
  if (!IsUsableHandle(hIn)) {
    return false;  // the read ends the input at once
  }
  switch (GetFileType(hIn)) {
    case FILE_TYPE_DISK:
      return false;  // a file read never waits for a writer
    case FILE_TYPE_PIPE: {
      DWORD nAvailable = 0;
      if (PeekNamedPipe(hIn, nullptr, 0, nullptr, &nAvailable, nullptr)) {
        return nAvailable == 0;
      }
      // A closed pipe: the read reports the end at once. A pipe that cannot
      // be asked (wine refuses for a host pipe) is taken as about to wait.
      return GetLastError() != ERROR_BROKEN_PIPE;
    }
    default:
      // A console read waits for the user to finish a line; anything else
      // unknown is treated the same, since a flush too many only costs time.
      return true;
  }
}

void WriteStdout(const char* data, std::size_t size) {
  if (g_bStdoutClosed) {
    return;
  }
  const HANDLE hOut = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!IsUsableHandle(hOut)) {
    return;
  }
  // The kind of handle does not change during a run: asked once.
  static const DWORD nChunk = StdoutIsTerminal() ? CONSOLE_WRITE_CHUNK : FILE_IO_CHUNK;
  while (size > 0) {
    const DWORD nWant = size > nChunk ? nChunk : static_cast<DWORD>(size);
    DWORD nWritten = 0;
    if (!WriteFile(hOut, data, nWant, &nWritten, nullptr)) {
      const DWORD nError = GetLastError();
      // The reader has closed the pipe: Windows reports "no data" (the pipe
      // is being closed) or a broken pipe; wine reports a host pipe that lost
      // its reader as not connected. There is no SIGPIPE on Windows: end
      // quietly with status 0, as a filter whose reader went away does.
      if (nError == ERROR_NO_DATA || nError == ERROR_BROKEN_PIPE ||
          nError == ERROR_PIPE_NOT_CONNECTED) {
        g_bStdoutClosed = true;
        ExitProcess(0);
      }
      return;  // other write errors are not reported
    }
    if (nWritten == 0) {
      return;  // no progress: give up on this block rather than spin
    }
    data += nWritten;
    size -= nWritten;
  }
}

bool StdoutIsTerminal() {
  const HANDLE hOut = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD nMode = 0;
  return IsUsableHandle(hOut) && GetConsoleMode(hOut, &nMode) != 0;
}

}  // namespace platform
