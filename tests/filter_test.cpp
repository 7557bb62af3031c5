// The filter driver and its streams: trimming, the exact stage (hash set
// against the plain scan and an independent oracle), the line reader over
// awkward block boundaries, the output buffer, and the read loop against a
// model of the filter on random inputs.
#include <gtest/gtest.h>

#include <cctype>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "Filter.h"
#include "ListFiles.h"
#include "Streams.h"
#include "support/StringStreams.h"
#include "support/TestText.h"

namespace {

using namespace std::string_literals;

using platform::CByteSink;
using platform::CByteSource;
using platform::CInputStream;
using platform::COutputStream;
using testsupport::CScriptedSource;
using testsupport::ModelLines;
using testsupport::RandomText;
using testsupport::WithPlatformLineEnds;

// ---- fakes -----------------------------------------------------------------

class CRecordingSink : public CByteSink {
 public:
  void Write(const char* pData, std::size_t nSize) override { m_writes.emplace_back(pData, nSize); }
  std::string All() const {
    std::string all;
    for (const std::string& write : m_writes) all += write;
    return all;
  }
  std::vector<std::string> m_writes;
};

std::vector<std::string> ReadAllLines(CInputStream& input) {
  std::vector<std::string> lines;
  char* pLine = nullptr;
  std::size_t nLength = 0;
  while (input.ReadLine(pLine, nLength)) {
    lines.emplace_back(pLine, nLength);
    pLine[nLength] = '\0';  // the caller may overwrite the byte after the line
  }
  return lines;
}


// ---- trimming and the exact comparison ----------------------------------------

// The line without the bytes TrimLineEnd trims.
std::string TrimmedEnd(std::string line) {
  line.resize(TrimLineEnd(line.data(), line.size()));
  return line;
}

TEST(TrimLineEnd, RemovesOnlyTrailingCrLfAndSpace) {
  struct {
    std::string line, expected;
  } cases[] = {
      {"abc   ", "abc"},       {"   abc", "   abc"},   {"abc\t", "abc\t"},  {"abc \t ", "abc \t"},
      {"abc\r", "abc"},        {"abc\r\n \r", "abc"},   {"a\rb", "a\rb"},    {"   ", ""},
      {"", ""},                {"\r\n", ""},            {"x\v\f", "x\v\f"},  {"a\0 "s, "a\0"s},
      {"ab\xA0", "ab\xA0"},
  };
  for (auto& testCase : cases) {
    EXPECT_EQ(TrimmedEnd(testCase.line), testCase.expected);
    EXPECT_EQ(TrimLineEnd(testCase.line.data(), testCase.line.size()), testCase.expected.size());
  }
}

// Independent statement of the comparison: fold A-Z only, then compare.
bool OracleEqual(const std::string& left, const std::string& right) {
  auto fold = [](std::string text) {
    for (char& ch : text) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return text;
  };
  return fold(left) == fold(right);
}

TEST(ExactStage, ComparisonFoldsOnlyAsciiCapitals) {
  struct {
    std::string entry, line;
    bool bEqual;
  } cases[] = {
      {"Build succeeded", "build SUCCEEDED", true},
      {"Build succeeded", "Build succeeded", true},
      {"Build succeeded", " Build succeeded", false},
      {"Build succeeded", "Build succeeded.", false},
      {"abc", "ab", false},
      {"@[`{", "@[`{", true},
      {"@", "`", false},  // 0x40 and 0x60 are no letters
      {"[", "{", false},  // 0x5B and 0x7B neither
      {"\x9A", "\x81", false},  // capital and small u with diaeresis in code page 437
      {"\xC4", "\xE4", false},  // nor are the code page 1252 letters folded
      {"a\tb", "A\tB", true},
      {"", "", true},
  };
  for (auto& testCase : cases) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(testCase.entry, testCase.line), testCase.bEqual)
        << testCase.entry << " / " << testCase.line;
    EXPECT_EQ(OracleEqual(testCase.entry, testCase.line), testCase.bEqual);
    const CExactList exact({testCase.entry});
    EXPECT_EQ(exact.MatchesExactList(testCase.line.c_str(), testCase.line.size()), testCase.bEqual);
  }
}

TEST(ExactStage, EntryEndingInSpaceNeverDropsALine) {
  const CExactList exact({"done ", "done\r"});
  for (const std::string raw : {"done", "done ", "done  ", "DONE \r", "done\r"}) {
    const std::size_t nLength = TrimLineEnd(raw.data(), raw.size());
    EXPECT_FALSE(exact.MatchesExactList(raw.data(), nLength)) << raw;
  }
}

TEST(ExactStage, HashSetAgreesWithPlainScanOnRandomLists) {
  // Bytes next to the letter ranges and high bytes make folding mistakes show.
  const std::string alphabet = "aAbBzZ@[`{ \t\x81\x9A\xC1\xE1";
  std::mt19937 random(12345);
  auto randomText = [&](std::size_t nMax) { return RandomText(random, alphabet, nMax); };
  for (int nRound = 0; nRound < 200; ++nRound) {
    std::vector<std::string> entries(random() % 12);
    for (std::string& entry : entries) entry = randomText(4);
    const CExactList exact(entries);
    for (int nLine = 0; nLine < 200; ++nLine) {
      const std::string line = randomText(5);
      const bool bOracle = std::any_of(entries.begin(), entries.end(),
                                       [&](const std::string& entry) { return OracleEqual(entry, line); });
      ASSERT_EQ(MatchesExactList(line, entries), bOracle) << line;
      ASSERT_EQ(exact.MatchesExactList(line.data(), line.size()), bOracle) << line;
    }
  }
}

TEST(ExactStage, HashSetAgreesWithPlainScanOnEveryBytePairAtEveryWordPosition) {
  // Every byte value against every other, at each of the positions of two
  // words and a tail: the fold done on whole words must equal the fold of
  // one byte at a time, for letters, the bytes beside them and high bytes.
  const std::string base = "aB@[`{Zz0_ \x81\xC1\xFF\x7F\x1A" "cDe";  // 19 bytes
  for (int nEntry = 0; nEntry < 256; ++nEntry) {
    for (std::size_t nPos = 0; nPos < base.size(); nPos += 3) {
      std::string entry = base;
      entry[nPos] = static_cast<char>(nEntry);
      entry.resize(nPos + 1 + (nEntry % 4 == 0 ? base.size() - nPos - 1 : static_cast<std::size_t>(nEntry % 7)));
      const CExactList exact({entry, entry.substr(0, nPos)});
      for (int nLine = 0; nLine < 256; ++nLine) {
        std::string line = entry;
        line[nPos] = static_cast<char>(nLine);
        const bool bOracle = OracleEqual(entry, line) || OracleEqual(entry.substr(0, nPos), line);
        ASSERT_EQ(exact.MatchesExactList(line.data(), line.size()), bOracle)
            << "entry byte " << nEntry << ", line byte " << nLine << " at " << nPos;
      }
    }
  }
}

TEST(ExactStage, HashSetAgreesWithPlainScanOnLargeListsWithCollisions) {
  // Many entries of few lengths and a small alphabet: long probe runs, equal
  // tags, duplicates in other letter case, and look-ups of every entry, of
  // its neighbours one byte off and of random texts.
  const std::string alphabet = "aAbB@[`{\xFC\x81";
  std::mt19937 random(777);
  for (const std::size_t nEntries : {1u, 7u, 64u, 3000u, 40000u}) {
    std::vector<std::string> entries(nEntries);
    for (std::string& entry : entries) {
      entry.resize(random() % 3 == 0 ? random() % 24 : 9 + random() % 3);
      for (char& ch : entry) ch = alphabet[random() % alphabet.size()];
    }
    const CExactList exact(entries);
    std::unordered_set<std::string> folded;
    for (const std::string& entry : entries) folded.insert(FoldAsciiCase(entry));
    auto oracle = [&](const std::string& line) { return folded.count(FoldAsciiCase(line)) != 0; };
    for (std::size_t k = 0; k < std::min<std::size_t>(nEntries, 5000); ++k) {
      std::string line = entries[random() % nEntries];
      for (char& ch : line) {
        if (random() % 2 != 0 && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      }
      ASSERT_TRUE(exact.MatchesExactList(line.data(), line.size())) << line;
      if (!line.empty()) {
        line[random() % line.size()] = alphabet[random() % alphabet.size()];
        ASSERT_EQ(exact.MatchesExactList(line.data(), line.size()), oracle(line)) << line;
        line.pop_back();
        ASSERT_EQ(exact.MatchesExactList(line.data(), line.size()), oracle(line)) << line;
      }
    }
    if (nEntries <= 64) {
      for (const std::string& line : entries) ASSERT_TRUE(MatchesExactList(line, entries));
    }
  }
}

TEST(ExactStage, ListFileBytesGiveTheSameListAsSplitLines) {
  // The list built in a file's own buffer against SplitLines, the code-page
  // conversion and the plain scan, on random files of separators, NULs,
  // letters and the converted byte, and on lines with the same bytes.
  const std::string alphabet = "aAzZ@[ \r\n\x1A\xFC\x81"s + '\0';
  std::mt19937 random(4242);
  auto randomText = [&](std::size_t nMax) { return RandomText(random, alphabet, nMax); };
  for (int nRound = 0; nRound < 3000; ++nRound) {
    const std::string fileBytes = randomText(nRound < 2000 ? 8 : 40);
    std::vector<char> bytes(fileBytes.begin(), fileBytes.end());
    std::vector<std::string> entries;
    SplitLines(bytes, entries);
    for (std::string& entry : entries) ConvertEntryCodePage(entry);
    CListFileBytes file{platform::CRawBytes(fileBytes.begin(), fileBytes.end())};
    const CExactList exact(std::move(file));
    std::vector<std::string> lines = entries;
    for (int k = 0; k < 30; ++k) lines.push_back(randomText(6));
    for (const std::string& entry : entries) lines.push_back(entry + "\0"s + entry);
    for (const std::string& line : lines) {
      ASSERT_EQ(exact.MatchesExactList(line.data(), line.size()), MatchesExactList(line, entries))
          << "file " << testing::PrintToString(fileBytes) << ", line " << testing::PrintToString(line);
    }
  }
}

TEST(ExactStage, ListFileOfSeveralMegabytesInItsOwnBlock) {
  // A list file past the size from which its buffer is a block of its own
  // (not zeroed before the read): every entry, its other case and its near
  // misses answer as the plain scan over the split list does.
  std::string fileBytes;
  std::vector<std::string> entries;
  for (int i = 0; fileBytes.size() <= platform::LARGE_BLOCK_BYTES + 4096; ++i) {
    std::string entry = "Entry " + std::to_string(i * 7919) + (i % 3 == 0 ? " Built\xFC" : " ok");
    fileBytes += entry + (i % 5 == 0 ? "\r\n" : "\n");
    entries.push_back(entry);
  }
  fileBytes.pop_back();  // no closing break: no empty entry
  std::vector<std::string> split;
  {
    std::vector<char> bytes(fileBytes.begin(), fileBytes.end());
    SplitLines(bytes, split);
    for (std::string& entry : split) ConvertEntryCodePage(entry);
  }
  CListFileBytes file{platform::CRawBytes(fileBytes.begin(), fileBytes.end())};
  const CExactList exact(std::move(file));
  for (std::size_t i = 0; i < entries.size(); i += 1499) {
    std::vector<std::string> lines = {split[i], FoldAsciiCase(split[i]), split[i] + "x", split[i].substr(1)};
    for (char& ch : lines.back()) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const std::string& line : lines) {
      ASSERT_EQ(exact.MatchesExactList(line.data(), line.size()), MatchesExactList(line, split)) << line;
    }
    ASSERT_TRUE(exact.MatchesExactList(split[i].data(), split[i].size()));
  }
}

TEST(ExactStage, EntriesWithInnerNulOrSeparatorsMatchOnlyThemselves) {
  // Entries given as strings may hold any byte: they match whole, as the
  // plain scan says, and never as the text before the odd byte.
  const std::vector<std::string> entries = {"ab\0cd"s, "done\r", "x\ny", "\x1A", "Ab"};
  const CExactList exact(entries);
  for (const std::string& line : {"ab\0cd"s, "AB\0CD"s, "ab"s, "ab\0"s, "done"s, "DONE\r"s, "x"s, "X\nY"s,
                                 "\x1A"s, ""s, "ab\0ce"s}) {
    EXPECT_EQ(exact.MatchesExactList(line.data(), line.size()), MatchesExactList(line, entries))
        << testing::PrintToString(line);
  }
}

// ---- the line reader ---------------------------------------------------------

struct CReaderCase {
  const char* pszName;
  std::string input;
  std::size_t nBlockSize;
  std::vector<std::size_t> chunks;  // sizes of the reads the source gives
};

TEST(InputStream, SplitsLinesAcrossAnyBlockBoundary) {
  const CReaderCase cases[] = {
      {"empty input", "", 4, {}},
      {"a lone line feed", "\n", 4, {}},
      {"no final line feed", "abc\ndef", 4, {}},
      {"line split across blocks", "abcdefgh\nij\n", 4, {}},
      {"line of several blocks", std::string(37, 'x') + "\n" + std::string(9, 'y'), 4, {}},
      {"line feed at a block edge", "abc\ndefg\nhijk\n", 4, {}},
      {"one byte per read", "ab\n\ncd\nef", 16, {1}},
      {"uneven reads", "first line\nsecond\n\nthird without end", 8, {3, 1, 7, 2}},
      {"empty lines only", "\n\n\n", 2, {}},
      {"nul inside a line", "ab\0cd\n\0\n"s, 3, {}},
      {"carriage returns stay in the line", "a\rb\r\nc\r\r", 4, {}},
      {"ctrl-z is an ordinary byte", "a\x1A" "b\n\x1A\n", 4, {}},
      {"large block, many lines", std::string(1000, 'q') + "\n" + std::string(5000, '\n'), 65536, {777}},
  };
  for (const CReaderCase& testCase : cases) {
    CScriptedSource source(testCase.input, testCase.chunks);
    CInputStream input(source, nullptr, false, testCase.nBlockSize);
    EXPECT_EQ(ReadAllLines(input), ModelLines(testCase.input, false)) << testCase.pszName;
  }
}

TEST(InputStream, TextModeEndsTheInputAtCtrlZ) {
  struct {
    std::string input;
    std::vector<std::string> expected;
  } cases[] = {
      {"abc\x1A" "def\n", {"abc"}},
      {"abc\n\x1A" "def\n", {"abc"}},
      {"\x1A" "abc\n", {}},
      {"ab\ncdefgh\x1Aij\nkl", {"ab", "cdefgh"}},
      {"a\r\nb\r\n", {"a\r", "b\r"}},
  };
  for (auto& testCase : cases) {
    CScriptedSource source(testCase.input, {2});
    CInputStream input(source, nullptr, true, 4);
    EXPECT_EQ(ReadAllLines(input), testCase.expected);
  }
}

TEST(InputStream, AgreesWithModelOnRandomInputAndChunking) {
  std::mt19937 random(777);
  const std::string alphabet = "ab \r\n\n\n\x1A"s + std::string(1, '\0');
  for (int nRound = 0; nRound < 400; ++nRound) {
    std::string text(random() % 200, 'a');
    for (char& ch : text) ch = alphabet[random() % alphabet.size()];
    std::vector<std::size_t> chunks(1 + random() % 4);
    for (std::size_t& nChunk : chunks) nChunk = 1 + random() % 9;
    const std::size_t nBlock = 1 + random() % 16;
    for (const bool bTextMode : {false, true}) {
      CScriptedSource source(text, chunks);
      CInputStream input(source, nullptr, bTextMode, nBlock);
      ASSERT_EQ(ReadAllLines(input), ModelLines(text, bTextMode)) << "round " << nRound;
    }
  }
}

TEST(InputStream, FlushesOnlyBeforeAReadThatWouldWait) {
  // The second and fourth reads would wait; the others find data ready.
  CScriptedSource source("one\ntwo\nthree\n", {4}, {false, true, false, true});
  CInputStream input(source, [&] { source.m_events += 'F'; }, false, 4);
  EXPECT_EQ(ReadAllLines(input), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(source.m_events.substr(0, 6), "RFRRFR");
}

// ---- the output buffer -------------------------------------------------------

TEST(OutputStream, PipeOutputLeavesInBlocksAndOnFlush) {
  CRecordingSink sink;
  {
    COutputStream output(sink, false, false, 16);
    output.WriteLine("abc", 3);
    output.WriteLine("", 0);
    EXPECT_TRUE(sink.m_writes.empty()) << "nothing leaves before the block is full";
    output.WriteLine("0123456789", 10);  // 4 + 1 + 11 = 16 bytes: fits exactly
    EXPECT_TRUE(sink.m_writes.empty());
    output.WriteLine("x", 1);
    EXPECT_EQ(sink.m_writes, std::vector<std::string>{"abc\n\n0123456789\n"});
    output.WriteLine(std::string(40, 'L').c_str(), 40);  // longer than the buffer: whole, in order
    EXPECT_EQ(sink.All(), "abc\n\n0123456789\nx\n" + std::string(40, 'L') + "\n");
    output.WriteLine("tail", 4);
  }  // the destructor flushes
  EXPECT_EQ(sink.All(), "abc\n\n0123456789\nx\n" + std::string(40, 'L') + "\ntail\n");
  for (const std::string& write : sink.m_writes) {
    EXPECT_TRUE(write.size() <= 16 || write == std::string(40, 'L')) << write;
  }
}

TEST(OutputStream, TerminalShowsEachLineAtOnce) {
  CRecordingSink sink;
  COutputStream output(sink, true, false, 64);
  output.WriteLine("first", 5);
  EXPECT_EQ(sink.m_writes, std::vector<std::string>{"first\n"});
  output.WriteLine("a\0b"s.c_str(), 3);
  ASSERT_EQ(sink.m_writes.size(), 2u);
  EXPECT_EQ(sink.m_writes[1], "a\0b\n"s);
}

TEST(OutputStream, TextModeEndsLinesWithCrLf) {
  CRecordingSink sink;
  {
    COutputStream output(sink, false, true, 8);
    output.WriteLine("ab", 2);
    output.WriteLine("", 0);
    output.WriteLine("cdefghijk", 9);
  }
  EXPECT_EQ(sink.All(), "ab\r\n\r\ncdefghijk\r\n");
}

// ---- the read loop ------------------------------------------------------------

std::string RunLoop(const std::string& strInput, const std::vector<std::string>& exactEntries,
                    std::size_t nBlockSize = 5) {
  CScriptedSource source(strInput, {3, 7, 1});
  CRecordingSink sink;
  {
    COutputStream output(sink, false, false, 8);
    CInputStream input(source, [&] { output.Flush(); }, false, nBlockSize);
    const CExactList exact(exactEntries);
    CPatternStage patterns({});
    FilterLines(input, output, exact, patterns);
  }
  return sink.All();
}

TEST(FilterLines, DecidesOnTextBeforeNulAndWritesTheWholeLine) {
  struct {
    const char* pszName;
    std::string input;
    std::vector<std::string> exact;
    std::string expected;
  } cases[] = {
      {"no lists keep everything, trimmed", "abc   \n   abc\nx\t\r\n", {}, "abc\n   abc\nx\t\n"},
      {"empty input writes nothing", "", {}, ""},
      {"last line without break gets one", "a\nb", {}, "a\nb\n"},
      {"blank lines stay without an empty entry", "\n  \n\r\n", {"x"}, "\n\n\n"},
      {"empty entry drops blank lines", "\n  \na\n\r\n", {""}, "a\n"},
      {"exact entry ignores ASCII case", "build SUCCEEDED\nBuild succeeded  \n Build succeeded\nBuild succeeded.\n",
       {"Build succeeded"}, " Build succeeded\nBuild succeeded.\n"},
      {"per-cent signs are data", "100%s %d %n\n", {}, "100%s %d %n\n"},
      {"nul: decided on the text before it", "skip\0 anything  \nkeep\0x \n"s, {"skip"},
       "keep\0x\n"s},
      {"nul after trailing spaces: decided trimmed, written whole", "skip  \0tail\nkeep \0\n"s,
       {"skip"}, "keep \0\n"s},
      {"nul first: decided as the empty line", "\0abc\n"s, {""}, ""},
      {"cr inside a line stays", "a\rb\r\n", {}, "a\rb\n"},
  };
  for (auto& testCase : cases) {
    EXPECT_EQ(RunLoop(testCase.input, testCase.exact), testCase.expected) << testCase.pszName;
  }
}

// ---- streams that fail -------------------------------------------------------------

// Hands out its bytes in reads of nChunk, then fails instead of ending.
class CFailingSource : public CByteSource {
 public:
  CFailingSource(std::string bytes, std::size_t nChunk) : m_bytes(std::move(bytes)), m_nChunk(nChunk) {}
  std::size_t Read(char* pBuffer, std::size_t nSize) override {
    ++m_nReads;
    const std::size_t nGive = std::min({nSize, m_nChunk, m_bytes.size() - m_nPos});
    if (nGive == 0) {
      Fail("Input/output error");
      return 0;
    }
    std::copy_n(m_bytes.data() + m_nPos, nGive, pBuffer);
    m_nPos += nGive;
    return nGive;
  }
  bool WouldWait() override { return false; }
  std::size_t m_nReads = 0;

 private:
  std::string m_bytes;
  std::size_t m_nChunk;
  std::size_t m_nPos = 0;
};

// Takes nAccepted writes, then fails every one; records what it took.
class CFailingSink : public CByteSink {
 public:
  explicit CFailingSink(std::size_t nAccepted) : m_nAccepted(nAccepted) {}
  void Write(const char* pData, std::size_t nSize) override {
    ++m_nCalls;
    if (m_nCalls > m_nAccepted) {
      Fail("No space left on device");
      return;
    }
    m_text.append(pData, nSize);
  }
  std::string m_text;
  std::size_t m_nCalls = 0;

 private:
  std::size_t m_nAccepted;
};

TEST(FilterRun, AReadErrorWritesWhatCameAndEndsWithStatusTwo) {
  const std::string directory = "no such folder/";
  CFailingSource source("one\ntwo\nthree without end", 4);
  CRecordingSink sink;
  std::string strError;
  EXPECT_EQ(RunFilterOver(directory, source, sink, false, &strError), 2);
  EXPECT_EQ(strError, "read error: Input/output error");
  // What came before the failure is filtered as usual, the unfinished line
  // too; the status tells that the input did not end properly.
  EXPECT_EQ(sink.All(), WithPlatformLineEnds("one\ntwo\nthree without end\n"));
}

TEST(FilterRun, AWriteErrorStopsTheRunAndWritesNothingAfterIt) {
  // Lines of every size around the output block: after the first failed
  // write nothing more reaches the sink, the input is read no further, and
  // the run reports it.
  std::string input;
  for (int i = 0; i < 5000; ++i) input += std::string(static_cast<std::size_t>(i % 100 == 0 ? 70000 : i % 50), 'x') + "\n";
  for (const std::size_t nAccepted : {0u, 1u, 2u, 5u}) {
    SCOPED_TRACE(nAccepted);
    CFailingSource source(input, 65536);
    CFailingSink sink(nAccepted);
    std::string strError;
    EXPECT_EQ(RunFilterOver("no such folder/", source, sink, false, &strError), 2);
    EXPECT_EQ(strError, "write error: No space left on device");
    EXPECT_EQ(sink.m_nCalls, nAccepted + 1) << "no write after the failed one";
    EXPECT_LT(source.m_nReads * 65536, input.size()) << "the input is not read to its end";
    EXPECT_FALSE(source.Failed());
  }
  // The same run with streams that do not fail.
  CScriptedSource clean(input, {});
  CRecordingSink all;
  std::string strError;
  EXPECT_EQ(RunFilterOver("no such folder/", clean, all, false, &strError), 0);
  EXPECT_EQ(strError, "");
  EXPECT_TRUE(all.All() == WithPlatformLineEnds(input));
}

TEST(OutputStream, NothingLeavesAfterTheSinkFailed) {
  for (const bool bTerminal : {false, true}) {
    CFailingSink sink(1);
    COutputStream output(sink, bTerminal, false, 8);
    output.WriteLine("abcdef", 6);
    output.Flush();
    EXPECT_EQ(sink.m_text, "abcdef\n");
    EXPECT_FALSE(output.Failed());
    output.WriteLine("gh", 2);
    output.Flush();
    EXPECT_TRUE(output.Failed());
    output.WriteLine(std::string(50, 'L').c_str(), 50);
    output.WritePiece("piece", 5);
    output.EndLine();
    output.Flush();
    EXPECT_EQ(sink.m_nCalls, 2u) << "bTerminal " << bTerminal;
    EXPECT_EQ(sink.m_text, "abcdef\n");
  }
}

TEST(InputStream, StopEndsTheInputAtOnce) {
  CScriptedSource source("one\ntwo\nthree\n", {});
  CInputStream input(source, nullptr, false, 64);
  char* pLine = nullptr;
  std::size_t nLength = 0;
  ASSERT_TRUE(input.ReadLine(pLine, nLength));
  EXPECT_EQ(std::string(pLine, nLength), "one");
  input.Stop();
  EXPECT_FALSE(input.ReadLine(pLine, nLength)) << "lines already read in are not handed out";
  EXPECT_EQ(source.m_events, "R");
}

// The filter as a model: decide on the trimmed text before the first NUL,
// write the trimmed whole line.
std::string ModelFilter(const std::string& input, const std::vector<std::string>& exactEntries) {
  std::string output;
  for (std::string line : ModelLines(input, false)) {
    const std::string decision = TrimmedEnd(line.substr(0, line.find('\0')));
    line = TrimmedEnd(line);
    const bool bDropped = std::any_of(exactEntries.begin(), exactEntries.end(),
                                      [&](const std::string& entry) { return OracleEqual(entry, decision); });
    if (!bDropped) output += line + "\n";
  }
  return output;
}

TEST(FilterLines, AgreesWithModelOnRandomInput) {
  std::mt19937 random(4242);
  const std::string alphabet = "aAb \r\n\n"s + std::string(1, '\0');
  for (int nRound = 0; nRound < 300; ++nRound) {
    std::string text(random() % 120, 'a');
    for (char& ch : text) ch = alphabet[random() % alphabet.size()];
    std::vector<std::string> entries(random() % 4);
    for (std::string& entry : entries) {
      entry.assign(random() % 3, 'a');
      for (char& ch : entry) ch = "aAb "[random() % 4];
    }
    ASSERT_EQ(RunLoop(text, entries, 1 + random() % 8), ModelFilter(text, entries)) << "round " << nRound;
  }
}

}  // namespace
