// The operating-system layer: the few services the filter needs from the
// platform, behind one small interface. PlatformPosix.cpp implements it for
// Linux and other POSIX systems, PlatformWin32.cpp for Windows; everything
// above this header is portable C++. Every call here is O(size of its data).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

#ifdef _WIN32
// Folder separator in executable paths.
inline constexpr char PATH_SEPARATOR = '\\';
// Standard streams follow the C runtime's text mode: CR LF is written for each
// line feed, and a Ctrl-Z byte (0x1A) ends redirected or piped input.
inline constexpr bool TEXT_MODE_STREAMS = true;
#else
inline constexpr char PATH_SEPARATOR = '/';
inline constexpr bool TEXT_MODE_STREAMS = false;
#endif

// Console initialisation, run first at start-up. POSIX: nothing to do, never
// fails. Windows: adds SEM_FAILCRITICALERRORS and SEM_NOOPENFILEERRORBOX to the
// process error mode, keeping the flags already set. False means the process
// must end at once with status 0.
bool InitConsole();

// Full path of the running executable, whatever its length, in the
// platform's native bytes (Windows: the ANSI code page; see ReadFileBytes for
// folders outside it); empty when the system cannot give it (the list files
// are then looked for in the current folder).
std::string GetExecutablePath();

// Whole-file read: opens an existing file for reading only (other processes may
// go on reading and writing it), takes its size, reads exactly that many bytes
// with one request and closes the file on every path. False for a missing
// file, a folder, a read that fails or comes up short, and exhausted memory;
// `bytes` then holds nothing useful.
bool ReadFileBytes(const std::string& path, std::vector<char>& bytes);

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

}  // namespace platform
