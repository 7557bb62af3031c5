// The filter driver: start-up, the exact stage and the read loop. Entry
// point: RunFilter. Lines are decided in place in the input buffer; only a
// line with a NUL inside whose text before the NUL ends in CR or space has its
// decision text copied. Per line: O(length) for trimming and hashing, one set
// look-up, then the pattern stage.
#include "Filter.h"

#include <cstring>
#include <memory>
#include <new>

#include "ListFiles.h"

namespace {

inline unsigned char FoldAscii(unsigned char ch) {
  return static_cast<unsigned char>(ch - 'A') < 26u ? static_cast<unsigned char>(ch | 0x20) : ch;
}

inline bool IsTrimmed(char ch) { return ch == '\r' || ch == '\n' || ch == ' '; }

}  // namespace

std::size_t TrimLineEnd(const char* pLine, std::size_t nLength) {
  while (nLength > 0 && IsTrimmed(pLine[nLength - 1])) --nLength;
  return nLength;
}

void TrimLineEnd(std::string& line) { line.resize(TrimLineEnd(line.data(), line.size())); }

bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (FoldAscii(static_cast<unsigned char>(left[i])) != FoldAscii(static_cast<unsigned char>(right[i]))) {
      return false;
    }
  }
  return true;
}

std::string FoldAsciiCase(std::string_view text) {
  std::string folded(text);
  for (char& ch : folded) ch = static_cast<char>(FoldAscii(static_cast<unsigned char>(ch)));
  return folded;
}

bool MatchesExactList(const std::string& line, const std::vector<std::string>& exactList) {
  for (const std::string& entry : exactList) {
    if (EqualsIgnoringAsciiCase(line, entry)) return true;
  }
  return false;
}

std::size_t CExactList::CFoldHash::operator()(std::string_view text) const {
  // FNV-1a over the folded bytes: equal texts under the fold hash alike.
  std::size_t nHash = static_cast<std::size_t>(14695981039346656037ull);
  for (const char ch : text) {
    nHash ^= FoldAscii(static_cast<unsigned char>(ch));
    nHash *= static_cast<std::size_t>(1099511628211ull);
  }
  return nHash;
}

CExactList::CExactList(const std::vector<std::string>& exactList) {
  // m_entries is complete before the set takes views of it and never changes.
  m_entries.reserve(exactList.size());
  for (const std::string& entry : exactList) m_entries.push_back(FoldAsciiCase(entry));
  m_set.reserve(m_entries.size());
  for (const std::string& entry : m_entries) {
    if (entry.size() >= m_bLengthUsed.size()) m_bLengthUsed.resize(entry.size() + 1, false);
    m_bLengthUsed[entry.size()] = true;
    m_set.insert(std::string_view(entry));
  }
}

bool CExactList::MatchesExactList(const char* pLine, std::size_t nLength) const {
  if (nLength >= m_bLengthUsed.size() || !m_bLengthUsed[nLength]) return false;
  return m_set.find(std::string_view(pLine, nLength)) != m_set.end();
}

void FilterLines(platform::CInputStream& input, platform::COutputStream& output,
                 const CExactList& exactList, CPatternStage& patternStage) {
  ForEachDecidedLine(input, [&](const char* pLine, std::size_t nWritten, const char* pszDecision,
                                std::size_t nDecision) {
    bool bDropped = false;
    try {
      bDropped = exactList.MatchesExactList(pszDecision, nDecision) ||
                 patternStage.MatchesPatternList(pszDecision, nDecision);
    } catch (const std::bad_alloc&) {
      // A line the matcher runs out of memory for cannot be decided: it is
      // kept, and the next line is decided as usual.
      bDropped = false;
    }
    if (bDropped) return;
    output.WriteLine(pLine, nWritten);
    if (output.Failed()) input.Stop();  // nothing more can be written
  });
}

std::size_t PassCutLine(platform::COutputStream& output, const char* pData, std::size_t nSize, bool bLineEnd,
                        bool bBufferFull) {
  if (bLineEnd) {
    output.WritePiece(pData, TrimLineEnd(pData, nSize));
    output.EndLine();
    return nSize;
  }
  // Trailing CR and space bytes wait for the next piece: they are written
  // only if something other than a line end follows them. (Only a run of
  // them that fills the whole buffer must go out at once.)
  const std::size_t nTrimmed = TrimLineEnd(pData, nSize);
  const std::size_t nTaken = nTrimmed == 0 && bBufferFull ? nSize : nTrimmed;
  output.WritePiece(pData, nTaken);
  return nTaken;
}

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

int RunFilterOver(const std::string& directory, platform::CByteSource& source, platform::CByteSink& sink,
                  bool bTerminal, std::string* pError) {
  std::string strError;
  try {
    std::vector<std::string> exactEntries;
    std::vector<std::string> patternEntries;
    LoadLists(directory, exactEntries, patternEntries);
    const std::unique_ptr<CExactList> pExactList = BuildStage<CExactList>(exactEntries);
    const std::unique_ptr<CPatternStage> pPatternStage = BuildStage<CPatternStage>(patternEntries);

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
    // only empties that list; see LoadListFile, BuildStage.)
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
