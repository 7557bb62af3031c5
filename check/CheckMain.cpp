// muffra-check's entry point: checks the list files muffra reads (or those
// in --lists DIR), explains what they do to standard input, writes lists
// from presets or suggests entries from a log. All the work is in RunCheck
// (CheckRun.cpp); this file wires the standard streams.
#include <cstddef>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "ListFolders.h"
#include "Check.h"
#include "Platform.h"

int main(int argc, char** argv) {
  if (!platform::InitConsole()) return 2;
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    platform::CStdinSource input;
    platform::CStdoutSink sink;
    platform::COutputStream output(sink, platform::StdoutIsTerminal());
    // Standard error through the C library, which on Windows adds the CR
    // itself: the stream writes bare LF line ends, each line at once.
    class CStderrSink : public platform::CByteSink {
     public:
      void Write(const char* pData, std::size_t nSize) override { std::fwrite(pData, 1, nSize, stderr); }
    } errorSink;
    platform::COutputStream errors(errorSink, true, false);
    std::string strError;
    const int nStatus = RunCheck(args, GetListPlaces(), input, output, strError, &errors);
    output.Flush();
    errors.Flush();
    // Output that did not arrive, or input that could not be read, fails
    // the run whatever was found.
    if (input.Failed() || sink.Failed()) {
      const std::string reason = input.Failed() ? "read error: " + input.Error() : "write error: " + sink.Error();
      platform::WriteStderr("muffra-check: " + reason + "\n");
      return 2;
    }
    if (nStatus == 2) {
      std::fprintf(stderr, "muffra-check: %s\nTry 'muffra-check --help'.\n", strError.c_str());
    }
    return nStatus;
  } catch (const std::bad_alloc&) {
    std::fputs("muffra-check: out of memory\n", stderr);
    return 2;
  }
}
