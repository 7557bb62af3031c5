// The pattern stage: builds the pattern list once and runs it over each line.
// Entry point: CPatternStage::MatchesPatternList. Cost per line: one pass of
// the set matcher per shard (O(line length) once its states are cached);
// only when memory ran out for the set matcher, one IsMatch per built pattern
// up to the first that matches.
//
// Diagnostics (FindFirstMatchingEntry, FindMatchingPatterns) ask a tree of
// set matchers: the whole list, then RUN_PARTS runs of it, then runs of those,
// down to runs of at most RUN_LEAF expressions, which are asked one by one.
// A run whose set does not match the line holds no expression that does (the
// set answers exactly as its expressions asked in turn), so its sub-runs are
// skipped; the answers are those of asking every expression in list order.
// Cost per line: one pass per run visited, about RUN_PARTS x depth per
// matching expression, instead of one search per expression.
#include "PatternStage.h"

#include <cstring>
#include <new>

#include "RegBudgets.h"
#include "RegPattern.h"
#include "RegSet.h"

namespace {

constexpr std::size_t RUN_PARTS = 8;  // sub-runs of a run
constexpr std::size_t RUN_LEAF = 8;   // a run this short asks its expressions

}  // namespace

CPatternStage::CPatternStage(const std::vector<std::string>& patternList) {
  m_patternOfEntry.assign(patternList.size(), NO_ENTRY);
  std::size_t nBuilt = 0;
  for (const std::string& entry : patternList) nBuilt += entry.c_str()[0] == '\0' ? 0 : 1;
  // Reserved, so that adding an expression (or a null one) allocates nothing.
  m_patterns.reserve(nBuilt);
  m_entryOfPattern.reserve(nBuilt);
  for (std::size_t nEntry = 0; nEntry < patternList.size(); ++nEntry) {
    // An entry ends at its first NUL; an empty one matches nothing.
    const char* const pszEntry = patternList[nEntry].c_str();
    if (pszEntry[0] == '\0') continue;
    std::unique_ptr<CRegPattern> pattern;
    try {
      pattern = std::make_unique<CRegPattern>(pszEntry);
    } catch (const std::bad_alloc&) {
      // This entry matches nothing; the others still apply.
    }
    m_patterns.push_back(std::move(pattern));
    m_patternOfEntry[nEntry] = m_entryOfPattern.size();
    m_entryOfPattern.push_back(nEntry);
  }
  try {
    std::vector<const CRegProgram*> programs;
    for (const std::unique_ptr<CRegPattern>& pattern : m_patterns) {
      programs.push_back(pattern ? pattern->m_pRegProgram.get() : nullptr);
    }
    m_pSet = std::make_unique<CRegSetMatcher>(programs);
  } catch (const std::bad_alloc&) {
    // Without memory for the set matcher the expressions are asked in turn:
    // slower, same answers.
    m_pSet.reset();
  }
}

CPatternStage::~CPatternStage() = default;

bool CPatternStage::MatchesPatternList(const char* pszLine, std::size_t nLength) {
  // A std::bad_alloc from the set matcher passes to the caller, which decides
  // what becomes of this line; the matcher stays sound and serves the next.
  if (m_pSet) return m_pSet->regsetmatch(pszLine, nLength);
  return FindFirstMatchingEntry(pszLine) != NO_ENTRY;
}

void CPatternStage::MatchesPatternList(const char* const* ppszLines, const std::size_t* pLengths,
                                       std::size_t nCount, unsigned char* pAnswers) {
  if (nCount == 0) return;
  // The line the set matcher ran out of memory for, if any; every other
  // line is then asked alone.
  std::size_t nFailed = NO_ENTRY;
  if (m_pSet) {
    try {
      if (m_nBatchMatches < nCount) {
        m_pBatchMatches.reset();
        m_nBatchMatches = 0;
        m_pBatchMatches = std::make_unique<bool[]>(nCount);
        m_nBatchMatches = nCount;
      }
      m_pSet->regsetmatchbatch(ppszLines, pLengths, nCount, m_pBatchMatches.get());
      for (std::size_t i = 0; i < nCount; ++i) pAnswers[i] = m_pBatchMatches[i] ? PATTERN_MATCH : PATTERN_NO_MATCH;
      return;
    } catch (const std::bad_alloc&) {
      nFailed = m_pBatchMatches ? m_pSet->regbatchfailure() : 0;
    }
  }
  for (std::size_t i = 0; i < nCount; ++i) {
    pAnswers[i] = PATTERN_UNDECIDED;
    if (i == nFailed) continue;
    try {
      pAnswers[i] = MatchesPatternList(ppszLines[i], pLengths[i]) ? PATTERN_MATCH : PATTERN_NO_MATCH;
    } catch (const std::bad_alloc&) {
      // Left undecided.
    }
  }
}

bool CPatternStage::PatternMatches(std::size_t nPattern, const char* pszLine) {
  return m_patterns[nPattern] && m_patterns[nPattern]->IsMatch(pszLine);
}

bool CPatternStage::CollectMatches(SRun& run, const char* pszLine, std::size_t nLength, bool bFirstOnly,
                                   std::vector<std::size_t>& patterns) {
  bool bAny = false;
  if (run.nEnd - run.nFirst <= RUN_LEAF || run.pSet == nullptr) {
    for (std::size_t i = run.nFirst; i < run.nEnd; ++i) {
      if (!PatternMatches(i, pszLine)) continue;
      patterns.push_back(i);
      bAny = true;
      if (bFirstOnly) break;
    }
    return bAny;
  }
  if (!run.pSet->regsetmatch(pszLine, nLength)) return false;
  if (run.parts.empty()) {
    const std::size_t nSize = run.nEnd - run.nFirst;
    const std::size_t nStep = (nSize + RUN_PARTS - 1) / RUN_PARTS;
    for (std::size_t nFirst = run.nFirst; nFirst < run.nEnd; nFirst += nStep) {
      auto part = std::make_unique<SRun>();
      part->nFirst = nFirst;
      part->nEnd = nFirst + nStep < run.nEnd ? nFirst + nStep : run.nEnd;
      if (part->nEnd - part->nFirst > RUN_LEAF) {
        std::vector<const CRegProgram*> programs;
        for (std::size_t i = part->nFirst; i < part->nEnd; ++i) {
          programs.push_back(m_patterns[i] ? m_patterns[i]->m_pRegProgram.get() : nullptr);
        }
        part->pOwnSet = std::make_unique<CRegSetMatcher>(programs, REG_CHECK_RUN_CACHE_BYTES);
        part->pSet = part->pOwnSet.get();
      }
      run.parts.push_back(std::move(part));
    }
  }
  for (const std::unique_ptr<SRun>& part : run.parts) {
    if (!CollectMatches(*part, pszLine, nLength, bFirstOnly, patterns)) continue;
    bAny = true;
    if (bFirstOnly) break;
  }
  return bAny;
}

std::size_t CPatternStage::FindFirstMatchingEntry(const char* pszLine) {
  std::vector<std::size_t> patterns;
  FindMatchingPatterns(pszLine, patterns, true);
  return patterns.empty() ? NO_ENTRY : m_entryOfPattern[patterns.front()];
}

void CPatternStage::FindMatchingPatterns(const char* pszLine, std::vector<std::size_t>& patterns) {
  FindMatchingPatterns(pszLine, patterns, false);
}

void CPatternStage::FindMatchingPatterns(const char* pszLine, std::vector<std::size_t>& patterns,
                                         bool bFirstOnly) {
  patterns.clear();
  if (!m_pRoot) {
    m_pRoot = std::make_unique<SRun>();
    m_pRoot->nEnd = m_patterns.size();
    m_pRoot->pSet = m_pSet.get();
  }
  CollectMatches(*m_pRoot, pszLine, std::strlen(pszLine), bFirstOnly, patterns);
}

CRegPattern* CPatternStage::PatternOfEntry(std::size_t nEntry) {
  const std::size_t nPattern = m_patternOfEntry.at(nEntry);
  return nPattern == NO_ENTRY ? nullptr : m_patterns[nPattern].get();
}
