// libFuzzer harness for the read loop: list splitting, the stream layer's
// line assembly over reads of every size, trimming, the NUL rule, the exact
// stage, the pattern stage and the output stream. Entry point:
// LLVMFuzzerTestOneInput. The input is five control bytes (input block size,
// output block size, mode bits, exact list length, pattern list length), the
// exact list file, the pattern list file, then standard input. The real
// FilterLines runs over an in-memory source that hands out reads of
// pseudo-random sizes and says "would wait" at random; a plain model written
// here (list files split by runs of CR, LF and SUB, lines cut at LF, the
// decision text before the first NUL, every pattern asked through its own
// CRegPattern) gives the expected output, which must agree byte for byte.
// Cost per input: linear in its size plus one IsMatch per line and entry.
// Build: clang++ -std=c++20 -fsanitize=fuzzer,address,undefined with
// -I regex -I filter -I platform, regex/*.cpp, filter/{PatternStage,Filter,
// ListFiles}.cpp and platform/{Streams,PlatformPosix}.cpp.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Filter.h"
#include "ListFiles.h"
#include "PatternStage.h"
#include "RegPattern.h"
#include "Streams.h"

namespace {

class CChoppySource : public platform::CByteSource {
 public:
  CChoppySource(const std::string& data, std::uint32_t nSeed) : m_data(data), m_nState(nSeed | 1) {}
  std::size_t Read(char* pBuffer, std::size_t nSize) override {
    const std::size_t nLeft = m_data.size() - m_nAt;
    std::size_t n = 1 + Next() % 9;
    if (Next() % 4 == 0) n = nSize;
    if (n > nSize) n = nSize;
    if (n > nLeft) n = nLeft;
    std::memcpy(pBuffer, m_data.data() + m_nAt, n);
    m_nAt += n;
    return n;
  }
  bool WouldWait() override { return Next() % 3 == 0; }

 private:
  std::uint32_t Next() {
    m_nState ^= m_nState << 13;
    m_nState ^= m_nState >> 17;
    m_nState ^= m_nState << 5;
    return m_nState;
  }
  const std::string& m_data;
  std::size_t m_nAt = 0;
  std::uint32_t m_nState;
};

class CStringSink : public platform::CByteSink {
 public:
  void Write(const char* pData, std::size_t nSize) override { m_text.append(pData, nSize); }
  std::string m_text;
};

bool IsSeparator(char ch) { return ch == '\r' || ch == '\n' || ch == '\x1A'; }

// The list file format, written out plainly.
std::vector<std::string> ModelSplit(const std::string& file) {
  const std::string data = file + '\0';
  std::vector<std::string> entries;
  std::size_t i = 0;
  for (;;) {
    std::size_t j = i;
    while (j < data.size() && !IsSeparator(data[j])) ++j;
    std::string piece = data.substr(i, j - i);
    piece = piece.substr(0, piece.find('\0'));
    for (char& ch : piece) {
      if (static_cast<unsigned char>(ch) == 0xFC) ch = static_cast<char>(0x81);
    }
    entries.push_back(piece);
    if (j == data.size()) break;
    while (j < data.size() && IsSeparator(data[j])) ++j;
    if (j == data.size()) break;  // unreachable: the data ends with its NUL
    i = j;
  }
  return entries;
}

std::string ModelTrim(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string ModelLower(std::string text) {
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  if (nSize < 5 || nSize > 8192) return 0;
  const std::size_t nInBlock = 1 + pData[0] % 32;
  const std::size_t nOutBlock = 2 + pData[1] % 32;
  const bool bTextMode = (pData[2] & 1) != 0;
  const bool bTerminal = (pData[2] & 2) != 0;
  std::size_t nExact = pData[3];
  std::size_t nPattern = pData[4] % 64;
  const char* p = reinterpret_cast<const char*>(pData + 5);
  std::size_t nRest = nSize - 5;
  if (nExact > nRest) nExact = nRest;
  const std::string exactFile(p, nExact);
  p += nExact;
  nRest -= nExact;
  if (nPattern > nRest) nPattern = nRest;
  const std::string patternFile(p, nPattern);
  p += nPattern;
  nRest -= nPattern;
  const std::string input(p, nRest);

  // The real reader, on the bytes as LoadListFile hands them over.
  std::vector<std::string> exactEntries;
  std::vector<std::string> patternEntries;
  std::vector<char> bytes(exactFile.begin(), exactFile.end());
  bytes.push_back('\0');
  SplitLines(bytes, exactEntries);
  bytes.assign(patternFile.begin(), patternFile.end());
  bytes.push_back('\0');
  SplitLines(bytes, patternEntries);
  for (std::string& entry : exactEntries) ConvertEntryCodePage(entry);
  for (std::string& entry : patternEntries) ConvertEntryCodePage(entry);
  if (exactEntries != ModelSplit(exactFile) || patternEntries != ModelSplit(patternFile)) {
    __builtin_printf("disagreement: list splitting\n");
    std::abort();
  }

  // The model's output.
  std::vector<std::unique_ptr<CRegPattern>> patterns;
  for (const std::string& entry : patternEntries) {
    if (!entry.empty()) patterns.push_back(std::make_unique<CRegPattern>(entry.c_str()));
  }
  std::string text = input;
  if (bTextMode) text = text.substr(0, text.find('\x1A'));
  std::string expected;
  for (std::size_t nStart = 0; nStart < text.size();) {
    std::size_t nLf = text.find('\n', nStart);
    if (nLf == std::string::npos) nLf = text.size();
    const std::string line = text.substr(nStart, nLf - nStart);
    nStart = nLf + 1;
    const std::string decision = ModelTrim(line.substr(0, line.find('\0')));
    bool bSuppressed = false;
    for (const std::string& entry : exactEntries) {
      if (ModelLower(entry) == ModelLower(decision)) bSuppressed = true;
    }
    for (const std::unique_ptr<CRegPattern>& pattern : patterns) {
      if (!bSuppressed && pattern->IsMatch(decision.c_str())) bSuppressed = true;
    }
    if (!bSuppressed) expected += ModelTrim(line) + (bTextMode ? "\r\n" : "\n");
  }

  // The real loop.
  CStringSink sink;
  {
    CChoppySource source(input, static_cast<std::uint32_t>(nSize * 2654435761u) ^ pData[0]);
    const CExactList exactList(exactEntries);
    CPatternStage patternStage(patternEntries);
    platform::COutputStream output(sink, bTerminal, bTextMode, nOutBlock);
    platform::CInputStream stream(source, [&output] { output.Flush(); }, bTextMode, nInBlock);
    FilterLines(stream, output, exactList, patternStage);
  }
  if (sink.m_text != expected) {
    __builtin_printf("disagreement: output\n");
    std::abort();
  }
  return 0;
}
