// The line rules: trimming a line's end, and passing through a line that
// memory ran out for. Entry points: TrimLineEnd, PassCutLine (the read loops
// themselves are templates in LineRules.h; the filter's loop is FilterLines,
// FilterLoop.cpp). Cost: O(length) per line.
#include "LineRules.h"

namespace {

inline bool IsTrimmed(char ch) { return ch == '\r' || ch == '\n' || ch == ' '; }

}  // namespace

std::size_t TrimLineEnd(const char* pLine, std::size_t nLength) {
  while (nLength > 0 && IsTrimmed(pLine[nLength - 1])) --nLength;
  return nLength;
}

std::size_t PassCutLine(platform::COutputStream& output, const char* pData, std::size_t nSize, bool bLineEnd,
                        bool bBufferFull) {
  if (bLineEnd) {
    output.WritePiece(pData, TrimLineEnd(pData, nSize));
    output.EndLine();
    return nSize;
  }
  // Trailing CR and space bytes wait for the next piece: they are written
  // only if something other than a line end follows them. (Only a run of
  // them that fills the whole buffer must go out at once.)
  const std::size_t nTrimmed = TrimLineEnd(pData, nSize);
  const std::size_t nTaken = nTrimmed == 0 && bBufferFull ? nSize : nTrimmed;
  output.WritePiece(pData, nTaken);
  return nTaken;
}
