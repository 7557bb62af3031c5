// Buffered standard streams for the line filter, portable over every
// platform: CInputStream hands out whole input lines of any length, and
// COutputStream collects kept lines into one output buffer. Entry points:
// CInputStream::ReadLine (or ReadLines) and COutputStream::WriteLine. Every
// byte is read, searched and written a constant number of times (amortised:
// a line that outgrows the input buffer doubles it), so the cost is
// O(input + output) and memory grows with the longest line, not with the
// input.
//
// The raw bytes come from a CByteSource and leave through a CByteSink; the
// standard ones (CStdinSource, CStdoutSink) call the platform layer, and tests
// put their own in their place.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Platform.h"

namespace platform {

// The failure state that byte sources and sinks share: the first failure's
// system message, kept for the one line the program ends with.
class CStreamFailure {
 public:
  // True once a read or write has failed; Error() is then the system's message.
  bool Failed() const { return m_bFailed; }
  const std::string& Error() const { return m_strError; }

 protected:
  ~CStreamFailure() = default;
  void Fail(std::string strMessage) {
    m_bFailed = true;
    m_strError = std::move(strMessage);
  }

 private:
  bool m_bFailed = false;
  std::string m_strError;
};

// Where input bytes come from.
class CByteSource : public CStreamFailure {
 public:
  virtual ~CByteSource() = default;
  // Reads up to `nSize` bytes, waiting for at least one; 0 at the end, and
  // 0 after a read error too (the source then calls Fail).
  virtual std::size_t Read(char* pBuffer, std::size_t nSize) = 0;
  // True when Read would have to wait for its first byte.
  virtual bool WouldWait() = 0;
};

// Where output bytes go.
class CByteSink : public CStreamFailure {
 public:
  virtual ~CByteSink() = default;
  // Writes all `nSize` bytes, or calls Fail. Once it failed, the output
  // stream hands it nothing more: a later block must not follow a gap.
  virtual void Write(const char* pData, std::size_t nSize) = 0;
};

// Standard input through ReadStdin and StdinWouldWait.
class CStdinSource : public CByteSource {
 public:
  std::size_t Read(char* pBuffer, std::size_t nSize) override {
    std::string strError;
    const std::size_t nGot = ReadStdin(pBuffer, nSize, strError);
    if (nGot == 0 && !strError.empty()) Fail(std::move(strError));
    return nGot;
  }
  bool WouldWait() override { return StdinWouldWait(); }
};

// Standard output through WriteStdout.
class CStdoutSink : public CByteSink {
 public:
  void Write(const char* pData, std::size_t nSize) override {
    std::string strError;
    if (!WriteStdout(pData, nSize, strError)) Fail(strError.empty() ? std::string("unknown error") : strError);
  }
};

// Bytes per read request and per block of buffered output.
inline constexpr std::size_t STREAM_BLOCK_SIZE = 64 * 1024;
// The byte that ends text-mode input (Ctrl-Z).
inline constexpr char CTRL_Z = '\x1A';

// Splits the input into lines. A line is every byte up to, not including,
// the next LF; the LF is consumed. A last line without LF is a line too.
// With text mode on, a Ctrl-Z byte ends the input where it stands. Before a
// read that would wait for input, the flush callback runs, so that pending
// output shows while the producer is quiet. A read error ends the input like
// its end; the source then tells Failed().
//
// A line that memory runs out for (the buffer cannot grow to hold it) is not
// handed out: with a cut-line handler set, the stream passes it to the
// handler piece by piece instead, in the buffer it already has, and goes on
// with the next line; without one, std::bad_alloc leaves ReadLine.
class CInputStream {
 public:
  using FlushCallback = std::function<void()>;
  // Takes a piece of a line that memory ran out for: nSize bytes at pData.
  // bLineEnd: the piece ends the line (its LF or the end of input follows).
  // Returns how many leading bytes it took; the rest is offered again at the
  // front of the next piece. With bLineEnd it must take every byte; with
  // bBufferFull (the piece fills the buffer) at least one.
  using CutLineHandler =
      std::function<std::size_t(const char* pData, std::size_t nSize, bool bLineEnd, bool bBufferFull)>;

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

  // One line handed out by ReadLines: as ReadLine hands it out.
  struct SLineSpan {
    char* pLine;
    std::size_t nLength;
  };
  // Hands out up to nMax lines at once: those complete in the buffer, in
  // input order, or when none is, the next line as ReadLine hands it out (so
  // input is read, and pending output flushed, only once every line handed
  // out before has been dealt with). The count; 0 once the input has ended.
  // Invariants relied on by the caller: every line handed out is valid and
  // unchanged until the next call, and the byte after each one is the
  // stream's own (its LF or the spare byte), which the caller may overwrite;
  // the lines of one call follow each other in the buffer, in input order,
  // with only their LF between them.
  std::size_t ReadLines(SLineSpan* pLines, std::size_t nMax);

  // Ends the input here: ReadLine hands out nothing more and reads no further
  // (for a caller whose output has failed).
  void Stop();

  // Sets the handler for lines that memory runs out for.
  void SetCutLineHandler(CutLineHandler onCutLine) { m_onCutLine = std::move(onCutLine); }
  // With a cut-line handler set, the buffer grows to hold lines of at most
  // about nBytes (at least its first size): a longer line goes to the
  // handler as one that memory ran out for. For a reader that needs no
  // line whole.
  void SetLineLimit(std::size_t nBytes) { m_nLineLimit = nBytes; }

 private:
  // Makes room for at least one more block of input (moving the unfinished
  // line to the front, or doubling the buffer) and reads it. False when the
  // input has ended.
  bool Fill();
  // Reads one block at m_nEnd, at most nRoom bytes, flushing first when the
  // read would wait, and cuts it at a text-mode Ctrl-Z. The count read; 0
  // when the input has ended (m_bEnded is then set).
  std::size_t ReadBlock(std::size_t nRoom);
  // Passes the unfinished line, which fills the buffer, and the rest of it
  // as it is read to the cut-line handler. Returns as Fill does.
  bool PassCutLine();

  CByteSource& m_source;
  FlushCallback m_onWait;
  CutLineHandler m_onCutLine;
  bool m_bTextMode;
  bool m_bEnded = false;
  std::size_t m_nBlockSize;
  std::size_t m_nLineLimit = static_cast<std::size_t>(-1);
  std::vector<char> m_buffer;  // one spare byte always stays past m_nEnd
  std::size_t m_nStart = 0;    // first byte of the line being assembled
  std::size_t m_nScanned = 0;  // bytes before this index hold no LF
  std::size_t m_nEnd = 0;      // end of the bytes read so far
};

// Writes kept lines. Each line is followed by LF, or by CR LF with text mode
// on. To a terminal every line is written at once; otherwise lines collect in
// one buffer that leaves in blocks, on Flush and at destruction. Once the
// sink has failed, everything later is dropped: Failed() tells the caller,
// which stops.
class COutputStream {
 public:
  COutputStream(CByteSink& sink, bool bTerminal, bool bTextMode = TEXT_MODE_STREAMS,
                std::size_t nBlockSize = STREAM_BLOCK_SIZE);
  COutputStream(const COutputStream&) = delete;
  COutputStream& operator=(const COutputStream&) = delete;
  ~COutputStream();

  // Writes the `nLength` bytes at pLine exactly, then the line end.
  void WriteLine(const char* pLine, std::size_t nLength);
  // Writes a piece of a line: the `nLength` bytes at pData exactly, with no
  // line end (a line given in pieces ends with EndLine).
  void WritePiece(const char* pData, std::size_t nLength);
  // Writes the line end after pieces.
  void EndLine();
  // Hands every pending byte to the sink.
  void Flush();
  // True once the sink has failed.
  bool Failed() const { return m_sink.Failed(); }

 private:
  CByteSink& m_sink;
  bool m_bTerminal;
  bool m_bTextMode;
  std::vector<char> m_buffer;  // capacity fixed at construction
  std::size_t m_nUsed = 0;
};

}  // namespace platform
