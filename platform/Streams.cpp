// Buffered line input and block output over the platform's raw streams.
// Entry points: CInputStream::ReadLine, COutputStream::WriteLine. Lines are
// found with memchr over whole blocks and handed out in place; the unfinished
// tail of a block is moved to the front once before the next read, so each
// input byte is moved at most once per doubling of the buffer: O(input).
#include "Streams.h"

#include <cstring>
#include <utility>

namespace platform {

CInputStream::CInputStream(CByteSource& source, FlushCallback onWait, bool bTextMode,
                           std::size_t nBlockSize)
    : m_source(source),
      m_onWait(std::move(onWait)),
      m_bTextMode(bTextMode),
      m_nBlockSize(nBlockSize == 0 ? 1 : nBlockSize),
      m_buffer(m_nBlockSize + 1) {}

bool CInputStream::ReadLine(char*& pLine, std::size_t& nLength) {
  for (;;) {
    char* const pBase = m_buffer.data();
    if (m_nScanned < m_nEnd) {
      const void* pFound = std::memchr(pBase + m_nScanned, '\n', m_nEnd - m_nScanned);
      if (pFound != nullptr) {
        const std::size_t nLf = static_cast<std::size_t>(static_cast<const char*>(pFound) - pBase);
        pLine = pBase + m_nStart;
        nLength = nLf - m_nStart;
        m_nStart = m_nScanned = nLf + 1;
        return true;
      }
      m_nScanned = m_nEnd;
    }
    if (!Fill()) {
      if (m_nStart == m_nEnd) return false;
      // The last line has no LF; the spare byte past m_nEnd follows it.
      pLine = m_buffer.data() + m_nStart;
      nLength = m_nEnd - m_nStart;
      m_nStart = m_nScanned = m_nEnd;
      return true;
    }
  }
}

bool CInputStream::Fill() {
  if (m_bEnded) return false;
  if (m_nStart > 0) {
    // Keep only the unfinished line, at the front of the buffer.
    const std::size_t nKeep = m_nEnd - m_nStart;
    if (nKeep > 0) std::memmove(m_buffer.data(), m_buffer.data() + m_nStart, nKeep);
    m_nScanned -= m_nStart;
    m_nEnd = nKeep;
    m_nStart = 0;
  }
  // The unfinished line fills the buffer: it is longer than any line so far.
  if (m_nEnd + 1 >= m_buffer.size()) m_buffer.resize(2 * m_buffer.size());

  if (m_onWait && m_source.WouldWait()) m_onWait();
  const std::size_t nRoom = m_buffer.size() - 1 - m_nEnd;
  std::size_t nRead = m_source.Read(m_buffer.data() + m_nEnd, nRoom < m_nBlockSize ? nRoom : m_nBlockSize);
  if (nRead == 0) {
    m_bEnded = true;
    return false;
  }
  if (m_bTextMode) {
    const void* pCtrlZ = std::memchr(m_buffer.data() + m_nEnd, CTRL_Z, nRead);
    if (pCtrlZ != nullptr) {
      nRead = static_cast<std::size_t>(static_cast<const char*>(pCtrlZ) - (m_buffer.data() + m_nEnd));
      m_bEnded = true;
    }
  }
  m_nEnd += nRead;
  return true;
}

COutputStream::COutputStream(CByteSink& sink, bool bTerminal, bool bTextMode, std::size_t nBlockSize)
    : m_sink(sink), m_bTerminal(bTerminal), m_bTextMode(bTextMode), m_buffer(nBlockSize < 2 ? 2 : nBlockSize) {}

COutputStream::~COutputStream() { Flush(); }

void COutputStream::WriteLine(const char* pLine, std::size_t nLength) {
  static constexpr char CRLF[2] = {'\r', '\n'};
  const char* const pEnd = m_bTextMode ? CRLF : CRLF + 1;
  const std::size_t nEnd = m_bTextMode ? 2 : 1;
  const std::size_t nCapacity = m_buffer.size();

  if (m_nUsed + nLength + nEnd > nCapacity) {
    Flush();
    if (nLength + nEnd > nCapacity) {
      // Longer than the whole buffer: straight to the sink, never cut.
      m_sink.Write(pLine, nLength);
      m_sink.Write(pEnd, nEnd);
      return;
    }
  }
  if (nLength > 0) std::memcpy(m_buffer.data() + m_nUsed, pLine, nLength);
  std::memcpy(m_buffer.data() + m_nUsed + nLength, pEnd, nEnd);
  m_nUsed += nLength + nEnd;
  if (m_bTerminal) Flush();
}

void COutputStream::Flush() {
  if (m_nUsed == 0) return;
  const std::size_t nUsed = m_nUsed;
  m_nUsed = 0;
  m_sink.Write(m_buffer.data(), nUsed);
}

}  // namespace platform
