// Reading ahead on a second thread: a long input from a source that never
// waits is handed out line for line as the one-thread stream hands it out
// (the line model), whatever the line lengths (lines longer than the room
// in front of a block end the reading ahead half way), read errors end it
// as they end any input, Stop ends it at once, and pending output is
// flushed before the stream waits for the thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Streams.h"
#include "support/StringStreams.h"
#include "support/TestText.h"

using platform::CByteSource;
using platform::CInputStream;
using platform::READ_AHEAD_AFTER;
using platform::READ_AHEAD_BLOCK;
using platform::READ_AHEAD_ROOM;
using testsupport::CScriptedSource;
using testsupport::ModelLines;

namespace {

// Lines of 0 to 300 bytes with NULs and CRs among the letters, and with
// nLongEvery > 0 about one in nLongEvery lines longer than the room kept in
// front of a block (some longer than a block); nBytes in all, the last line
// without LF when bOpenEnd.
std::string RandomInput(std::mt19937& random, std::size_t nBytes, std::size_t nLongEvery, bool bOpenEnd) {
  std::string text;
  text.reserve(nBytes + READ_AHEAD_BLOCK * 2);
  const char letters[] = {'a', 'b', ' ', '\r', '\0', 'x'};
  while (text.size() < nBytes) {
    std::size_t nLength = random() % 301;
    if (nLongEvery > 0 && random() % nLongEvery == 0) {
      nLength = READ_AHEAD_ROOM + 1 + random() % (random() % 2 == 0 ? 64 : 2 * READ_AHEAD_BLOCK);
    }
    for (std::size_t i = 0; i < nLength; ++i) text += letters[random() % sizeof letters];
    text += '\n';
  }
  if (bOpenEnd) text += "last line";
  return text;
}

// Every line the stream hands out, taking them by ReadLines and ReadLine in
// turn; bSawReadAhead tells whether the second thread ever ran.
std::vector<std::string> ReadAll(CInputStream& input, std::mt19937& random, bool& bSawReadAhead) {
  std::vector<std::string> lines;
  CInputStream::SLineSpan spans[64];
  bSawReadAhead = false;
  for (;;) {
    bSawReadAhead = bSawReadAhead || input.ReadsAhead();
    if (random() % 4 == 0) {
      char* pLine = nullptr;
      std::size_t nLength = 0;
      if (!input.ReadLine(pLine, nLength)) break;
      pLine[nLength] = '\0';  // the byte after a line is the stream's own
      lines.emplace_back(pLine, nLength);
      continue;
    }
    const std::size_t n = input.ReadLines(spans, 1 + random() % 64);
    if (n == 0) break;
    for (std::size_t i = 0; i < n; ++i) spans[i].pLine[spans[i].nLength] = '\0';
    for (std::size_t i = 0; i < n; ++i) lines.emplace_back(spans[i].pLine, spans[i].nLength);
  }
  return lines;
}

}  // namespace

TEST(ReadAhead, HandsOutTheLinesOfTheModelWhateverTheLineLengths) {
  std::mt19937 random(20261215);
  for (int nRound = 0; nRound < 12; ++nRound) {
    // Rounds 0-3: short lines only; then long lines now and then, which end
    // the reading ahead where the first one comes.
    const std::size_t nLongEvery = nRound < 4 ? 0 : 2000 + random() % 20000;
    const std::string text = RandomInput(random, READ_AHEAD_AFTER + random() % (3 * READ_AHEAD_AFTER),
                                         nLongEvery, nRound % 3 == 1);
    std::vector<std::size_t> chunks{READ_AHEAD_BLOCK};
    if (nRound % 2 == 1) chunks = {1 + random() % 5000, 1 + random() % 100000, READ_AHEAD_BLOCK};
    CScriptedSource source(text, chunks);
    source.m_bNeverWaits = true;
    CInputStream input(source, nullptr, false, 1 + random() % 70000);
    bool bSawReadAhead = false;
    const std::vector<std::string> lines = ReadAll(input, random, bSawReadAhead);
    ASSERT_EQ(lines, ModelLines(text, false)) << "round " << nRound;
#if !defined(_WIN32)
    if (nLongEvery == 0) {
      EXPECT_TRUE(bSawReadAhead) << "round " << nRound;
    }
#endif
    EXPECT_FALSE(input.ReadsAhead());
  }
}

TEST(ReadAhead, NotForSourcesThatMayWaitNorInTextModeNorForShortInputs) {
  std::mt19937 random(7);
  const std::string text = RandomInput(random, 2 * READ_AHEAD_AFTER, 0, false);
  struct SCase {
    bool bNeverWaits;
    bool bTextMode;
    std::size_t nBytes;
  };
  for (const SCase c : {SCase{false, false, text.size()}, SCase{true, true, text.size()},
                        SCase{true, false, READ_AHEAD_AFTER / 2}}) {
    const std::string input = text.substr(0, c.nBytes);
    CScriptedSource source(input, {});
    source.m_bNeverWaits = c.bNeverWaits;
    CInputStream stream(source, nullptr, c.bTextMode);
    bool bSawReadAhead = true;
    EXPECT_EQ(ReadAll(stream, random, bSawReadAhead), ModelLines(input, c.bTextMode));
    EXPECT_FALSE(bSawReadAhead);
  }
}

namespace {

// Hands out its text, then fails: a read error after nFailAt bytes.
class CFailingSource : public CByteSource {
 public:
  CFailingSource(std::string text, std::size_t nFailAt) : m_text(std::move(text)), m_nFailAt(nFailAt) {}
  std::size_t Read(char* pBuffer, std::size_t nSize) override {
    const std::size_t n = std::min(nSize, m_nFailAt - m_nAt);
    if (n == 0) {
      Fail("Input/output error");
      return 0;
    }
    std::memcpy(pBuffer, m_text.data() + m_nAt, n);
    m_nAt += n;
    return n;
  }
  bool WouldWait() override { return false; }
  bool NeverWaits() override { return true; }

 private:
  std::string m_text;
  std::size_t m_nFailAt;
  std::size_t m_nAt = 0;
};

}  // namespace

TEST(ReadAhead, AReadErrorEndsTheInputAfterTheBytesBeforeIt) {
  std::mt19937 random(99);
  const std::string text = RandomInput(random, 3 * READ_AHEAD_AFTER, 0, false);
  const std::size_t nFailAt = 2 * READ_AHEAD_AFTER + 12345;
  CFailingSource source(text, nFailAt);
  CInputStream input(source, nullptr, false);
  bool bSawReadAhead = false;
  EXPECT_EQ(ReadAll(input, random, bSawReadAhead), ModelLines(text.substr(0, nFailAt), false));
  EXPECT_TRUE(source.Failed());
  EXPECT_EQ(source.Error(), "Input/output error");
}

TEST(ReadAhead, StopEndsTheInputAtOnce) {
  std::mt19937 random(5);
  const std::string text = RandomInput(random, 4 * READ_AHEAD_AFTER, 0, false);
  CScriptedSource source(text, {});
  source.m_bNeverWaits = true;
  CInputStream input(source, nullptr, false);
  CInputStream::SLineSpan spans[64];
  std::size_t nLines = 0;
  while (!input.ReadsAhead()) {
    const std::size_t n = input.ReadLines(spans, 64);
    ASSERT_GT(n, 0u);
    nLines += n;
  }
  input.Stop();
  EXPECT_FALSE(input.ReadsAhead());
  EXPECT_EQ(input.ReadLines(spans, 64), 0u);
  char* pLine = nullptr;
  std::size_t nLength = 0;
  EXPECT_FALSE(input.ReadLine(pLine, nLength));
  EXPECT_LT(nLines, ModelLines(text, false).size());
}

namespace {

// Each read made on the second thread waits (up to a limit) until the
// stream's flush callback has run since the read before ended: the stream
// takes the block of a read before it asks for the next, so it would wait
// for this one without a flush only if it waited without flushing first.
// Counts the reads that reached the limit.
class CGatedSource : public CByteSource {
 public:
  explicit CGatedSource(std::string text) : m_text(std::move(text)), m_mainThread(std::this_thread::get_id()) {}
  std::size_t Read(char* pBuffer, std::size_t nSize) override {
    if (std::this_thread::get_id() != m_mainThread) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (m_nFlushes.load() == m_nFlushesSeen) {
        if (std::chrono::steady_clock::now() > deadline) {
          ++m_nStalls;
          break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    const std::size_t n = std::min(nSize, m_text.size() - m_nAt);
    std::memcpy(pBuffer, m_text.data() + m_nAt, n);
    m_nAt += n;
    m_nFlushesSeen = m_nFlushes.load();
    return n;
  }
  bool WouldWait() override { return false; }
  bool NeverWaits() override { return true; }

  std::atomic<int> m_nFlushes{0};
  int m_nFlushesSeen = 0;  // the flushes when the last read ended
  std::atomic<int> m_nStalls{0};

 private:
  std::string m_text;
  std::size_t m_nAt = 0;
  std::thread::id m_mainThread;
};

}  // namespace

TEST(ReadAhead, FlushesPendingOutputBeforeWaitingForTheThread) {
  std::mt19937 random(11);
  const std::string text = RandomInput(random, READ_AHEAD_AFTER + 6 * READ_AHEAD_BLOCK, 0, false);
  CGatedSource source(text);
  CInputStream input(source, [&source] { ++source.m_nFlushes; }, false);
  bool bSawReadAhead = false;
  EXPECT_EQ(ReadAll(input, random, bSawReadAhead), ModelLines(text, false));
  EXPECT_EQ(source.m_nStalls.load(), 0);
#if !defined(_WIN32)
  EXPECT_TRUE(bSawReadAhead);
  EXPECT_GE(source.m_nFlushes.load(), 6);
#endif
}
