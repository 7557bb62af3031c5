// The filter driver: the command line (--help, --version, a command to run
// after --, what a prompt needs to be told), both lists loaded and built, then the read loop over
// standard input and output. Entry point: RunFilter. Both lists are built in
// their files' own buffers (LIST_LOAD_PEAK_FACTOR); memory that runs out while a list is loaded or
// built leaves that list empty. Start-up is O(list sizes) plus the patterns'
// compilation; per line, what FilterLines costs.
#include "Filter.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "CommandRun.h"
#include "ListFolders.h"
#include "MuffraVersion.h"
#include "RegBudgets.h"

namespace {

#ifdef _WIN32
#define MUFFRA_USER_LISTS "  2. %APPDATA%\\Muffra\n"
#define MUFFRA_END_OF_INPUT "Ctrl-Z then Enter"
#else
#define MUFFRA_USER_LISTS                           \
  "  2. $XDG_CONFIG_HOME/muffra, else ~/.config/muffra\n" \
  "  3. the system folder, /etc/muffra for the package\n"
#define MUFFRA_END_OF_INPUT "Ctrl-D"
#endif

const char* const HELP_TEXT =
    "Usage: muffra < INPUT                         e.g.  make 2>&1 | muffra\n"
    "       muffra [--log FILE] -- COMMAND [ARG...]  e.g.  muffra -- make -j8\n"
    "       muffra --help | -h | --version\n"
    "\n"
    "Copies standard input to standard output, leaving out the lines that two\n"
    "list files mark as noise: MuffraLines.txt (whole lines, ASCII letters in\n"
    "either case) and MuffraLinesRE.txt (regular expressions). Without --,\n"
    "muffra reads standard input only: other arguments are ignored.\n"
    "\n"
    "After --, muffra runs COMMAND with its standard output and standard error\n"
    "joined, filters what it writes the same way, and ends with its status.\n"
    "When the command fails, one line on standard error tells its status and\n"
    "how many of its lines were left out.\n"
    "\n"
    "The lists are read from this program's own folder; when neither file is\n"
    "there, from the first of these folders that holds either of them:\n"
    "  1. $MUFFRA_LISTS\n" MUFFRA_USER_LISTS
    "`muffra-check --where` shows the folder used and each file's state,\n"
    "`muffra-check --init NAMES` writes lists from presets, `muffra-check`\n"
    "checks them.\n"
    "\n"
    "  --log FILE  (before --) also write all of the command's output,\n"
    "              unfiltered, to FILE (created or replaced)\n"
    "  -h, --help  print this help and end\n"
    "  --version   print the version and end\n"
    "\n"
    "Exit status: 0 once the whole input is read and written; 2 on a read or\n"
    "write error, or when input and output are one file. With a COMMAND: its\n"
    "status (128 + N when signal N ended it), 127 when it is not found, 126\n"
    "when it cannot be run, 2 on muffra's own errors.\n";

// Writes `text` to standard output line by line, in the platform's line
// ends. 0, or 2 with one line on standard error when the write failed.
int WriteToStdout(std::string_view text) {
  platform::CStdoutSink sink;
  {
    platform::COutputStream output(sink, platform::StdoutIsTerminal());
    while (!text.empty()) {
      const std::size_t nEnd = std::min(text.find('\n'), text.size());
      output.WriteLine(text.data(), nEnd);
      text.remove_prefix(std::min(nEnd + 1, text.size()));
    }
    output.Flush();
  }
  if (!sink.Failed()) return 0;
  platform::WriteStderr("muffra: write error: " + sink.Error() + "\n");
  return 2;
}

// Quotes an argument for a message: as typed, in single quotes.
std::string Quoted(const std::string& argument) { return "'" + argument + "'"; }

// One list file of `directory`, loaded and converted; no list when memory
// runs out for it, even for its path.
void LoadConvertedList(const std::string& directory, const char* pszName, std::vector<std::string>& entries,
                       CListFileMap* pMap) {
  try {
    LoadListFile(directory + pszName, entries, pMap);
  } catch (const std::bad_alloc&) {
    entries.clear();
  }
  for (std::string& entry : entries) ConvertEntryCodePage(entry);
}

// Builds a list's matcher; when memory runs out for it, the matcher of an
// empty list stands in, which keeps the lines that list would have dropped.
template <class TStage>
std::unique_ptr<TStage> BuildStage(const std::vector<std::string>& entries) {
  try {
    return std::make_unique<TStage>(entries);
  } catch (const std::bad_alloc&) {
    return std::make_unique<TStage>(std::vector<std::string>());
  }
}

}  // namespace

void LoadLists(const std::string& directory, std::vector<std::string>& exactEntries,
               std::vector<std::string>& patternEntries, CListFileMap* pExactMap, CListFileMap* pPatternMap) {
  LoadConvertedList(directory, EXACT_LIST_NAME, exactEntries, pExactMap);
  LoadConvertedList(directory, PATTERN_LIST_NAME, patternEntries, pPatternMap);
}

CLoadHeadroom::CLoadHeadroom() noexcept {
  try {
    m_pHeld = ::operator new(LIST_LOAD_HEADROOM_BYTES);
  } catch (const std::bad_alloc&) {
  }
}

void CLoadHeadroom::Release() noexcept {
  ::operator delete(m_pHeld);
  m_pHeld = nullptr;
}

namespace {

// A stage built in its list file's own buffer: the entries are views into
// it, and memory that runs out for one costs that entry alone. A file that
// cannot be read, or memory that runs out for the file itself, gives the
// empty stage.
template <class TStage>
std::unique_ptr<TStage> LoadStageInItsFile(const std::string& directory, const char* pszName) {
  try {
    CListFileBytes file;
    if (ReadWholeFile(directory + pszName, file.m_bytes)) return std::make_unique<TStage>(std::move(file));
  } catch (const std::bad_alloc&) {
  }
  return BuildStage<TStage>(std::vector<std::string>());
}

}  // namespace

std::unique_ptr<CExactList> LoadExactList(const std::string& directory) {
  return LoadStageInItsFile<CExactList>(directory, EXACT_LIST_NAME);
}

std::unique_ptr<CPatternStage> LoadPatternStage(const std::string& directory) {
  return LoadStageInItsFile<CPatternStage>(directory, PATTERN_LIST_NAME);
}

int RunFilterOver(const std::string& directory, platform::CByteSource& source, platform::CByteSink& sink,
                  bool bTerminal, std::string* pError, bool bTextInput, SLineCounts* pCounts) {
  std::string strError;
  try {
    // The exact list is built in its file's own buffer: its entries are never
    // held as separate strings.
    CLoadHeadroom headroom;
    const std::unique_ptr<CExactList> pExactList = LoadExactList(directory);
    const std::unique_ptr<CPatternStage> pPatternStage = LoadPatternStage(directory);
    headroom.Release();

    platform::COutputStream output(sink, bTerminal);
    platform::CInputStream input(source, [&output] { output.Flush(); }, bTextInput);
    input.SetCutLineHandler([&output, &input, pCounts](const char* pData, std::size_t nSize, bool bLineEnd,
                                                       bool bBufferFull) {
      const std::size_t nTaken = PassCutLine(output, pData, nSize, bLineEnd, bBufferFull);
      if (bLineEnd && pCounts != nullptr) {
        ++pCounts->nRead;
        ++pCounts->nKept;
      }
      if (output.Failed()) input.Stop();
      return nTaken;
    });
    FilterLines(input, output, *pExactList, *pPatternStage, pCounts);
    output.Flush();
  } catch (const std::bad_alloc&) {
    // Memory ran out where no line can be passed on (the streams' own
    // buffers): the rest of the input is not read, which must not pass for
    // success. Lines kept so far have been written by the output stream's
    // destructor. (Memory that runs out while the lists are loaded or built
    // only empties that list; see LoadExactList, LoadPatternStage.)
    strError = "out of memory";
  }
  // The first failure is the one reported: a failed read ends the input, a
  // failed write ends the reading.
  if (source.Failed()) {
    strError = "read error: " + source.Error();
  } else if (sink.Failed()) {
    strError = "write error: " + sink.Error();
  }
  if (strError.empty()) return 0;
  if (pError != nullptr) *pError = strError;
  return 2;
}

namespace {

int WriteVersion() {
  return WriteToStdout(std::string("muffra (Muffra) ") + MUFFRA_VERSION +
                       "\nCopies standard input to standard output without the lines its lists mark as noise.\n");
}

// `muffra [OPTION...] -- COMMAND [ARG...]`: the options before the "--" at
// `separator`, then the command under the filter.
int RunCommandLine(const std::vector<std::string>& arguments, std::vector<std::string>::const_iterator separator) {
  std::string logPath;
  for (auto it = arguments.begin(); it != separator; ++it) {
    if (*it == "--help" || *it == "-h") return WriteToStdout(HELP_TEXT);
    if (*it == "--version") return WriteVersion();
    if (*it == "--log" && it + 1 != separator && !(it + 1)->empty()) {
      logPath = *++it;
      continue;
    }
    platform::WriteStderr(*it == "--log" ? std::string("muffra: --log needs a file name before --\n")
                                         : "muffra: unknown option " + Quoted(*it) +
                                               " before -- (only --log FILE; muffra --help tells more)\n");
    return 2;
  }
  const std::vector<std::string> command(separator + 1, arguments.end());
  if (command.front().empty()) {
    platform::WriteStderr("muffra: no command after -- (muffra --help tells more)\n");
    return 2;
  }
  return RunCommandFiltered(command, logPath);
}

}  // namespace

int RunFilter(const std::vector<std::string>& arguments) {
  if (!platform::InitConsole()) return 0;
  // A command follows "--": it runs under the filter. A "--" at the end
  // names no command and is ignored like any other argument.
  const auto separator = std::find(arguments.begin(), arguments.end(), "--");
  if (separator != arguments.end() && separator + 1 != arguments.end()) return RunCommandLine(arguments, separator);
  const auto given = [&arguments](const char* pszOption) {
    return std::find(arguments.begin(), arguments.end(), pszOption) != arguments.end();
  };
  if (given("--help") || given("-h")) return WriteToStdout(HELP_TEXT);
  if (given("--version")) return WriteVersion();
  // A file name given as an argument is not read: say so once, then filter
  // standard input as always.
  if (!arguments.empty()) {
    std::string names;
    for (const std::string& argument : arguments) names += (names.empty() ? "" : " ") + Quoted(argument);
    const std::string& first = arguments.front();
    const std::string hint = first.empty() || first[0] == '-' ? "" : " (try: muffra < " + first + ")";
    platform::WriteStderr("muffra: reads standard input only; ignoring " +
                          std::string(arguments.size() == 1 ? "argument " : "arguments ") + names + hint + "\n");
  }
  platform::InitHeap();
  // Reading a file that the output grows would never end.
  if (platform::StdinIsStdout()) {
    platform::WriteStderr("muffra: input file is output file\n");
    return 2;
  }
  // Typed at a prompt, a filter waiting for input looks like a hung one.
  if (platform::StdinIsTerminal()) {
    platform::WriteStderr("muffra: reading lines from the terminal; " MUFFRA_END_OF_INPUT
                          " ends the input (muffra --help tells more)\n");
  }
  platform::CStdinSource source;
  platform::CStdoutSink sink;
  std::string strError;
  const int nStatus =
      RunFilterOver(FindListFolder(GetListPlaces()), source, sink, platform::StdoutIsTerminal(), &strError);
  if (nStatus != 0) platform::WriteStderr("muffra: " + strError + "\n");
  return nStatus;
}
