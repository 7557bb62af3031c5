// Buffered line input and block output over the platform's raw streams.
// Entry points: CInputStream::ReadLine (ReadLines for the complete lines a
// block holds, all at once), COutputStream::WriteLine. Lines are found with
// memchr, or by ReadLines 64 bytes per step with vector compares where the
// platform has them (SSE2), and handed out in place; the unfinished
// tail of a block is moved to the front once before the next read, so each
// input byte is moved at most once per doubling of the buffer: O(input). A
// line the buffer cannot grow for is passed on in pieces through the buffer
// it has, each byte moved at most once more.
#include "Streams.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MUFFRA_STREAMS_SSE2 1
#else
#define MUFFRA_STREAMS_SSE2 0
#endif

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

std::size_t CInputStream::ReadLines(SLineSpan* pLines, std::size_t nMax) {
  if (nMax == 0) return 0;
  std::size_t nCount = 0;
  char* const pBase = m_buffer.data();
  // The LFs are found 64 bytes at a time where the platform has the vector
  // instructions (one mask for every LF of the chunk), else with memchr
  // line by line. Invariant: no byte in [m_nScanned, nPos) is an LF other
  // than those whose bits are still set in nMask (each at nMaskBase + bit).
  std::size_t nPos = m_nScanned;
#if MUFFRA_STREAMS_SSE2
  const __m128i lf = _mm_set1_epi8('\n');
  std::uint64_t nMask = 0;
  std::size_t nMaskBase = 0;
  auto lfBits = [&](std::size_t nAt) -> std::uint64_t {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBase + nAt));
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf))));
  };
#endif
  while (nCount < nMax) {
    std::size_t nLf = m_nEnd;
#if MUFFRA_STREAMS_SSE2
    while (nMask == 0 && nPos + 64 <= m_nEnd) {
      nMask = lfBits(nPos) | lfBits(nPos + 16) << 16 | lfBits(nPos + 32) << 32 | lfBits(nPos + 48) << 48;
      nMaskBase = nPos;
      nPos += 64;
    }
    if (nMask != 0) {
      nLf = nMaskBase + static_cast<std::size_t>(std::countr_zero(nMask));
      nMask &= nMask - 1;
    }
#endif
    if (nLf == m_nEnd && nPos < m_nEnd) {
      const void* pFound = std::memchr(pBase + nPos, '\n', m_nEnd - nPos);
      if (pFound != nullptr) {
        nLf = static_cast<std::size_t>(static_cast<const char*>(pFound) - pBase);
        nPos = nLf + 1;
      } else {
        nPos = m_nEnd;
      }
    }
    if (nLf == m_nEnd) {
      m_nScanned = m_nEnd;
      break;
    }
    pLines[nCount].pLine = pBase + m_nStart;
    pLines[nCount].nLength = nLf - m_nStart;
    ++nCount;
    m_nStart = m_nScanned = nLf + 1;
  }
  if (nCount > 0) return nCount;
  return ReadLine(pLines[0].pLine, pLines[0].nLength) ? 1 : 0;
}

void CInputStream::Stop() {
  m_bEnded = true;
  m_nStart = m_nScanned = m_nEnd = 0;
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
  // A buffer that cannot grow is left as it was (the vector's guarantee).
  if (m_nEnd + 1 >= m_buffer.size()) {
    if (m_onCutLine && m_buffer.size() > m_nLineLimit / 2) return PassCutLine();
    try {
      m_buffer.resize(2 * m_buffer.size());
    } catch (const std::bad_alloc&) {
      if (!m_onCutLine) throw;
      return PassCutLine();
    } catch (const std::length_error&) {
      if (!m_onCutLine) throw;
      return PassCutLine();
    }
  }
  const std::size_t nRoom = m_buffer.size() - 1 - m_nEnd;
  const std::size_t nRead = ReadBlock(nRoom < m_nBlockSize ? nRoom : m_nBlockSize);
  m_nEnd += nRead;
  return nRead > 0;
}

std::size_t CInputStream::ReadBlock(std::size_t nRoom) {
  if (m_bEnded) return 0;
  if (m_onWait && m_source.WouldWait()) m_onWait();
  std::size_t nRead = m_source.Read(m_buffer.data() + m_nEnd, nRoom);
  if (nRead == 0) {
    m_bEnded = true;
    return 0;
  }
  if (m_bTextMode) {
    const void* pCtrlZ = std::memchr(m_buffer.data() + m_nEnd, CTRL_Z, nRead);
    if (pCtrlZ != nullptr) {
      nRead = static_cast<std::size_t>(static_cast<const char*>(pCtrlZ) - (m_buffer.data() + m_nEnd));
      m_bEnded = true;
    }
  }
  return nRead;
}

bool CInputStream::PassCutLine() {
  // Invariant on entry: m_nStart == 0 and [0, m_nEnd) is the unfinished line,
  // with no LF in it, filling the buffer. The buffer keeps its size; each
  // round offers what is held, keeps what the handler left at the front and
  // reads behind it, until the line's LF or the end of the input.
  char* const pBase = m_buffer.data();
  const std::size_t nCapacity = m_buffer.size() - 1;
  for (;;) {
    const bool bFull = m_nEnd == nCapacity;
    std::size_t nTaken = m_onCutLine(pBase, m_nEnd, false, bFull);
    if (bFull && nTaken == 0) nTaken = m_nEnd;  // room to read is needed
    const std::size_t nLeft = nTaken < m_nEnd ? m_nEnd - nTaken : 0;
    if (nLeft > 0 && nTaken > 0) std::memmove(pBase, pBase + nTaken, nLeft);
    m_nEnd = nLeft;

    const std::size_t nRead = ReadBlock(std::min(nCapacity - m_nEnd, m_nBlockSize));
    if (nRead == 0) {
      // The input ended inside the line: it ends the line too.
      m_onCutLine(pBase, m_nEnd, true, true);
      m_nStart = m_nScanned = m_nEnd = 0;
      return false;
    }
    const void* pFound = std::memchr(pBase + m_nEnd, '\n', nRead);
    m_nEnd += nRead;
    if (pFound != nullptr) {
      const std::size_t nLf = static_cast<std::size_t>(static_cast<const char*>(pFound) - pBase);
      m_onCutLine(pBase, nLf, true, true);
      // Normal reading goes on behind the LF, in the same buffer.
      m_nStart = m_nScanned = nLf + 1;
      return true;
    }
  }
}

COutputStream::COutputStream(CByteSink& sink, bool bTerminal, bool bTextMode, std::size_t nBlockSize)
    : m_sink(sink), m_bTerminal(bTerminal), m_bTextMode(bTextMode), m_buffer(nBlockSize < 2 ? 2 : nBlockSize) {}

COutputStream::~COutputStream() { Flush(); }

void COutputStream::WriteLine(const char* pLine, std::size_t nLength) {
  if (m_sink.Failed()) return;
  static constexpr char CRLF[2] = {'\r', '\n'};
  const char* const pEnd = m_bTextMode ? CRLF : CRLF + 1;
  const std::size_t nEnd = m_bTextMode ? 2 : 1;
  const std::size_t nCapacity = m_buffer.size();

  if (m_nUsed + nLength + nEnd > nCapacity) {
    Flush();
    if (nLength + nEnd > nCapacity) {
      // Longer than the whole buffer: straight to the sink, never cut.
      if (m_sink.Failed()) return;
      m_sink.Write(pLine, nLength);
      if (!m_sink.Failed()) m_sink.Write(pEnd, nEnd);
      return;
    }
  }
  if (nLength > 0) std::memcpy(m_buffer.data() + m_nUsed, pLine, nLength);
  std::memcpy(m_buffer.data() + m_nUsed + nLength, pEnd, nEnd);
  m_nUsed += nLength + nEnd;
  if (m_bTerminal) Flush();
}

void COutputStream::WritePiece(const char* pData, std::size_t nLength) {
  if (m_sink.Failed() || nLength == 0) return;
  if (m_nUsed + nLength > m_buffer.size()) {
    Flush();
    if (nLength > m_buffer.size()) {
      if (!m_sink.Failed()) m_sink.Write(pData, nLength);
      return;
    }
  }
  std::memcpy(m_buffer.data() + m_nUsed, pData, nLength);
  m_nUsed += nLength;
}

void COutputStream::EndLine() {
  // A line end alone always fits once the buffer is flushed (it holds at
  // least two bytes).
  WriteLine("", 0);
}

void COutputStream::Flush() {
  if (m_nUsed == 0) return;
  const std::size_t nUsed = m_nUsed;
  m_nUsed = 0;
  if (!m_sink.Failed()) m_sink.Write(m_buffer.data(), nUsed);
}

}  // namespace platform
