// The walk of one subject through a shard's DFA: the hot loop over cached
// transitions, and the closure (RegDfaStep.cpp) where a transition is not
// cached yet.
//
// Entry points: CRegDfa::regsetmatch, and regsetmatchfrom for the batch walk
// (RegDfaBatch.cpp) that hands a lane over where it stopped. Cost: one table
// look-up per byte while the states are cached; each new state costs a
// closure. A subject that empties the cache more than
// REG_SET_MAX_CLEARS_PER_LINE times, or meets a new state on most of its
// bytes (over REG_SET_THRASH_STATES of them), is finished without the cache
// (RegDfaUncached.cpp): still linear in the subject; that walk comes back
// here when its set may have settled (REG_SET_UNCACHED_RETRY_BYTES), with
// the counts started again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RegBudgets.h"
#include "RegDfa.h"

bool CRegDfa::regsetmatch(const char* pSubject, std::size_t nLength) {
  const unsigned char* const p = reinterpret_cast<const unsigned char*>(pSubject);
  if (m_pChain) return regchainmatch(p, nLength);
  const unsigned char* const pEnd = p + nLength;
  if (!regstartstate()) return regmatchuncached(p, pEnd, {}, FLAG_AT_START);
  return regsetmatchfrom(p, p, pEnd, m_nInitialState);
}

// The walk from any cached state: the hot loop while transitions are known,
// the closure where one is not. Entered at the subject's start with the
// line-start state, or by regsetmatchbatch where a lane stopped (its walk so
// far passed only cached transitions, which neither add states nor empty the
// cache, so the counts below start at 0 just as for the one-subject walk).
bool CRegDfa::regsetmatchfrom(const unsigned char* const pBegin, const unsigned char* p,
                              const unsigned char* const pEnd, std::int32_t nState, std::size_t nRetryBytes) {
  const unsigned char* const pClassOf = m_classOf;
  const int nEndClass = m_nEndClass;
  const std::int32_t* pTable = m_transitions.data();
  int nClears = 0;
  std::size_t nNewStates = 0;
  for (;;) {
    // The hot loop: one look-up per byte while the states are cached. Read
    // as unsigned, the markers (all negative) are the values from 2^31 up,
    // and the index needs no sign extension.
    {
      const std::uint32_t* const pRows = reinterpret_cast<const std::uint32_t*>(pTable);
      std::uint32_t nAt = static_cast<std::uint32_t>(nState);
      while (p < pEnd) {
        const std::uint32_t nNext = pRows[nAt + pClassOf[*p]];
        if (nNext >= 0x80000000u) break;
        nAt = nNext;
        ++p;
      }
      nState = static_cast<std::int32_t>(nAt);
    }
    const int nClass = p < pEnd ? pClassOf[*p] : nEndClass;
    const std::int32_t nNext = pTable[nState + nClass];
    if (nNext == TRANS_MATCH) return true;
    if (nNext == TRANS_NOMATCH) return false;
    // Not computed yet: run the closure from this state's NFA set.
    const std::size_t nIndex = static_cast<std::size_t>(nState / m_nClasses);
    const SStepResult r = regstep(m_setPool.data() + m_stateSetBegin[nIndex],
                                  static_cast<std::size_t>(m_stateSetSize[nIndex]), m_stateFlags[nIndex], nClass, true);
    if (r.nKind != STEP_STATE) {
      const bool bMatch = r.nKind == STEP_MATCH;
      m_transitions[static_cast<std::size_t>(nState + nClass)] = bMatch ? TRANS_MATCH : TRANS_NOMATCH;
      return bMatch;
    }
    const std::size_t nStatesBefore = m_stateFlags.size();
    std::int32_t nTarget = reginternstate(r.nFlags);
    if (nTarget >= 0) {
      m_transitions[static_cast<std::size_t>(nState + nClass)] = nTarget;
      // A subject that keeps meeting new states gains nothing from caching
      // them: it is finished without the cache.
      if (m_stateFlags.size() != nStatesBefore && ++nNewStates > REG_SET_THRASH_STATES &&
          2 * nNewStates > static_cast<std::size_t>(p - pBegin)) {
        return regmatchuncached(p + 1, pEnd, m_scratchSet, r.nFlags, nRetryBytes);
      }
    } else {
      // The cache is full: empty it and go on from the new set, or, when this
      // subject keeps filling it, finish without caching.
      if (++nClears > REG_SET_MAX_CLEARS_PER_LINE) {
        return regmatchuncached(p + 1, pEnd, m_scratchSet, r.nFlags, nRetryBytes);
      }
      regclearcache();
      nTarget = reginternstate(r.nFlags);
      if (nTarget < 0) return regmatchuncached(p + 1, pEnd, m_scratchSet, r.nFlags, nRetryBytes);
    }
    pTable = m_transitions.data();
    nState = nTarget;
    ++p;
  }
}
