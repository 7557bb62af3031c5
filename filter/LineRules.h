// The line rules of the filter: a line's end is trimmed (CR, LF and space), a
// line is decided on its text before its first NUL and written whole, and the
// read loop applies both to every line of the input. Entry point: FilterLines
// (ForEachDecidedBatch and ForEachDecidedLine for other loops over the same
// lines, PassCutLine for lines that memory ran out for). Per line: O(length)
// for trimming and the NUL search (one search over a whole batch), then the
// exact and pattern stages; lines are decided in place in the input buffer,
// in batches of the complete lines the buffer holds, and written in input
// order.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "ExactList.h"
#include "FilterBudgets.h"
#include "PatternStage.h"
#include "Streams.h"

// Length of the first nLength bytes at pLine once trailing CR, LF and space
// bytes are removed. Nothing else is trimmed.
std::size_t TrimLineEnd(const char* pLine, std::size_t nLength);

// The read loop's view of each line of `input`: calls
// onLine(pLine, nWritten, pszDecision, nDecision), where the first nWritten
// bytes at pLine are the line as it is written when kept (the whole line,
// NUL bytes and all, end trimmed) and pszDecision, NUL-terminated at
// nDecision, is the text the line is decided on (the bytes before its first
// NUL, end trimmed). Both stay valid until onLine returns.
template <class TOnLine>
void ForEachDecidedLine(platform::CInputStream& input, TOnLine&& onLine);

// One line as the read loop sees it (see ForEachDecidedLine): the nWritten
// bytes at pLine are written when it is kept, pszDecision (NUL-terminated at
// nDecision) is the text it is decided on.
struct SDecidedLine {
  const char* pLine;
  std::size_t nWritten;
  const char* pszDecision;
  std::size_t nDecision;
};

// The read loop's view of the lines of `input`, in batches:
// onBatch(pLines, nCount) gets nCount (1 to DECIDE_BATCH_LINES) lines in
// input order, each as ForEachDecidedLine gives it, valid until onBatch
// returns; it returns false to stop. A batch holds only lines that were
// complete in the input buffer: no line waits for input that has not come
// (the stream flushes pending output before it waits, and only when every
// line handed out has been dealt with).
template <class TOnBatch>
void ForEachDecidedBatch(platform::CInputStream& input, TOnBatch&& onBatch);

// Lines the read loop has read and kept, when asked for (a command run under
// the filter tells them when it fails). A line that memory ran out for is
// counted by the cut-line handler that writes it, not here.
struct SLineCounts {
  unsigned long long nRead = 0;
  unsigned long long nKept = 0;
};

// The read loop over given streams (FilterLoop.cpp): every line that neither
// the exact list nor the pattern stage claims is written, trimmed, followed
// by a line end. With pCounts, the lines read and kept are added there.
void FilterLines(platform::CInputStream& input, platform::COutputStream& output,
                 const CExactList& exactList, CPatternStage& patternStage, SLineCounts* pCounts = nullptr);

// The cut-line handler of the filter (see CInputStream::CutLineHandler): a
// line that memory ran out for is kept, written through piece by piece with
// its end trimmed as for any kept line, then its line end. Trailing CR and
// space bytes are held back in the stream's buffer until a piece shows what
// follows them; only a run of them that fills the whole buffer (64 KiB or
// more) has to be written before its end is known.
std::size_t PassCutLine(platform::COutputStream& output, const char* pData, std::size_t nSize, bool bLineEnd,
                        bool bBufferFull);

namespace line_rules_detail {

// Trims a line and finds its decision text. Returns true when that text must
// be copied (trimming removed bytes in front of an inner NUL); otherwise
// line.pszDecision is set, NUL-terminated in place. The byte at
// pLine[nDecision] is either past the written text (a trimmed byte, the LF
// or the stream's spare byte) or already the NUL, so the written text is
// never changed.
// pNul is the line's first NUL byte, or null when it holds none (trimming
// stops at a NUL, so it stays inside the written text).
inline bool PrepareLine(char* pLine, std::size_t nLength, const char* pNul, SDecidedLine& line) {
  const std::size_t nWritten = TrimLineEnd(pLine, nLength);
  const std::size_t nBeforeNul =
      pNul == nullptr ? nWritten : static_cast<std::size_t>(static_cast<const char*>(pNul) - pLine);
  const std::size_t nDecision = pNul == nullptr ? nWritten : TrimLineEnd(pLine, nBeforeNul);
  line.pLine = pLine;
  line.nWritten = nWritten;
  line.nDecision = nDecision;
  if (nDecision == nWritten || nDecision == nBeforeNul) {
    pLine[nDecision] = '\0';
    line.pszDecision = pLine;
    return false;
  }
  return true;
}

}  // namespace line_rules_detail

template <class TOnBatch>
void ForEachDecidedBatch(platform::CInputStream& input, TOnBatch&& onBatch) {
  // The one line of a batch whose decision text is copied (rare: a NUL
  // after trailing CR or space) ends its batch, so one copy suffices.
  std::string decisionCopy;
  decisionCopy.reserve(LINE_BUFFER_SIZE);
  platform::CInputStream::SLineSpan spans[DECIDE_BATCH_LINES];
  SDecidedLine lines[DECIDE_BATCH_LINES];
  for (;;) {
    const std::size_t nSpans = input.ReadLines(spans, DECIDE_BATCH_LINES);
    if (nSpans == 0) return;
    // The lines of one call follow each other in the buffer: one search for
    // NUL bytes covers them all (a NUL written at a line's end below lies
    // before the next line, where a search would begin again).
    const char* const pSpanEnd = spans[nSpans - 1].pLine + spans[nSpans - 1].nLength;
    const char* pNextNul = static_cast<const char*>(
        std::memchr(spans[0].pLine, '\0', static_cast<std::size_t>(pSpanEnd - spans[0].pLine)));
    std::size_t nLines = 0;
    for (std::size_t i = 0; i < nSpans; ++i) {
      char* const pLine = spans[i].pLine;
      if (pNextNul != nullptr && pNextNul < pLine) {
        pNextNul = static_cast<const char*>(std::memchr(pLine, '\0', static_cast<std::size_t>(pSpanEnd - pLine)));
      }
      const char* const pNul = pNextNul != nullptr && pNextNul < pLine + spans[i].nLength ? pNextNul : nullptr;
      SDecidedLine& line = lines[nLines++];
      if (line_rules_detail::PrepareLine(pLine, spans[i].nLength, pNul, line)) {
        decisionCopy.assign(line.pLine, line.nDecision);
        line.pszDecision = decisionCopy.c_str();
        if (!onBatch(static_cast<const SDecidedLine*>(lines), nLines)) return;
        nLines = 0;
      }
    }
    if (nLines > 0 && !onBatch(static_cast<const SDecidedLine*>(lines), nLines)) return;
  }
}

// The same loop as ForEachDecidedBatch, handed out one line at a time.
template <class TOnLine>
void ForEachDecidedLine(platform::CInputStream& input, TOnLine&& onLine) {
  ForEachDecidedBatch(input, [&](const SDecidedLine* pLines, std::size_t nCount) {
    for (std::size_t i = 0; i < nCount; ++i) {
      onLine(pLines[i].pLine, pLines[i].nWritten, pLines[i].pszDecision, pLines[i].nDecision);
    }
    return true;
  });
}
