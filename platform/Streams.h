// Buffered standard streams for the line filter, portable over every
// platform: CInputStream hands out whole input lines of any length, and
// COutputStream collects kept lines into one output buffer. Entry points:
// CInputStream::ReadLine and COutputStream::WriteLine. Every byte is read,
// searched and written a constant number of times (amortised: a line that
// outgrows the input buffer doubles it), so the cost is O(input + output) and
// memory grows with the longest line, not with the input.
//
// The raw bytes come from a CByteSource and leave through a CByteSink; the
// standard ones (CStdinSource, CStdoutSink) call the platform layer, and tests
// put their own in their place.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "Platform.h"

namespace platform {

// Where input bytes come from.
class CByteSource {
 public:
  virtual ~CByteSource() = default;
  // Reads up to `nSize` bytes, waiting for at least one; 0 at the end.
  virtual std::size_t Read(char* pBuffer, std::size_t nSize) = 0;
  // True when Read would have to wait for its first byte.
  virtual bool WouldWait() = 0;
};

// Where output bytes go.
class CByteSink {
 public:
  virtual ~CByteSink() = default;
  // Writes all `nSize` bytes.
  virtual void Write(const char* pData, std::size_t nSize) = 0;
};

// Standard input through ReadStdin and StdinWouldWait.
class CStdinSource : public CByteSource {
 public:
  std::size_t Read(char* pBuffer, std::size_t nSize) override { return ReadStdin(pBuffer, nSize); }
  bool WouldWait() override { return StdinWouldWait(); }
};

// Standard output through WriteStdout.
class CStdoutSink : public CByteSink {
 public:
  void Write(const char* pData, std::size_t nSize) override { WriteStdout(pData, nSize); }
};

// Bytes per read request and per block of buffered output.
inline constexpr std::size_t STREAM_BLOCK_SIZE = 64 * 1024;
// The byte that ends text-mode input (Ctrl-Z).
inline constexpr char CTRL_Z = '\x1A';

// Splits the input into lines. A line is every byte up to, not including,
// the next LF; the LF is consumed. A last line without LF is a line too.
// With text mode on, a Ctrl-Z byte ends the input where it stands. Before a
// read that would wait for input, the flush callback runs, so that pending
// output shows while the producer is quiet.
class CInputStream {
 public:
  using FlushCallback = std::function<void()>;

  CInputStream(CByteSource& source, FlushCallback onWait, bool bTextMode = TEXT_MODE_STREAMS,
               std::size_t nBlockSize = STREAM_BLOCK_SIZE);
  CInputStream(const CInputStream&) = delete;
  CInputStream& operator=(const CInputStream&) = delete;

  // Hands out the next line: `pLine` points at its first byte inside the
  // stream's buffer and `nLength` counts its bytes (NUL bytes included, LF
  // excluded). False, with nothing handed out, once the input has ended.
  // Invariant relied on by the caller: pLine[nLength] is a byte of the
  // stream's own that the caller may overwrite (e.g. with a NUL); the line
  // stays valid and unchanged until the next call.
  bool ReadLine(char*& pLine, std::size_t& nLength);

 private:
  // Makes room for at least one more block of input (moving the unfinished
  // line to the front, or doubling the buffer) and reads it. False when the
  // input has ended.
  bool Fill();

  CByteSource& m_source;
  FlushCallback m_onWait;
  bool m_bTextMode;
  bool m_bEnded = false;
  std::size_t m_nBlockSize;
  std::vector<char> m_buffer;  // one spare byte always stays past m_nEnd
  std::size_t m_nStart = 0;    // first byte of the line being assembled
  std::size_t m_nScanned = 0;  // bytes before this index hold no LF
  std::size_t m_nEnd = 0;      // end of the bytes read so far
};

// Writes kept lines. Each line is followed by LF, or by CR LF with text mode
// on. To a terminal every line is written at once; otherwise lines collect in
// one buffer that leaves in blocks, on Flush and at destruction.
class COutputStream {
 public:
  COutputStream(CByteSink& sink, bool bTerminal, bool bTextMode = TEXT_MODE_STREAMS,
                std::size_t nBlockSize = STREAM_BLOCK_SIZE);
  COutputStream(const COutputStream&) = delete;
  COutputStream& operator=(const COutputStream&) = delete;
  ~COutputStream();

  // Writes the `nLength` bytes at pLine exactly, then the line end.
  void WriteLine(const char* pLine, std::size_t nLength);
  // Hands every pending byte to the sink.
  void Flush();

 private:
  CByteSink& m_sink;
  bool m_bTerminal;
  bool m_bTextMode;
  std::vector<char> m_buffer;  // capacity fixed at construction
  std::size_t m_nUsed = 0;
};

}  // namespace platform
