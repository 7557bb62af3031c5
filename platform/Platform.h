// The operating-system layer: the few services the filter needs from the
// platform, behind one small interface. PlatformPosix.cpp implements it for
// Linux and other POSIX systems, PlatformWin32.cpp for Windows; everything
// above this header is portable C++. Every call here is O(size of its data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace platform {

// Blocks of at least LARGE_BLOCK_BYTES (vectors of CRawAllocator) are taken
// straight from the system: POSIX maps them aligned to 2 MiB and asks for
// transparent huge pages, so that filling a list file's buffer of a hundred
// megabytes costs tens of page faults instead of tens of thousands; Windows
// takes them from the heap as any other block. AllocateLargeBlock throws
// std::bad_alloc; FreeLargeBlock takes the size that was asked for.
inline constexpr std::size_t LARGE_BLOCK_BYTES = std::size_t{4} << 20;
void* AllocateLargeBlock(std::size_t nBytes);
void FreeLargeBlock(void* pBlock, std::size_t nBytes) noexcept;

// An allocator whose vectors leave new elements uninitialised (resize() does
// not zero them: a buffer about to be overwritten whole is written once),
// and whose large blocks come from AllocateLargeBlock. For trivial types only.
template <class T>
class CRawAllocator {
 public:
  using value_type = T;
  CRawAllocator() noexcept = default;
  template <class U>
  CRawAllocator(const CRawAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const std::size_t nBytes = n * sizeof(T);
    return static_cast<T*>(nBytes >= LARGE_BLOCK_BYTES ? AllocateLargeBlock(nBytes) : ::operator new(nBytes));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) >= LARGE_BLOCK_BYTES) {
      FreeLargeBlock(p, n * sizeof(T));
    } else {
      ::operator delete(p);
    }
  }
  // Default construction leaves the element as it is; a value given is stored.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
  }
  template <class U>
  bool operator==(const CRawAllocator<U>&) const noexcept {
    return true;
  }
};

// Bytes of a file, as ReadFileBytes fills them without zeroing first.
using CRawBytes = std::vector<char, CRawAllocator<char>>;

#ifdef _WIN32
// Folder separator in executable paths.
inline constexpr char PATH_SEPARATOR = '\\';
// The name of the program's own folder inside the user's configuration
// folder (GetUserConfigDirectory), as each system's programs name theirs.
inline constexpr const char* CONFIG_FOLDER_NAME = "Muffra";
// Standard streams follow the C runtime's text mode: CR LF is written for each
// line feed, and a Ctrl-Z byte (0x1A) ends redirected or piped input.
inline constexpr bool TEXT_MODE_STREAMS = true;
#else
inline constexpr char PATH_SEPARATOR = '/';
inline constexpr const char* CONFIG_FOLDER_NAME = "muffra";
inline constexpr bool TEXT_MODE_STREAMS = false;
#endif

// Console initialisation, run first at start-up. POSIX: SIGPIPE at its
// default and unblocked, SIGXFSZ ignored (a write past the file-size limit
// is a write error); never fails. Windows: adds SEM_FAILCRITICALERRORS and SEM_NOOPENFILEERRORBOX to the
// process error mode, keeping the flags already set. False means the process
// must end at once with status 0.
bool InitConsole();

// Heap set-up for a process about to build large lists, run once before
// they are loaded. POSIX with glibc: the heap grows in steps of
// HEAP_GROWTH_BYTES, keeps what is freed for reuse instead of giving it back
// piece by piece, takes blocks of up to 32 MiB itself, and its first step is
// advised for transparent huge pages, so that building a list of thousands
// of patterns (a few MB of NFA in many blocks) costs a few page faults
// instead of thousands. Only advice: where huge pages are off, small pages
// serve, and nothing else changes. Elsewhere: nothing to do.
inline constexpr std::size_t HEAP_GROWTH_BYTES = std::size_t{64} << 20;
void InitHeap();

// Full path of the running executable, whatever its length, in the
// platform's native bytes (Windows: the ANSI code page; see ReadFileBytes for
// folders outside it); empty when the system cannot give it (the list files
// are then looked for in the current folder).
std::string GetExecutablePath();

// The value of the environment variable pszName; empty when it is not set
// or set to nothing.
std::string GetEnvironmentValue(const char* pszName);

// The user's folder for configuration files, without a trailing separator.
// POSIX: $XDG_CONFIG_HOME when it is an absolute path, else .config in the
// home folder ($HOME, else the user's entry in the password database).
// Windows: %APPDATA%. Empty when the system names none.
std::string GetUserConfigDirectory();

// True when anything stands at `path`: a file, a folder, or a symbolic link,
// even one that leads nowhere.
bool PathExists(const std::string& path);

// True when `left` and `right` name one folder, on every platform the same
// way: a trailing separator ('/' or the platform's own), "." and ".." steps
// and an empty name (the current folder) make no difference. Folders that
// both exist are compared by the system (links and, on Windows, the case of
// letters resolved); otherwise their absolute paths, normalised, must be
// equal. Implemented once, in FolderNames.cpp.
bool SameFolder(const std::string& left, const std::string& right);

// Creates the file `path`, which must not exist yet, holding `bytes`: written
// whole, flushed to the device and closed, every step checked. With
// `likePath` naming an existing file, the new file takes its permissions
// (POSIX). False with the system's message in strError; a file that was
// created is removed again.
bool WriteNewFile(const std::string& path, const std::string& bytes, const std::string& likePath,
                  std::string& strError);

// Renames `from` to `to` in one step, replacing a file `to` if there is one.
// False with the system's message in strError.
bool RenameOver(const std::string& from, const std::string& to, std::string& strError);

// Removes the file `path`. False with the system's message in strError.
bool RemoveFile(const std::string& path, std::string& strError);

// Whole-file read: opens an existing file for reading only (other processes may
// go on reading and writing it), takes its size, reads exactly that many bytes
// with one request and closes the file on every path. The buffer has room for
// one byte more than the file. False for a missing file, a folder, a read that
// fails or comes up short, and a file that changed during every one of
// LIST_READ_ATTEMPTS reads; `bytes` then holds nothing useful. Memory that
// runs out passes out as std::bad_alloc.
//
// A read during which the file's size or time of last change moved, or
// after which one more byte could be read, is torn and is read again. What
// that does not catch: a file rewritten in place whose size and time look
// the same before and after the read (the time's resolution is the file
// system's), and a save that empties the file and then writes it, read in
// between: it is read as it stood, whole but empty or in an earlier state.
bool ReadFileBytes(const std::string& path, std::vector<char>& bytes);
bool ReadFileBytes(const std::string& path, CRawBytes& bytes);
// Reads of one file before a file that changes during each counts as
// unreadable: an editor's save is over in one or two; a file rewritten
// without pause must not hold up the start for long.
inline constexpr int LIST_READ_ATTEMPTS = 3;
// For tests: a function called after each read of ReadFileBytes (nAttempt
// from 0), before the file is looked at again; it may change the file.
// Null (the default) for none.
using CFileReadHook = void (*)(const std::string& path, int nAttempt);
void SetFileReadHook(CFileReadHook pHook);

// An exclusive lock between processes on the file `path` (POSIX: flock;
// Windows: LockFileEx), held from Lock until Unlock or the object's end.
// Advisory: only processes that ask for the same lock wait for it. The file
// is made (empty) when it is missing and is left behind on purpose: removing
// it while another process waits on it would let a third lock a new file of
// the same name, so that two would hold "the" lock at once.
class CFileLock {
 public:
  enum EResult { LOCK_HELD, LOCK_BUSY, LOCK_FAILED };
  CFileLock() = default;
  CFileLock(const CFileLock&) = delete;
  CFileLock& operator=(const CFileLock&) = delete;
  ~CFileLock() { Unlock(); }
  // Takes the lock, trying again every LOCK_RETRY_MS while another process
  // (or another CFileLock of this one) holds it, for up to nWaitMs in all.
  // LOCK_BUSY when it was still held then; LOCK_FAILED, with the system's
  // message in strError, when the file cannot be made or opened or the
  // lock cannot be taken at all.
  EResult Lock(const std::string& path, unsigned nWaitMs, std::string& strError);
  // Lets the lock go (nothing when none is held).
  void Unlock() noexcept;
  bool Held() const { return m_nHandle != NO_HANDLE; }

 private:
  static constexpr std::intptr_t NO_HANDLE = -1;
  std::intptr_t m_nHandle = NO_HANDLE;  // a descriptor, or a HANDLE
};
// The pause between two tries of a lock that another holds: short against
// the time a writer holds it (the write of two lists), long enough that
// waiting costs no noticeable processor time.
inline constexpr unsigned LOCK_RETRY_MS = 10;

// Reads up to `size` raw bytes of standard input, waiting for at least one
// (also when the stream was left non-blocking: the read then waits until
// input is ready). Returns the count; 0 at the end of the input. A read error
// also returns 0 and puts the system's message in strError, which is left
// untouched otherwise. An interrupted read is retried.
std::size_t ReadStdin(char* buffer, std::size_t size, std::string& strError);

// True when a read of standard input would have to wait because no byte is
// ready yet. Callers flush pending output before such a wait.
bool StdinWouldWait();

// Writes all `size` bytes to standard output: short writes are completed,
// and a stream left non-blocking is waited on until it takes the rest. A
// write to a closed pipe ends the process as it does for other filters
// (POSIX: the signal; Windows: exit status 0 at once). Any other failure
// returns false with the system's message in strError; true when every byte
// was written.
bool WriteStdout(const char* data, std::size_t size, std::string& strError);

// Writes `text` to standard error as far as it goes; failures are ignored
// (there is nowhere left to report them).
void WriteStderr(const std::string& text);

// True when standard input and standard output are one and the same regular
// file: a filter reading it would read its own output without end.
bool StdinIsStdout();

// True when standard output is an interactive terminal (console).
bool StdoutIsTerminal();

// True when standard input is an interactive terminal (console): the input
// is typed, and ends only when the user says so.
bool StdinIsTerminal();

// ---- A command run under the filter -----------------------------------------

// A command started with its standard output and standard error joined in
// one pipe, in the order it writes them, which this process reads; its
// standard input is this process's own. While it runs, the terminal's
// interrupt (Ctrl-C) reaches the command and not this process (POSIX:
// SIGINT and SIGQUIT are ignored here and restored in the command; Windows:
// the console's control events are ignored here), so that the rest of its
// output can still be read and its status told. Each call is a few system
// calls plus O(size of its data).
class CCommand {
 public:
  // nDrainMs: how long the pipe must stay empty once the command has ended
  // before the output counts as over (a child the command left behind may
  // hold the pipe open for ever).
  explicit CCommand(int nDrainMs);
  CCommand(const CCommand&) = delete;
  CCommand& operator=(const CCommand&) = delete;
  // Closes the pipe and, when the command was started, waits for its end.
  ~CCommand();

  // Starts arguments[0], found as the shell finds it (POSIX: on PATH unless
  // it holds a slash; Windows: as CreateProcess searches, with .exe, .com,
  // .cmd and .bat tried in turn when no extension is given; .cmd and .bat run
  // through cmd.exe /c), with the arguments arguments[1..]. Returns 0 once it
  // runs; 127 when it was not found, 126 when it was found but could not be
  // started, with the system's reason in strError.
  int Start(const std::vector<std::string>& arguments, std::string& strError);
  // Reads up to nSize bytes of the command's output, waiting for at least
  // one. 0 at the end: every writer closed the pipe, or the command has
  // ended and the pipe has stayed empty for the drain time since. A read
  // error also returns 0, with the system's message in strError.
  std::size_t Read(char* pBuffer, std::size_t nSize, std::string& strError);
  // True when Read would have to wait for its first byte.
  bool WouldWait();
  // Closes this end of the pipe: later writes of the command fail (POSIX:
  // SIGPIPE), as they do when the reader of a pipe goes away.
  void ClosePipe();
  // Waits for the command's end and returns its status: its exit status,
  // or 128 + N when signal N ended it (POSIX; *pnSignal is then N, else 0).
  // The interrupt is this process's own again afterwards.
  int Wait(int* pnSignal = nullptr);

  struct SState;  // per platform

 private:
  std::unique_ptr<SState> m_pState;
};

// The name of signal nSignal for a message ("Terminated"); empty where
// there are none.
std::string SignalName(int nSignal);

#ifdef _WIN32
// The command line that hands `arguments` to a program through the C
// runtime's parsing unchanged: each argument that holds a blank or a quote,
// or is empty, in quotes, a quote inside as \", and backslashes doubled
// where they come before a quote. The first, the program's name, is only put
// in quotes (the runtime reads it up to the next quote, without escapes).
std::string QuoteCommandLine(const std::vector<std::string>& arguments);
#endif

// A file written as it goes: created, or emptied when it exists, and each
// write handed to the system at once, so that a process that dies later
// loses nothing written before. Closed by the destructor.
class COutputFile {
 public:
  COutputFile() = default;
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;
  ~COutputFile();
  // Creates or empties `path`. False with the system's message in strError.
  bool Create(const std::string& path, std::string& strError);
  // Writes all nSize bytes. False with the system's message in strError.
  bool Write(const char* pData, std::size_t nSize, std::string& strError);

 private:
  std::intptr_t m_nHandle = -1;
};

}  // namespace platform
