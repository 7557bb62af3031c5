// The one place that chooses how a question is decided (see RegStrategy.h):
// regexec for one expression, CRegListEngine for a list, reglistasksinturn
// for the runs of a list that diagnostics ask.
//
// Entry points: regexec, CRegListEngine::regmatch and regmatchbatch,
// reglistasksinturn. Cost: a test per question before the chosen engine
// runs; each engine states its own bound.
#include "RegStrategy.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "RegMatcher.h"
#include "RegProgram.h"
#include "RegSet.h"

namespace {

// regexec's steps; pMemoThreshold null: the work budget.
bool regexecwith(const char* pszSubject, CRegProgram& program, const std::size_t* pMemoThreshold) {
  // The backtracking walk, which finds the group positions.
  bool bOverBudget = false;
  const bool bMatched = regbacktrack(pszSubject, program, pMemoThreshold, bOverBudget);
  if (!bOverBudget) return bMatched;
  // The walk would have passed its memory budget: the set matcher over this
  // one program decides the same question in memory that does not grow with
  // the line. It finds no group positions: the slots are left none.
  for (int i = 0; i < REG_NSLOTS; ++i) {
    program.m_pCaptureStart[i] = nullptr;
    program.m_pCaptureEnd[i] = nullptr;
  }
  program.regclearerror();
  CRegSetMatcher set(std::vector<const CRegProgram*>{&program}, REG_FALLBACK_CACHE_BYTES);
  return set.regsetmatch(pszSubject, std::strlen(pszSubject));
}

}  // namespace

bool regexec(const char* pszSubject, CRegProgram& program) { return regexecwith(pszSubject, program, nullptr); }

bool regexec(const char* pszSubject, CRegProgram& program, std::size_t nMemoThreshold) {
  return regexecwith(pszSubject, program, &nMemoThreshold);
}

CRegListEngine::CRegListEngine() = default;
CRegListEngine::~CRegListEngine() = default;

void CRegListEngine::regbuild(const std::vector<SRegSetProgram>& programs) {
  try {
    m_pSet = std::make_unique<CRegSetMatcher>(programs);
    m_pSet->regsetnulafter(true);  // the lines are NUL-terminated
  } catch (const std::bad_alloc&) {
    // Without memory for the set matcher the expressions are asked in turn:
    // slower, same answers.
    m_pSet.reset();
  }
}

void CRegListEngine::regbegin() noexcept {
  m_pSet.reset();
  try {
    m_pBuilder = std::make_unique<CRegSetBuilder>();
  } catch (const std::bad_alloc&) {
    m_pBuilder.reset();
  }
}

void CRegListEngine::regadd(const unsigned char* pProgram, int nSize, bool bAnchored) noexcept {
  if (!m_pBuilder) return;
  try {
    m_pBuilder->regadd(pProgram, nSize, bAnchored);
  } catch (const std::bad_alloc&) {
    // Without memory for the set matcher the expressions are asked in turn;
    // what the builder holds is given back at once.
    m_pBuilder.reset();
  }
}

void CRegListEngine::regfinish() noexcept {
  if (!m_pBuilder) return;
  try {
    m_pSet = m_pBuilder->regfinish();
    if (m_pSet) m_pSet->regsetnulafter(true);  // the lines are NUL-terminated
  } catch (const std::bad_alloc&) {
    m_pSet.reset();
  }
  m_pBuilder.reset();
}

bool CRegListEngine::regmatch(const char* pszLine, std::size_t nLength, FRegAskInTurn askInTurn, void* pContext) {
  // A std::bad_alloc from the set matcher passes to the caller, which decides
  // what becomes of this line; the matcher stays sound and serves the next.
  if (m_pSet) return m_pSet->regsetmatch(pszLine, nLength);
  return askInTurn(pContext, pszLine, nLength);
}

void CRegListEngine::regmatchbatch(const char* const* ppszLines, const std::size_t* pLengths, std::size_t nCount,
                                   unsigned char* pAnswers, FRegAskInTurn askInTurn, void* pContext) {
  if (nCount == 0) return;
  // The line the set matcher ran out of memory for, if any; every other
  // line is then asked alone.
  std::size_t nFailed = SIZE_MAX;
  if (m_pSet) {
    try {
      if (m_nBatchMatches < nCount) {
        m_pBatchMatches.reset();
        m_nBatchMatches = 0;
        m_pBatchMatches = std::make_unique<bool[]>(nCount);
        m_nBatchMatches = nCount;
      }
      m_pSet->regsetmatchbatch(ppszLines, pLengths, nCount, m_pBatchMatches.get());
      for (std::size_t i = 0; i < nCount; ++i) pAnswers[i] = m_pBatchMatches[i] ? REG_LIST_MATCH : REG_LIST_NO_MATCH;
      return;
    } catch (const std::bad_alloc&) {
      nFailed = m_pBatchMatches ? m_pSet->regbatchfailure() : 0;
    }
  }
  for (std::size_t i = 0; i < nCount; ++i) {
    pAnswers[i] = REG_LIST_UNDECIDED;
    if (i == nFailed) continue;
    try {
      pAnswers[i] = regmatch(ppszLines[i], pLengths[i], askInTurn, pContext) ? REG_LIST_MATCH : REG_LIST_NO_MATCH;
    } catch (const std::bad_alloc&) {
      // Left undecided.
    }
  }
}

bool reglistasksinturn(std::size_t nExpressions, bool bHasSet) {
  return nExpressions <= REG_RUN_LEAF_EXPRESSIONS || !bHasSet;
}
