// Buffered line input and block output over the platform's raw streams.
// Entry points: CInputStream::ReadLine (ReadLines for the complete lines a
// block holds, all at once), COutputStream::WriteLine. Lines are found with
// memchr, or by ReadLines 64 bytes per step with vector compares where the
// platform has them (SSE2), and handed out in place; the unfinished
// tail of a block is moved to the front once before the next read, so each
// input byte is moved at most once per doubling of the buffer: O(input). A
// line the buffer cannot grow for is passed on in pieces through the buffer
// it has, each byte moved at most once more.
//
// Reading ahead (POSIX, sources that never wait): a second thread reads the
// next block into a buffer of its own while the lines of the current one are
// decided. Fill then takes that buffer whole: the unfinished line is copied
// into the room in front of the block, the two buffers change places, and the
// thread is sent to read into the old one. Invariants relied on: the thread
// touches only the buffer it was sent to read into and the source, and only
// between a request and its answer (both under the mutex); the stream touches
// neither meanwhile; lines handed out are done with before Fill runs, so the
// old buffer is free to be read into.
#include "Streams.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#if !defined(_WIN32)
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#define MUFFRA_READ_AHEAD 1
#else
#define MUFFRA_READ_AHEAD 0
#endif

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

CInputStream::~CInputStream() { StopReadAhead(); }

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
  StopReadAhead();
  m_leftBlock.clear();
  m_bEnded = true;
  m_nStart = m_nScanned = m_nEnd = 0;
}

bool CInputStream::Fill() {
  if (m_bEnded) return false;
  if (m_pAhead) return FillFromReadAhead();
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
  m_nReadSoFar += nRead;
  if (nRead > 0 && m_nReadSoFar >= READ_AHEAD_AFTER && m_nAheadState != 2) StartReadAhead();
  return nRead > 0;
}

std::size_t CInputStream::ReadBlock(std::size_t nRoom) {
  if (m_bEnded) return 0;
  if (m_nLeftAt < m_leftBlock.size()) {
    // What the second thread had read when it stopped comes first.
    const std::size_t nGive = std::min(nRoom, m_leftBlock.size() - m_nLeftAt);
    std::memcpy(m_buffer.data() + m_nEnd, m_leftBlock.data() + m_nLeftAt, nGive);
    m_nLeftAt += nGive;
    if (m_nLeftAt == m_leftBlock.size()) {
      std::vector<char>().swap(m_leftBlock);
      m_nLeftAt = 0;
    }
    return nGive;
  }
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

#if MUFFRA_READ_AHEAD

struct CInputStream::SReadAhead {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> buffer;  // the thread reads at READ_AHEAD_ROOM in it
  std::size_t nGot = 0;      // what the last read brought (0: the end)
  bool bRequested = false;   // a read is asked for and not answered yet
  bool bQuit = false;
  std::thread thread;
};

void CInputStream::StartReadAhead() {
  if (m_nAheadState == 0) m_nAheadState = !m_bTextMode && m_source.NeverWaits() ? 1 : 2;
  if (m_nAheadState != 1 || m_bEnded) return;
  m_nAheadState = 2;  // started once at most
  const std::size_t nSize = std::max(m_buffer.size(), READ_AHEAD_ROOM + READ_AHEAD_BLOCK + 1);
  try {
    auto pAhead = std::make_unique<SReadAhead>();
    pAhead->buffer.resize(nSize);
    m_buffer.resize(nSize);  // kept whole if this throws
    pAhead->bRequested = true;
    SReadAhead* const p = pAhead.get();
    CByteSource* const pSource = &m_source;
    pAhead->thread = std::thread([p, pSource] {
      std::unique_lock<std::mutex> lock(p->mutex);
      for (;;) {
        p->changed.wait(lock, [p] { return p->bQuit || p->bRequested; });
        if (p->bQuit) return;
        char* const pInto = p->buffer.data() + READ_AHEAD_ROOM;
        lock.unlock();
        const std::size_t nGot = pSource->Read(pInto, READ_AHEAD_BLOCK);
        lock.lock();
        p->nGot = nGot;
        p->bRequested = false;
        p->changed.notify_all();
        if (nGot == 0) return;  // the end, or a read error the source keeps
      }
    });
    m_pAhead = std::move(pAhead);
  } catch (const std::bad_alloc&) {
    // Read as before, on this thread.
  } catch (const std::system_error&) {
  }
}

bool CInputStream::FillFromReadAhead() {
  SReadAhead& ahead = *m_pAhead;
  {
    std::unique_lock<std::mutex> lock(ahead.mutex);
    if (ahead.bRequested) {
      // About to wait for input: pending output leaves first.
      lock.unlock();
      if (m_onWait) m_onWait();
      lock.lock();
      ahead.changed.wait(lock, [&ahead] { return !ahead.bRequested; });
    }
  }
  const std::size_t nGot = ahead.nGot;
  const std::size_t nTail = m_nEnd - m_nStart;
  if (nGot == 0) {
    StopReadAhead();
    m_bEnded = true;
    return false;
  }
  if (nTail > READ_AHEAD_ROOM) {
    // A line longer than the room: the block read is handed out by ReadBlock
    // after the line's start, and the rest of the input is read here.
    // (The thread's buffer is taken as it is: nothing to allocate here.)
    std::vector<char> block;
    block.swap(ahead.buffer);
    block.resize(READ_AHEAD_ROOM + nGot);
    StopReadAhead();
    m_leftBlock.swap(block);
    m_nLeftAt = READ_AHEAD_ROOM;
    return Fill();
  }
  char* const pNew = ahead.buffer.data();
  const std::size_t nNewStart = READ_AHEAD_ROOM - nTail;
  if (nTail > 0) std::memcpy(pNew + nNewStart, m_buffer.data() + m_nStart, nTail);
  m_nScanned = nNewStart + (m_nScanned - m_nStart);
  m_nStart = nNewStart;
  m_nEnd = READ_AHEAD_ROOM + nGot;
  m_buffer.swap(ahead.buffer);
  {
    std::lock_guard<std::mutex> lock(ahead.mutex);
    ahead.bRequested = true;
  }
  ahead.changed.notify_all();
  return true;
}

void CInputStream::StopReadAhead() {
  if (!m_pAhead) return;
  {
    std::lock_guard<std::mutex> lock(m_pAhead->mutex);
    m_pAhead->bQuit = true;
  }
  m_pAhead->changed.notify_all();
  if (m_pAhead->thread.joinable()) m_pAhead->thread.join();
  m_pAhead.reset();
}

#else

struct CInputStream::SReadAhead {};
void CInputStream::StartReadAhead() { m_nAheadState = 2; }
bool CInputStream::FillFromReadAhead() { return false; }
void CInputStream::StopReadAhead() {}

#endif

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
