// The line rules and the read loop. Entry point: FilterLines. Only a line
// with a NUL inside whose text before the NUL ends in CR or space has its
// decision text copied. Per line: O(length), one exact look-up, then the
// pattern stage.
#include "LineRules.h"

#include <new>

namespace {

inline bool IsTrimmed(char ch) { return ch == '\r' || ch == '\n' || ch == ' '; }

}  // namespace

std::size_t TrimLineEnd(const char* pLine, std::size_t nLength) {
  while (nLength > 0 && IsTrimmed(pLine[nLength - 1])) --nLength;
  return nLength;
}

void FilterLines(platform::CInputStream& input, platform::COutputStream& output,
                 const CExactList& exactList, CPatternStage& patternStage) {
  ForEachDecidedLine(input, [&](const char* pLine, std::size_t nWritten, const char* pszDecision,
                                std::size_t nDecision) {
    bool bDropped = false;
    try {
      bDropped = exactList.MatchesExactList(pszDecision, nDecision) ||
                 patternStage.MatchesPatternList(pszDecision, nDecision);
    } catch (const std::bad_alloc&) {
      // A line the matcher runs out of memory for cannot be decided: it is
      // kept, and the next line is decided as usual.
      bDropped = false;
    }
    if (bDropped) return;
    output.WriteLine(pLine, nWritten);
    if (output.Failed()) input.Stop();  // nothing more can be written
  });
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
