// The filter driver: both lists loaded and built, then the read loop over
// standard input and output. Entry point: RunFilter. Both lists are built in
// their files' own buffers (LIST_LOAD_PEAK_FACTOR); memory that runs out while a list is loaded or
// built leaves that list empty. Start-up is O(list sizes) plus the patterns'
// compilation; per line, what FilterLines costs.
#include "Filter.h"

#include <memory>
#include <new>
#include <utility>

#include "ExeDirectory.h"
#include "RegBudgets.h"

namespace {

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

std::unique_ptr<CExactList> LoadExactList(const std::string& directory) {
  try {
    CListFileBytes file;
    if (ReadWholeFile(directory + EXACT_LIST_NAME, file.m_bytes)) return std::make_unique<CExactList>(std::move(file));
  } catch (const std::bad_alloc&) {
  }
  return BuildStage<CExactList>(std::vector<std::string>());
}

std::unique_ptr<CPatternStage> LoadPatternStage(const std::string& directory) {
  // Built in its file's own buffer, as the exact list is: the entries are
  // views into it, and memory that runs out for one costs that entry alone.
  try {
    CListFileBytes file;
    if (ReadWholeFile(directory + PATTERN_LIST_NAME, file.m_bytes)) return std::make_unique<CPatternStage>(std::move(file));
  } catch (const std::bad_alloc&) {
  }
  return BuildStage<CPatternStage>(std::vector<std::string>());
}

int RunFilterOver(const std::string& directory, platform::CByteSource& source, platform::CByteSink& sink,
                  bool bTerminal, std::string* pError) {
  std::string strError;
  try {
    // The exact list is built in its file's own buffer: its entries are never
    // held as separate strings.
    CLoadHeadroom headroom;
    const std::unique_ptr<CExactList> pExactList = LoadExactList(directory);
    const std::unique_ptr<CPatternStage> pPatternStage = LoadPatternStage(directory);
    headroom.Release();

    platform::COutputStream output(sink, bTerminal);
    platform::CInputStream input(source, [&output] { output.Flush(); });
    input.SetCutLineHandler([&output, &input](const char* pData, std::size_t nSize, bool bLineEnd,
                                              bool bBufferFull) {
      const std::size_t nTaken = PassCutLine(output, pData, nSize, bLineEnd, bBufferFull);
      if (output.Failed()) input.Stop();
      return nTaken;
    });
    FilterLines(input, output, *pExactList, *pPatternStage);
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

int RunFilter() {
  if (!platform::InitConsole()) return 0;
  platform::InitHeap();
  // Reading a file that the output grows would never end.
  if (platform::StdinIsStdout()) {
    platform::WriteStderr("muffra: input file is output file\n");
    return 2;
  }
  platform::CStdinSource source;
  platform::CStdoutSink sink;
  std::string strError;
  const int nStatus = RunFilterOver(GetExeDirectory(), source, sink, platform::StdoutIsTerminal(), &strError);
  if (nStatus != 0) platform::WriteStderr("muffra: " + strError + "\n");
  return nStatus;
}
