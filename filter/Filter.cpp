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
    if (exactList.MatchesExactList(pszDecision, nDecision)) return;
    if (patternStage.MatchesPatternList(pszDecision, nDecision)) return;
    output.WriteLine(pLine, nWritten);
  });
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

void RunFilterOver(const std::string& directory, platform::CByteSource& source, platform::CByteSink& sink,
                   bool bTerminal) {
  try {
    std::vector<std::string> exactEntries;
    std::vector<std::string> patternEntries;
    LoadLists(directory, exactEntries, patternEntries);
    const std::unique_ptr<CExactList> pExactList = BuildStage<CExactList>(exactEntries);
    const std::unique_ptr<CPatternStage> pPatternStage = BuildStage<CPatternStage>(patternEntries);

    platform::COutputStream output(sink, bTerminal);
    platform::CInputStream input(source, [&output] { output.Flush(); });
    FilterLines(input, output, *pExactList, *pPatternStage);
    output.Flush();
  } catch (const std::bad_alloc&) {
    // A line too long for the memory left cannot be decided. The filter
    // stays silent and ends; lines kept so far have been written out by the
    // output stream's destructor. (Memory that runs out while the lists are
    // loaded or built only empties that list; see LoadListFile, BuildStage.)
  }
}

int RunFilter() {
  if (!platform::InitConsole()) return 0;
  platform::CStdinSource source;
  platform::CStdoutSink sink;
  RunFilterOver(GetExeDirectory(), source, sink, platform::StdoutIsTerminal());
  return 0;
}
