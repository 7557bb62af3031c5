// Starts a program with standard streams and limits that a parent may leave
// behind: execwith [OPTION...] PROGRAM [ARG...] applies the options to this
// process and then executes PROGRAM in its place, so the program inherits
// them. Entry point: main. O(1).
//   --nonblock-stdin         O_NONBLOCK on standard input
//   --nonblock-stdout        O_NONBLOCK on standard output
//   --address-limit BYTES    RLIMIT_AS (soft and hard) of BYTES
//   --file-size-limit BYTES  RLIMIT_FSIZE of BYTES, with SIGXFSZ ignored, so
//                            that a write past it fails with EFBIG
//   --file-size-signal BYTES RLIMIT_FSIZE of BYTES, with SIGXFSZ at its
//                            default, as `ulimit -f` leaves it: a program
//                            that does not ignore it dies of the signal
// Exit status 125 when an option cannot be applied, 127 when PROGRAM cannot
// be executed. POSIX only; elsewhere it always ends with 125.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  std::fputs("execwith: POSIX only\n", stderr);
  return 125;
#else
  int nArg = 1;
  auto setFlag = [](int nFile) { return fcntl(nFile, F_SETFL, fcntl(nFile, F_GETFL) | O_NONBLOCK) == 0; };
  auto setLimit = [](int nResource, const char* pszBytes) {
    const rlim_t nBytes = static_cast<rlim_t>(std::strtoull(pszBytes, nullptr, 10));
    const rlimit limit{nBytes, nBytes};
    return setrlimit(nResource, &limit) == 0;
  };
  for (; nArg < argc && std::strncmp(argv[nArg], "--", 2) == 0; ++nArg) {
    const std::string option = argv[nArg];
    bool bDone = false;
    if (option == "--nonblock-stdin") {
      bDone = setFlag(STDIN_FILENO);
    } else if (option == "--nonblock-stdout") {
      bDone = setFlag(STDOUT_FILENO);
    } else if (option == "--address-limit" && nArg + 1 < argc) {
      bDone = setLimit(RLIMIT_AS, argv[++nArg]);
    } else if (option == "--file-size-limit" && nArg + 1 < argc) {
      bDone = setLimit(RLIMIT_FSIZE, argv[++nArg]) && signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
    } else if (option == "--file-size-signal" && nArg + 1 < argc) {
      bDone = setLimit(RLIMIT_FSIZE, argv[++nArg]) && signal(SIGXFSZ, SIG_DFL) != SIG_ERR;
    }
    if (!bDone) {
      std::fprintf(stderr, "execwith: cannot apply %s\n", option.c_str());
      return 125;
    }
  }
  if (nArg >= argc) {
    std::fputs("usage: execwith [OPTION...] PROGRAM [ARG...]\n", stderr);
    return 125;
  }
  execv(argv[nArg], argv + nArg);
  std::fprintf(stderr, "execwith: cannot execute %s\n", argv[nArg]);
  return 127;
#endif
}
