// The filter's main loop, FilterLines: every line of the input decided by
// the exact list, then the lines it leaves by the pattern stage all at once
// (a batch of the complete lines of the input buffer), the kept lines written
// in input order. Entry point: FilterLines. Per line: O(length), one exact
// look-up, then the pattern stage, which decides the lines of a batch
// together. Only a line with a NUL inside whose text before the NUL ends in
// CR or space has its decision text copied (ForEachDecidedBatch).
#include "FilterBudgets.h"
#include "LineRules.h"

void FilterLines(platform::CInputStream& input, platform::COutputStream& output,
                 const CExactList& exactList, CPatternStage& patternStage, SLineCounts* pCounts) {
  ForEachDecidedBatch(input, [&](const SDecidedLine* pLines, std::size_t nCount) {
    // The exact stage line by line, then the lines it leaves to the pattern
    // stage all at once; then the kept lines are written in input order.
    // (Zeroed, a few hundred bytes per batch: the compiler cannot see that
    // only the first nAsked entries are read.)
    bool bDropped[DECIDE_BATCH_LINES];
    const char* asked[DECIDE_BATCH_LINES] = {};
    std::size_t askedLength[DECIDE_BATCH_LINES] = {};
    std::size_t askedLine[DECIDE_BATCH_LINES];
    unsigned char answers[DECIDE_BATCH_LINES];
    std::size_t nAsked = 0;
    for (std::size_t i = 0; i < nCount; ++i) {
      bDropped[i] = exactList.MatchesExactList(pLines[i].pszDecision, pLines[i].nDecision);
      if (bDropped[i]) continue;
      asked[nAsked] = pLines[i].pszDecision;
      askedLength[nAsked] = pLines[i].nDecision;
      askedLine[nAsked++] = i;
    }
    // A line the matcher runs out of memory for cannot be decided: it is
    // kept, and the other lines are decided as usual.
    patternStage.MatchesPatternList(asked, askedLength, nAsked, answers);
    for (std::size_t j = 0; j < nAsked; ++j) bDropped[askedLine[j]] = answers[j] == CPatternStage::PATTERN_MATCH;
    if (pCounts != nullptr) pCounts->nRead += nCount;
    for (std::size_t i = 0; i < nCount; ++i) {
      if (bDropped[i]) continue;
      if (pCounts != nullptr) ++pCounts->nKept;
      output.WriteLine(pLines[i].pLine, pLines[i].nWritten);
      if (output.Failed()) {
        input.Stop();  // nothing more can be written
        return false;
      }
    }
    return true;
  });
}
