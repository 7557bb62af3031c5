// Windows implementation of the OS layer declared in Platform.h, on the plain
// Win32 API (kernel32 only). The standard streams are used through their raw
// handles with ReadFile/WriteFile: the portable stream layer above does the
// text-mode work (CR LF for each line feed written, Ctrl-Z ends the input), so
// the C runtime's own stdio is never involved and never writes anything.
// A command run under the filter gets one inherited pipe for both of its
// output streams (CreateProcess, the C runtime's quoting). Entry points: the
// functions of namespace platform. Every call costs one or a few system
// calls plus O(size of its data).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Platform.h"

namespace platform {

namespace {

// Largest single WriteFile to a console; older consoles refuse big writes.
constexpr DWORD CONSOLE_WRITE_CHUNK = 16384;
// Largest single ReadFile/WriteFile otherwise (the count is a DWORD).
constexpr DWORD FILE_IO_CHUNK = 1u << 30;
// Bytes a command's output pipe holds before its writes wait: a block of
// the input stream, as much as a Linux pipe holds.
constexpr DWORD STREAM_PIPE_BYTES = 64 * 1024;

// Set once standard output was found closed: the process is ending and any
// later write (from a flush on the way out) is dropped.
bool g_bStdoutClosed = false;

// Longest executable path asked for, in UTF-16 units (the system's own
// limit for long paths).
constexpr std::size_t WIDE_PATH_LIMIT = 32768;

// The executable's folder when its ANSI form lost characters: that form and
// the full wide form, both ending in a backslash. Empty otherwise.
std::string g_exeFolderAnsi;
std::wstring g_exeFolderWide;

// Wide text in the ANSI code page; a character it lacks becomes '?'.
std::string ToAnsi(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int nWide = static_cast<int>(text.size());
  const int nSize = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), nWide, nullptr, 0, "?", nullptr);
  if (nSize <= 0) return std::string();
  std::string result(static_cast<std::size_t>(nSize), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), nWide, result.data(), nSize, "?", nullptr);
  return result;
}

// ANSI code page text as wide text; empty when it cannot be converted.
std::wstring ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int nBytes = static_cast<int>(text.size());
  const int nSize = MultiByteToWideChar(CP_ACP, 0, text.data(), nBytes, nullptr, 0);
  if (nSize <= 0) return std::wstring();
  std::wstring result(static_cast<std::size_t>(nSize), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), nBytes, result.data(), nSize);
  return result;
}

// The system's message for error nError, without its line end.
std::string SystemMessage(DWORD nError) {
  char* pszText = nullptr;
  const DWORD nLength = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, nError,
      0, reinterpret_cast<char*>(&pszText), 0, nullptr);
  std::string text = nLength > 0 && pszText != nullptr ? std::string(pszText, nLength) : std::string();
  if (pszText != nullptr) LocalFree(pszText);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "error " + std::to_string(nError);
  return text;
}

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
  // The wide call gives the path whatever the code page; the buffer grows
  // until the path fits, so any length is taken.
  std::wstring widePath(MAX_PATH, L'\0');
  for (;;) {
    const DWORD nLength = GetModuleFileNameW(nullptr, widePath.data(), static_cast<DWORD>(widePath.size()));
    if (nLength == 0) return std::string();
    if (nLength < widePath.size()) {
      widePath.resize(nLength);
      break;
    }
    if (widePath.size() >= WIDE_PATH_LIMIT) return std::string();
    widePath.resize(widePath.size() * 2);
  }
  // The path in the ANSI code page, as every other path of the program is.
  // A character it lacks becomes '?' (no best-fit look-alike), which no real
  // path holds; the folder is then remembered in full for ReadFileBytes.
  const std::string path = ToAnsi(widePath);
  const std::size_t nCut = widePath.rfind(L'\\');
  if (path.find('?') != std::string::npos && nCut != std::wstring::npos) {
    const std::string folder = ToAnsi(widePath.substr(0, nCut + 1));
    if (!folder.empty() && folder.back() == '\\') {
      g_exeFolderAnsi = folder;
      g_exeFolderWide = widePath.substr(0, nCut + 1);
    }
  }
  return path;
}

namespace {

// A path of the program as the wide calls take it: a path in the
// executable's folder outside the code page gets that folder in full (see
// GetExecutablePath). Empty when it cannot be converted.
std::wstring WidePath(const std::string& path) {
  if (!g_exeFolderAnsi.empty() && path.compare(0, g_exeFolderAnsi.size(), g_exeFolderAnsi) == 0) {
    return g_exeFolderWide + ToWide(path.substr(g_exeFolderAnsi.size()));
  }
  return ToWide(path);
}

CFileReadHook g_pFileReadHook = nullptr;

template <class TBytes>
bool ReadFileBytesInto(const std::string& path, TBytes& bytes) {
  // Full paths below MAX_PATH bytes only, as the ANSI calls take them; the
  // limit holds on systems with long paths enabled too.
  if (path.size() >= MAX_PATH || path.find('\0') != std::string::npos) {
    return false;
  }
  const std::wstring widePath = WidePath(path);
  if (widePath.empty()) {
    return false;
  }
  const HANDLE hFile = CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!IsUsableHandle(hFile)) {
    return false;  // missing, a folder, denied or locked by another process
  }
  CHandleCloser closer(hFile);

  // A list that changes while it is read (an editor saving it) could come
  // out torn. Its size and time of last write are asked before and after the
  // read, and one more byte is tried: any change reads it again, up to
  // LIST_READ_ATTEMPTS reads, and a file that keeps changing is unreadable
  // (an empty list, which keeps lines).
  for (int nAttempt = 0; nAttempt < LIST_READ_ATTEMPTS; ++nAttempt) {
    LARGE_INTEGER size;
    FILETIME written;
    if (!GetFileSizeEx(hFile, &size) || size.QuadPart < 0 || !GetFileTime(hFile, nullptr, nullptr, &written)) {
      return false;
    }
    // One read request moves at most a DWORD's worth of bytes; list files
    // that large are beyond the design and count as unreadable.
    if (static_cast<std::uint64_t>(size.QuadPart) > 0xFFFFFFFFull) {
      return false;
    }
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(hFile, start, nullptr, FILE_BEGIN)) {
      return false;
    }
    const DWORD nSize = static_cast<DWORD>(size.QuadPart);
    // Emptied first, so that growing copies nothing; a CRawBytes is not
    // zeroed, the read overwrites it. One byte of room beyond the file lets
    // a caller end the last entry with a NUL without a copy. Memory that
    // runs out passes to the caller as std::bad_alloc.
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(nSize) + 1);
    bytes.resize(nSize);
    DWORD nRead = 0;
    if (nSize > 0 && !ReadFile(hFile, bytes.data(), nSize, &nRead, nullptr)) {
      return false;
    }
    char chExtra = 0;
    DWORD nExtra = 0;
    if (!ReadFile(hFile, &chExtra, 1, &nExtra, nullptr)) {
      return false;
    }
    if (g_pFileReadHook != nullptr) g_pFileReadHook(path, nAttempt);
    LARGE_INTEGER sizeAfter;
    FILETIME writtenAfter;
    if (!GetFileSizeEx(hFile, &sizeAfter) || !GetFileTime(hFile, nullptr, nullptr, &writtenAfter)) {
      return false;
    }
    if (nRead == nSize && nExtra == 0 && sizeAfter.QuadPart == size.QuadPart &&
        CompareFileTime(&written, &writtenAfter) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

void SetFileReadHook(CFileReadHook pHook) { g_pFileReadHook = pHook; }

bool ReadFileBytes(const std::string& path, std::vector<char>& bytes) { return ReadFileBytesInto(path, bytes); }

bool ReadFileBytes(const std::string& path, CRawBytes& bytes) { return ReadFileBytesInto(path, bytes); }

std::string GetEnvironmentValue(const char* pszName) {
  const std::wstring name = ToWide(pszName);
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD nLength = GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (nLength == 0) return std::string();  // not set, or set to nothing
    if (nLength < value.size()) {
      value.resize(nLength);
      return ToAnsi(value);
    }
    value.resize(nLength);  // the size asked for, with its terminating NUL
  }
}

std::string GetUserConfigDirectory() {
  std::string folder = GetEnvironmentValue("APPDATA");
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

bool PathExists(const std::string& path) {
  const std::wstring widePath = WidePath(path);
  return !widePath.empty() && GetFileAttributesW(widePath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WriteNewFile(const std::string& path, const std::string& bytes, const std::string&, std::string& strError) {
  const std::wstring widePath = WidePath(path);
  if (widePath.empty()) {
    strError = SystemMessage(ERROR_INVALID_NAME);
    return false;
  }
  const HANDLE hFile =
      CreateFileW(widePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!IsUsableHandle(hFile)) {
    strError = SystemMessage(GetLastError());
    return false;
  }
  // Every failure after the file exists removes it again.
  auto fail = [&](DWORD nError, bool bOpen) {
    if (bOpen) CloseHandle(hFile);
    DeleteFileW(widePath.c_str());
    strError = SystemMessage(nError);
    return false;
  };
  const char* pData = bytes.data();
  std::size_t nLeft = bytes.size();
  while (nLeft > 0) {
    const DWORD nWant = nLeft > FILE_IO_CHUNK ? FILE_IO_CHUNK : static_cast<DWORD>(nLeft);
    DWORD nWritten = 0;
    if (!WriteFile(hFile, pData, nWant, &nWritten, nullptr)) return fail(GetLastError(), true);
    if (nWritten == 0) return fail(ERROR_WRITE_FAULT, true);
    pData += nWritten;
    nLeft -= nWritten;
  }
  if (!FlushFileBuffers(hFile)) return fail(GetLastError(), true);
  if (!CloseHandle(hFile)) return fail(GetLastError(), false);
  return true;
}

bool RenameOver(const std::string& from, const std::string& to, std::string& strError) {
  const std::wstring wideFrom = WidePath(from);
  const std::wstring wideTo = WidePath(to);
  if (!wideFrom.empty() && !wideTo.empty() &&
      MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  strError = SystemMessage(wideFrom.empty() || wideTo.empty() ? ERROR_INVALID_NAME : GetLastError());
  return false;
}

bool RemoveFile(const std::string& path, std::string& strError) {
  const std::wstring widePath = WidePath(path);
  if (!widePath.empty() && DeleteFileW(widePath.c_str())) return true;
  strError = SystemMessage(widePath.empty() ? ERROR_INVALID_NAME : GetLastError());
  return false;
}

CFileLock::EResult CFileLock::Lock(const std::string& path, unsigned nWaitMs, std::string& strError) {
  Unlock();
  const std::wstring widePath = WidePath(path);
  if (widePath.empty()) {
    strError = SystemMessage(ERROR_INVALID_NAME);
    return LOCK_FAILED;
  }
  // Shared for every use: the lock is the byte range, not the open.
  const HANDLE hFile =
      CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!IsUsableHandle(hFile)) {
    strError = SystemMessage(GetLastError());
    return LOCK_FAILED;
  }
  const ULONGLONG nDeadline = GetTickCount64() + nWaitMs;
  for (;;) {
    OVERLAPPED where{};
    if (LockFileEx(hFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
      m_nHandle = reinterpret_cast<std::intptr_t>(hFile);
      return LOCK_HELD;
    }
    const DWORD nError = GetLastError();
    if (nError != ERROR_LOCK_VIOLATION && nError != ERROR_IO_PENDING) {
      strError = SystemMessage(nError);
      CloseHandle(hFile);
      return LOCK_FAILED;
    }
    if (GetTickCount64() >= nDeadline) {
      CloseHandle(hFile);
      return LOCK_BUSY;
    }
    Sleep(LOCK_RETRY_MS);
  }
}

void CFileLock::Unlock() noexcept {
  if (m_nHandle == NO_HANDLE) return;
  const HANDLE hFile = reinterpret_cast<HANDLE>(m_nHandle);
  OVERLAPPED where{};
  UnlockFileEx(hFile, 0, 1, 0, &where);
  CloseHandle(hFile);
  m_nHandle = NO_HANDLE;
}

std::size_t ReadStdin(char* buffer, std::size_t size, std::string& strError) {
  const HANDLE hIn = GetStdHandle(STD_INPUT_HANDLE);
  if (!IsUsableHandle(hIn) || size == 0) {
    return 0;  // no standard input at all: an empty one
  }
  const DWORD nWant = size > FILE_IO_CHUNK ? FILE_IO_CHUNK : static_cast<DWORD>(size);
  DWORD nRead = 0;
  // A closed pipe (the writer is gone) fails on Windows with a broken pipe
  // and reads empty under wine; an empty read also ends a file. Any other
  // failure is a read error.
  if (!ReadFile(hIn, buffer, nWant, &nRead, nullptr)) {
    const DWORD nError = GetLastError();
    if (nError != ERROR_BROKEN_PIPE && nError != ERROR_HANDLE_EOF) {
      strError = SystemMessage(nError);
    }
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

bool WriteStdout(const char* data, std::size_t size, std::string& strError) {
  if (g_bStdoutClosed) {
    return true;
  }
  const HANDLE hOut = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!IsUsableHandle(hOut)) {
    if (size == 0) return true;
    strError = SystemMessage(ERROR_INVALID_HANDLE);
    return false;  // nowhere to write: the bytes would be lost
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
      strError = SystemMessage(nError);  // a full disk, a device error, ...
      return false;
    }
    if (nWritten == 0) {
      // No progress without an error: the bytes would never leave.
      strError = SystemMessage(ERROR_WRITE_FAULT);
      return false;
    }
    data += nWritten;
    size -= nWritten;
  }
  return true;
}

void WriteStderr(const std::string& text) {
  const HANDLE hErr = GetStdHandle(STD_ERROR_HANDLE);
  if (!IsUsableHandle(hErr)) return;
  // A line end of its own kind: standard error is in text mode too.
  std::string line;
  for (const char ch : text) {
    if (ch == '\n') line += '\r';
    line += ch;
  }
  DWORD nWritten = 0;
  WriteFile(hErr, line.data(), static_cast<DWORD>(line.size()), &nWritten, nullptr);
}

bool StdinIsStdout() {
  const HANDLE hIn = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE hOut = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!IsUsableHandle(hIn) || !IsUsableHandle(hOut)) return false;
  if (GetFileType(hIn) != FILE_TYPE_DISK || GetFileType(hOut) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION in;
  BY_HANDLE_FILE_INFORMATION out;
  if (!GetFileInformationByHandle(hIn, &in) || !GetFileInformationByHandle(hOut, &out)) return false;
  const DWORD nFolder = FILE_ATTRIBUTE_DIRECTORY;
  return (in.dwFileAttributes & nFolder) == 0 && in.dwVolumeSerialNumber == out.dwVolumeSerialNumber &&
         in.nFileIndexHigh == out.nFileIndexHigh && in.nFileIndexLow == out.nFileIndexLow;
}

bool StdoutIsTerminal() {
  const HANDLE hOut = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD nMode = 0;
  return IsUsableHandle(hOut) && GetConsoleMode(hOut, &nMode) != 0;
}

bool StdinIsTerminal() {
  const HANDLE hIn = GetStdHandle(STD_INPUT_HANDLE);
  DWORD nMode = 0;
  return IsUsableHandle(hIn) && GetConsoleMode(hIn, &nMode) != 0;
}

// The Windows heap needs no preparation.
void InitHeap() {}

// Large blocks come from the heap as any other: the filter's buffers need
// no more from Windows.
void* AllocateLargeBlock(std::size_t nBytes) { return ::operator new(nBytes); }

void FreeLargeBlock(void* pBlock, std::size_t) noexcept { ::operator delete(pBlock); }

}  // namespace platform

// ---- A command run under the filter -----------------------------------------
//
// The command's standard output and standard error are one inherited handle
// to the writing end of a named pipe (an anonymous pipe cannot be waited on
// with a time limit); this end reads it with overlapped reads, so that a
// wait can also end when the command does, or when the pipe has stayed
// empty long enough after it did.

namespace platform {

struct CCommand::SState {
  int nDrainMs = 0;
  HANDLE hPipe = INVALID_HANDLE_VALUE;  // this end, overlapped
  HANDLE hEvent = nullptr;              // signalled when a read completes
  HANDLE hProcess = nullptr;            // null until started
  bool bEnded = false;
  DWORD nExitCode = 0;
  bool bIgnoringControl = false;
};

namespace {

// The console's Ctrl-C and Ctrl-Break reach every process attached to it:
// the command ends (or not) as it chooses, and this process lives on to
// read the rest of its output and tell its status.
BOOL WINAPI IgnoreControlEvent(DWORD nEvent) { return nEvent == CTRL_C_EVENT || nEvent == CTRL_BREAK_EVENT; }

bool EndsWithNoCase(const std::string& text, const char* pszEnd) {
  const std::size_t nEnd = std::strlen(pszEnd);
  if (text.size() < nEnd) return false;
  for (std::size_t i = 0; i < nEnd; ++i) {
    const char ch = text[text.size() - nEnd + i];
    if ((ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch) != pszEnd[i]) return false;
  }
  return true;
}

// The full path of the program `name` as the system searches for it, trying
// each usual extension in turn when it has none. Empty when not found.
std::string FindProgram(const std::string& name) {
  const std::size_t nBase = name.find_last_of("\\/:");
  const bool bHasExtension = name.find('.', nBase == std::string::npos ? 0 : nBase + 1) != std::string::npos;
  static const char* const EXTENSIONS[] = {".exe", ".com", ".cmd", ".bat"};
  for (const char* pszExtension : EXTENSIONS) {
    char szPath[MAX_PATH * 4];
    const DWORD nLength =
        SearchPathA(nullptr, name.c_str(), bHasExtension ? nullptr : pszExtension, sizeof szPath, szPath, nullptr);
    if (nLength > 0 && nLength < sizeof szPath) {
      const DWORD nAttributes = GetFileAttributesA(szPath);
      if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::string(szPath, nLength);
      }
    }
    if (bHasExtension) break;
  }
  return std::string();
}

// One argument of a batch file's command line for cmd.exe: in quotes when
// it holds a blank or a byte cmd.exe would take as an operator (inside
// quotes &, |, <, >, ^, parentheses, commas, semicolons and = are plain
// text). False for what no quoting protects from cmd.exe: a quote (it would
// end the quoted text early), % (variables are expanded even inside quotes)
// and line ends. (Delayed expansion with ! is switched off by /v:off.)
bool QuoteForCommandInterpreter(const std::string& argument, std::string& line) {
  if (argument.find_first_of("\"%\r\n") != std::string::npos) return false;
  const bool bQuote = argument.empty() || argument.find_first_of(" \t&|<>^(),;=") != std::string::npos;
  line += bQuote ? "\"" + argument + "\"" : argument;
  return true;
}

}  // namespace

std::string QuoteCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t nArgument = 0; nArgument < arguments.size(); ++nArgument) {
    const std::string& argument = arguments[nArgument];
    if (nArgument > 0) line += ' ';
    if (nArgument == 0) {
      // The program's name is read up to the next quote, without escapes.
      const bool bQuote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
      line += bQuote ? "\"" + argument + "\"" : argument;
      continue;
    }
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += argument;
      continue;
    }
    // Backslashes are plain unless a quote follows them: before a quote
    // (the argument's own, or the closing one) each is doubled, and the
    // argument's own quote is escaped.
    line += '"';
    std::size_t nBackslashes = 0;
    for (const char ch : argument) {
      if (ch == '\\') {
        ++nBackslashes;
        continue;
      }
      if (ch == '"') {
        line.append(2 * nBackslashes + 1, '\\');
      } else {
        line.append(nBackslashes, '\\');
      }
      nBackslashes = 0;
      line += ch;
    }
    line.append(2 * nBackslashes, '\\');
    line += '"';
  }
  return line;
}

CCommand::CCommand(int nDrainMs) : m_pState(std::make_unique<SState>()) { m_pState->nDrainMs = nDrainMs; }

CCommand::~CCommand() {
  ClosePipe();
  Wait();
  if (m_pState->hProcess != nullptr) CloseHandle(m_pState->hProcess);
}

int CCommand::Start(const std::vector<std::string>& arguments, std::string& strError) {
  SState& state = *m_pState;
  if (arguments.empty() || state.hProcess != nullptr) {
    strError = SystemMessage(ERROR_INVALID_PARAMETER);
    return 126;
  }
  const std::string program = FindProgram(arguments.front());
  if (program.empty()) {
    strError = SystemMessage(ERROR_FILE_NOT_FOUND);
    return 127;
  }
  std::string applicationName = program;
  std::string commandLine;
  if (EndsWithNoCase(program, ".cmd") || EndsWithNoCase(program, ".bat")) {
    // As the command interpreter runs a batch file: cmd.exe /c, with no
    // AutoRun commands (/d), its line taken as it stands inside the outer
    // quotes (/s), and no expansion of !VARIABLES! (/v:off).
    char szInterpreter[MAX_PATH];
    const DWORD nLength = GetEnvironmentVariableA("ComSpec", szInterpreter, sizeof szInterpreter);
    if (nLength > 0 && nLength < sizeof szInterpreter) {
      applicationName.assign(szInterpreter, nLength);
    } else {
      const UINT nSystem = GetSystemDirectoryA(szInterpreter, sizeof szInterpreter);
      applicationName = std::string(szInterpreter, nSystem < sizeof szInterpreter ? nSystem : 0) + "\\cmd.exe";
    }
    std::string line = "\"" + program + "\"";
    bool bSafe = program.find_first_of("\"%") == std::string::npos;
    for (std::size_t i = 1; i < arguments.size() && bSafe; ++i) {
      line += ' ';
      bSafe = QuoteForCommandInterpreter(arguments[i], line);
    }
    if (!bSafe) {
      strError = "a batch file cannot be given a quote, % or a line end safely through cmd.exe";
      return 126;
    }
    commandLine = "cmd.exe /d /v:off /s /c \"" + line + "\"";
  } else {
    commandLine = QuoteCommandLine(arguments);
  }

  static LONG s_nPipes = 0;
  const std::string pipeName = "\\\\.\\pipe\\muffra-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(InterlockedIncrement(&s_nPipes)) + "-" +
                               std::to_string(GetTickCount());
  DWORD nPipeMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT;
#ifdef PIPE_REJECT_REMOTE_CLIENTS
  nPipeMode |= PIPE_REJECT_REMOTE_CLIENTS;
#endif
  const HANDLE hRead = CreateNamedPipeA(pipeName.c_str(),
                                        PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                        nPipeMode, 1, 0, STREAM_PIPE_BYTES, 0, nullptr);
  if (hRead == INVALID_HANDLE_VALUE) {
    strError = SystemMessage(GetLastError());
    return 126;
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE hWrite =
      CreateFileA(pipeName.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (hWrite == INVALID_HANDLE_VALUE || hEvent == nullptr) {
    strError = SystemMessage(GetLastError());
    if (hWrite != INVALID_HANDLE_VALUE) CloseHandle(hWrite);
    if (hEvent != nullptr) CloseHandle(hEvent);
    CloseHandle(hRead);
    return 126;
  }

  SetConsoleCtrlHandler(IgnoreControlEvent, TRUE);
  state.bIgnoringControl = true;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = hWrite;
  startup.hStdError = hWrite;
  PROCESS_INFORMATION process{};
  const BOOL bStarted = CreateProcessA(applicationName.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                       nullptr, nullptr, &startup, &process);
  const DWORD nError = bStarted ? 0 : GetLastError();
  CloseHandle(hWrite);
  if (!bStarted) {
    CloseHandle(hRead);
    CloseHandle(hEvent);
    SetConsoleCtrlHandler(IgnoreControlEvent, FALSE);
    state.bIgnoringControl = false;
    strError = SystemMessage(nError);
    return nError == ERROR_FILE_NOT_FOUND || nError == ERROR_PATH_NOT_FOUND ? 127 : 126;
  }
  CloseHandle(process.hThread);
  state.hProcess = process.hProcess;
  state.hPipe = hRead;
  state.hEvent = hEvent;
  return 0;
}

std::size_t CCommand::Read(char* pBuffer, std::size_t nSize, std::string& strError) {
  SState& state = *m_pState;
  if (state.hPipe == INVALID_HANDLE_VALUE || nSize == 0) return 0;
  const DWORD nWant = nSize > FILE_IO_CHUNK ? FILE_IO_CHUNK : static_cast<DWORD>(nSize);
  for (;;) {
    OVERLAPPED request{};
    request.hEvent = state.hEvent;
    ResetEvent(state.hEvent);
    DWORD nGot = 0;
    if (!ReadFile(state.hPipe, pBuffer, nWant, &nGot, &request)) {
      const DWORD nError = GetLastError();
      if (nError == ERROR_BROKEN_PIPE || nError == ERROR_HANDLE_EOF) return 0;
      if (nError != ERROR_IO_PENDING) {
        strError = SystemMessage(nError);
        return 0;
      }
      // Wait for the read, and while the command runs for its end too; once
      // it has ended, an empty wait of the drain time ends the output.
      for (;;) {
        const HANDLE handles[2] = {state.hEvent, state.hProcess};
        const DWORD nWaited = WaitForMultipleObjects(state.bEnded ? 1 : 2, handles, FALSE,
                                                     state.bEnded ? static_cast<DWORD>(state.nDrainMs) : INFINITE);
        if (nWaited == WAIT_OBJECT_0 + 1) {
          state.bEnded = true;
          GetExitCodeProcess(state.hProcess, &state.nExitCode);
          continue;
        }
        if (nWaited == WAIT_TIMEOUT) CancelIo(state.hPipe);
        break;
      }
      if (!GetOverlappedResult(state.hPipe, &request, &nGot, TRUE)) {
        const DWORD nResult = GetLastError();
        if (nResult == ERROR_OPERATION_ABORTED || nResult == ERROR_BROKEN_PIPE || nResult == ERROR_HANDLE_EOF) {
          return 0;
        }
        strError = SystemMessage(nResult);
        return 0;
      }
    }
    if (nGot > 0) return nGot;
  }
}

bool CCommand::WouldWait() {
  DWORD nAvailable = 0;
  if (m_pState->hPipe == INVALID_HANDLE_VALUE) return false;
  if (PeekNamedPipe(m_pState->hPipe, nullptr, 0, nullptr, &nAvailable, nullptr)) return nAvailable == 0;
  return GetLastError() != ERROR_BROKEN_PIPE;
}

void CCommand::ClosePipe() {
  SState& state = *m_pState;
  if (state.hPipe != INVALID_HANDLE_VALUE) CloseHandle(state.hPipe);
  if (state.hEvent != nullptr) CloseHandle(state.hEvent);
  state.hPipe = INVALID_HANDLE_VALUE;
  state.hEvent = nullptr;
}

int CCommand::Wait(int* pnSignal) {
  SState& state = *m_pState;
  if (pnSignal != nullptr) *pnSignal = 0;
  if (state.hProcess == nullptr) return 0;
  if (!state.bEnded) {
    WaitForSingleObject(state.hProcess, INFINITE);
    GetExitCodeProcess(state.hProcess, &state.nExitCode);
    state.bEnded = true;
  }
  if (state.bIgnoringControl) SetConsoleCtrlHandler(IgnoreControlEvent, FALSE);
  state.bIgnoringControl = false;
  return static_cast<int>(state.nExitCode);
}

std::string SignalName(int) { return std::string(); }

COutputFile::~COutputFile() {
  if (m_nHandle != -1) CloseHandle(reinterpret_cast<HANDLE>(m_nHandle));
}

bool COutputFile::Create(const std::string& path, std::string& strError) {
  const std::wstring widePath = WidePath(path);
  const HANDLE hFile = widePath.empty() ? INVALID_HANDLE_VALUE
                                        : CreateFileW(widePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!IsUsableHandle(hFile)) {
    strError = SystemMessage(widePath.empty() ? ERROR_INVALID_NAME : GetLastError());
    return false;
  }
  if (m_nHandle != -1) CloseHandle(reinterpret_cast<HANDLE>(m_nHandle));
  m_nHandle = reinterpret_cast<std::intptr_t>(hFile);
  return true;
}

bool COutputFile::Write(const char* pData, std::size_t nSize, std::string& strError) {
  const HANDLE hFile = reinterpret_cast<HANDLE>(m_nHandle);
  while (nSize > 0) {
    const DWORD nWant = nSize > FILE_IO_CHUNK ? FILE_IO_CHUNK : static_cast<DWORD>(nSize);
    DWORD nWritten = 0;
    if (m_nHandle == -1 || !WriteFile(hFile, pData, nWant, &nWritten, nullptr)) {
      strError = SystemMessage(m_nHandle == -1 ? ERROR_INVALID_HANDLE : GetLastError());
      return false;
    }
    if (nWritten == 0) {
      strError = SystemMessage(ERROR_WRITE_FAULT);
      return false;
    }
    pData += nWritten;
    nSize -= nWritten;
  }
  return true;
}

}  // namespace platform
