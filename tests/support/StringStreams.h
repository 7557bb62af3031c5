// In-memory byte streams for tests of the stream layer's users: a source that
// hands out a string (in reads as large as asked) and a sink that collects
// everything written. Entry points: CStringSource, CStringSink. O(data).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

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

// Collects every byte written, in m_text.
class CStringSink : public platform::CByteSink {
 public:
  void Write(const char* pData, std::size_t nSize) override { m_text.append(pData, nSize); }
  std::string m_text;
};

}  // namespace testsupport
