// The line rules of the filter: a line's end is trimmed (CR, LF and space), a
// line is decided on its text before its first NUL and written whole, and the
// read loop applies both to every line of the input. Entry point: FilterLines
// (ForEachDecidedLine for other loops over the same lines, PassCutLine for
// lines that memory ran out for). Per line: O(length) for trimming and the
// NUL search, then the exact and pattern stages; lines are decided in place
// in the input buffer.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "ExactList.h"
#include "PatternStage.h"
#include "RegBudgets.h"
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

// The read loop over given streams: every line that neither the exact list
// nor the pattern stage claims is written, trimmed, followed by a line end.
void FilterLines(platform::CInputStream& input, platform::COutputStream& output,
                 const CExactList& exactList, CPatternStage& patternStage);

// The cut-line handler of the filter (see CInputStream::CutLineHandler): a
// line that memory ran out for is kept, written through piece by piece with
// its end trimmed as for any kept line, then its line end. Trailing CR and
// space bytes are held back in the stream's buffer until a piece shows what
// follows them; only a run of them that fills the whole buffer (64 KiB or
// more) has to be written before its end is known.
std::size_t PassCutLine(platform::COutputStream& output, const char* pData, std::size_t nSize, bool bLineEnd,
                        bool bBufferFull);

template <class TOnLine>
void ForEachDecidedLine(platform::CInputStream& input, TOnLine&& onLine) {
  std::string decisionCopy;
  decisionCopy.reserve(LINE_BUFFER_SIZE);
  char* pLine = nullptr;
  std::size_t nLength = 0;
  while (input.ReadLine(pLine, nLength)) {
    const std::size_t nWritten = TrimLineEnd(pLine, nLength);
    const void* pNul = std::memchr(pLine, '\0', nWritten);
    const std::size_t nBeforeNul =
        pNul == nullptr ? nWritten : static_cast<std::size_t>(static_cast<const char*>(pNul) - pLine);
    const std::size_t nDecision = TrimLineEnd(pLine, nBeforeNul);

    // The decision text must be NUL-terminated. The byte at pLine[nDecision]
    // is either past the written text (a trimmed byte, the LF or the
    // stream's spare byte) or already the NUL; only when trimming removed
    // bytes in front of an inner NUL must the text be copied.
    const char* pszDecision = pLine;
    if (nDecision == nWritten || nDecision == nBeforeNul) {
      pLine[nDecision] = '\0';
    } else {
      decisionCopy.assign(pLine, nDecision);
      pszDecision = decisionCopy.c_str();
    }
    onLine(static_cast<const char*>(pLine), nWritten, pszDecision, nDecision);
  }
}
