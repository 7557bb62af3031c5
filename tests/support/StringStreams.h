// In-memory byte streams for tests of the stream layer's users: a source that
// hands out a string (in reads as large as asked), one that hands it out in
// reads of scripted sizes and says when it would wait, and a sink that
// collects everything written. Entry points: CStringSource, CScriptedSource,
// CStringSink. O(data).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "Streams.h"

namespace testsupport {

// Hands out the bytes of its own copy of a string; never waits.
class CStringSource : public platform::CByteSource {
 public:
  explicit CStringSource(std::string text) : m_text(std::move(text)) {}
  std::size_t Read(char* pBuffer, std::size_t nSize) override {
    const std::size_t n = std::min(nSize, m_text.size() - m_nAt);
    std::copy_n(m_text.data() + m_nAt, n, pBuffer);
    m_nAt += n;
    return n;
  }
  bool WouldWait() override { return false; }

 private:
  std::string m_text;
  std::size_t m_nAt = 0;
};

// Hands out fixed bytes in reads of the given sizes (cycled); records, in
// m_events, an R for each read (the test adds an F for each flush).
class CScriptedSource : public platform::CByteSource {
 public:
  CScriptedSource(std::string bytes, std::vector<std::size_t> chunks, std::vector<bool> waits = {})
      : m_bytes(std::move(bytes)), m_chunks(std::move(chunks)), m_waits(std::move(waits)) {}

  std::size_t Read(char* pBuffer, std::size_t nSize) override {
    m_events += 'R';
    const std::size_t nChunk = m_chunks.empty() ? nSize : m_chunks[m_nReads % m_chunks.size()];
    ++m_nReads;
    const std::size_t nGive = std::min({nSize, nChunk, m_bytes.size() - m_nPos});
    std::copy_n(m_bytes.data() + m_nPos, nGive, pBuffer);
    m_nPos += nGive;
    return nGive;
  }
  bool WouldWait() override {
    return m_nReads < m_waits.size() && m_waits[m_nReads];
  }

  std::string m_events;

 private:
  std::string m_bytes;
  std::vector<std::size_t> m_chunks;
  std::vector<bool> m_waits;
  std::size_t m_nPos = 0;
  std::size_t m_nReads = 0;
};

// Collects every byte written, in m_text.
class CStringSink : public platform::CByteSink {
 public:
  void Write(const char* pData, std::size_t nSize) override { m_text.append(pData, nSize); }
  std::string m_text;
};

}  // namespace testsupport
