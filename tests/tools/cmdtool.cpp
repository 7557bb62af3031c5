// A command for the tests of commands run under the filter, the same on
// every platform: cmdtool ACTION [ARG...] writes raw bytes straight to its
// standard output or error (no buffering, no text mode) and ends as told.
// Entry point: main. O(output).
//   exit N           ends with status N
//   args A...        writes each argument as "[A]" on a line of its own
//   mixed N          writes N lines "out I" and "err I" in turn to standard
//                    output and standard error, then ends with status 0
//   bytes            writes "a\0b\n" and "last" with no line end
//   lines N S        writes N lines "line I" and ends with status S
//   background MS    starts a copy of itself that sleeps MS milliseconds
//                    holding the same output, writes "started", ends (0)
//   sleep MS         writes "sleeping", sleeps MS milliseconds, writes "woke"
//   hold MS          sleeps MS milliseconds, writing nothing
//   signal N         (POSIX) ends by signal N
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

void Put(bool bError, const std::string& text) {
#ifdef _WIN32
  DWORD nWritten = 0;
  WriteFile(GetStdHandle(bError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), text.data(),
            static_cast<DWORD>(text.size()), &nWritten, nullptr);
#else
  std::size_t nAt = 0;
  while (nAt < text.size()) {
    const ssize_t nPut = write(bError ? 2 : 1, text.data() + nAt, text.size() - nAt);
    if (nPut <= 0) return;
    nAt += static_cast<std::size_t>(nPut);
  }
#endif
}

void Sleep(int nMs) { std::this_thread::sleep_for(std::chrono::milliseconds(nMs)); }

}  // namespace

int main(int argc, char** argv) {
  const std::string action = argc > 1 ? argv[1] : "";
  const int nFirst = argc > 2 ? std::atoi(argv[2]) : 0;
  if (action == "exit") return nFirst;
  if (action == "args") {
    for (int i = 2; i < argc; ++i) Put(false, "[" + std::string(argv[i]) + "]\n");
    return 0;
  }
  if (action == "mixed") {
    for (int i = 0; i < nFirst; ++i) {
      Put(false, "out " + std::to_string(i) + "\n");
      Put(true, "err " + std::to_string(i) + "\n");
    }
    return 0;
  }
  if (action == "bytes") {
    Put(false, std::string("a\0b\n", 4));
    Put(true, "last");
    return 0;
  }
  if (action == "lines") {
    for (int i = 0; i < nFirst; ++i) Put(false, "line " + std::to_string(i) + "\n");
    return argc > 3 ? std::atoi(argv[3]) : 0;
  }
  if (action == "hold") {
    Sleep(nFirst);
    return 0;
  }
  if (action == "sleep") {
    Put(false, "sleeping\n");
    Sleep(nFirst);
    Put(false, "woke\n");
    return 0;
  }
  if (action == "background") {
#ifdef _WIN32
    char szSelf[MAX_PATH];
    GetModuleFileNameA(nullptr, szSelf, MAX_PATH);
    std::string commandLine = "\"" + std::string(szSelf) + "\" hold " + std::to_string(nFirst);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(szSelf, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
      return 125;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
#else
    const pid_t nChild = fork();
    if (nChild < 0) return 125;
    if (nChild == 0) {
      Sleep(nFirst);
      _exit(0);
    }
#endif
    Put(false, "started\n");
    return 0;
  }
#ifndef _WIN32
  if (action == "signal") {
    signal(nFirst, SIG_DFL);
    raise(nFirst);
    Sleep(10000);
  }
#endif
  Put(true, "cmdtool: unknown action\n");
  return 125;
}
