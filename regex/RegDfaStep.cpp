// The epsilon closure and the step from one DFA state to the next, with
// what the start states contribute: the work behind every transition that is
// not cached yet, and behind every byte of a subject finished without the
// cache.
//
// Entry points: CRegDfa::regstep, and reganalysestarts once per shard. Cost:
// one closure is linear in the shard's NFA (every epsilon state is visited
// at most once, by its mark); the targets are sorted through a bitmap or by
// a sort, whichever costs less.
//
// Invariants relied on below:
// - What the start states contribute depends only on the flags and the next
//   byte's class, so it is worked out once per pair and kept with the cache.
// - When every start needs ^ and no other NFA state is live, no match can
//   follow: the subject is decided false at once.
// - The target bitmap is all zero between steps; a target mark equal to the
//   current generation means "already in m_scratchSet".
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RegDfa.h"
#include "RegProgram.h"

// Depth-first over the epsilon moves, with a visited mark per epsilon state
// (split, assertion). A consume state needs none: the caller's consume sees
// it as often as it is met. The states of the set, mostly consume states, are
// handled before anything is pushed.
template <typename FHolds, typename FConsume>
bool CRegDfa::regepsilonwalk(const std::int32_t* pSet, std::size_t nSet, FHolds holds, FConsume consume) {
  if (++m_nGeneration == 0) {
    std::fill(m_visited.begin(), m_visited.end(), 0);
    m_nGeneration = 1;
  }
  const unsigned char* const pCode = m_code.data();
  std::int32_t nByteSet = 0;
  std::int32_t nNext = 0;
  m_stack.clear();
  for (std::size_t i = 0; i < nSet; ++i) {
    if (regconsumeat(pCode, pSet[i], nByteSet, nNext)) {
      consume(nByteSet, nNext);
    } else {
      m_stack.push_back(pSet[i]);
    }
  }
  while (!m_stack.empty()) {
    const std::int32_t x = m_stack.back();
    m_stack.pop_back();
    if (regconsumeat(pCode, x, nByteSet, nNext)) {
      consume(nByteSet, nNext);
      continue;
    }
    std::uint32_t& nVisited = m_visited[static_cast<std::size_t>(x)];
    if (nVisited == m_nGeneration) continue;
    nVisited = m_nGeneration;
    // A split of a few targets, the commonest state here, read in place.
    const unsigned char* const p = pCode + x;
    if ((*p == CODE_SPLIT || *p == CODE_SPLIT_ON) && p[1] != 255) {
      const std::uint32_t nTargets = p[1];
      const unsigned char* const pTargets = p + 2;
      const std::int32_t nWidth = m_nOffsetBytes;
      if (*p == CODE_SPLIT_ON) m_stack.push_back(x + 2 + nWidth * static_cast<std::int32_t>(nTargets));
      for (std::uint32_t k = 0; k < nTargets; ++k) {
        m_stack.push_back(regreadstate(pTargets + static_cast<std::size_t>(k) * static_cast<std::size_t>(nWidth)));
      }
      continue;
    }
    const SNfaCode in = regdecode(x);
    switch (in.nKind) {
      case NFA_MATCH:
        m_stack.clear();
        return true;
      case NFA_SPLIT:
        if (in.nNext >= 0) m_stack.push_back(in.nNext);
        for (std::uint32_t k = 0; k < in.nTargets; ++k) m_stack.push_back(regtarget(in, k));
        break;
      case NFA_ASSERT:
        if (holds(in.nAssert)) m_stack.push_back(in.nNext);
        break;
      default:
        break;
    }
  }
  return false;
}

// Meeting a consume state twice adds its target once, by the target mark.
bool CRegDfa::regclosure(const std::int32_t* pSet, std::size_t nSet, std::uint8_t nFlags, int nClass) {
  const bool bEnd = nClass == m_nEndClass;
  const bool bNextWord = !bEnd && m_classIsWord[static_cast<std::size_t>(nClass)];
  const bool bPrevWord = (nFlags & FLAG_PREV_WORD) != 0;
  const bool bAtStart = (nFlags & FLAG_AT_START) != 0;
  const std::uint64_t* const pClassSets = m_classSetBits.data() + (static_cast<unsigned>(nClass) >> 6);
  const std::size_t nClassWords = m_nClassWords;
  const std::uint64_t nClassBit = std::uint64_t{1} << (static_cast<unsigned>(nClass) & 63);
  std::uint32_t* const pTargetMark = m_targetMark.data();
  const std::uint32_t nTargetGeneration = m_nTargetGeneration;
  auto holds = [&](std::uint8_t nAssert) {
    switch (nAssert) {
      case OP_LINESTART: return bAtStart;
      case OP_LINEEND: return bEnd;
      case OP_WORDSTART: return bNextWord && !bPrevWord;
      case OP_WORDEND: return !bNextWord;
      default: return false;
    }
  };
  auto consume = [&](std::int32_t nByteSet, std::int32_t nNext) {
    if (!bEnd && (pClassSets[static_cast<std::size_t>(nByteSet) * nClassWords] & nClassBit) != 0 &&
        pTargetMark[nNext] != nTargetGeneration) {
      pTargetMark[nNext] = nTargetGeneration;
      m_scratchSet.push_back(nNext);
    }
  };
  return regepsilonwalk(pSet, nSet, holds, consume);
}

void CRegDfa::regnexttargets() {
  m_scratchSet.clear();
  if (++m_nTargetGeneration == 0) {
    std::fill(m_targetMark.begin(), m_targetMark.end(), 0);
    m_nTargetGeneration = 1;
  }
}

CRegDfa::SStepResult CRegDfa::regstep(const std::int32_t* pSet, std::size_t nSet,
                                                    std::uint8_t nFlags, int nClass, bool bCanonical) {
  // What the start states contribute depends only on the flags and the class:
  // worked out once per pair and kept.
  const std::size_t nStartKey = static_cast<std::size_t>(nFlags) * static_cast<std::size_t>(m_nClasses) +
                                static_cast<std::size_t>(nClass);
  if (m_startKnown[nStartKey] == 0) {
    regnexttargets();
    const bool bMatch = regclosure(m_startStates.data(), m_startStates.size(), nFlags, nClass);
    // Marked known only once its targets are stored: a failed copy leaves
    // the pair unknown, to be worked out again.
    const std::size_t nBegin = m_startTargetPool.size();
    m_startTargetPool.insert(m_startTargetPool.end(), m_scratchSet.begin(), m_scratchSet.end());
    m_startTargetAt[2 * nStartKey] = static_cast<std::uint32_t>(nBegin);
    m_startTargetAt[2 * nStartKey + 1] = static_cast<std::uint32_t>(m_scratchSet.size());
    m_startKnown[nStartKey] = bMatch ? 2 : 1;
    m_nStartTargetBytes += m_scratchSet.size() * sizeof(std::int32_t);
  }
  if (m_startKnown[nStartKey] == 2) return {STEP_MATCH, 0};
  regnexttargets();
  if (regclosure(pSet, nSet, nFlags, nClass)) return {STEP_MATCH, 0};
  if (nClass == m_nEndClass) return {STEP_NOMATCH, 0};
  const std::int32_t* const pStartTargets = m_startTargetPool.data() + m_startTargetAt[2 * nStartKey];
  const std::uint32_t nStartTargets = m_startTargetAt[2 * nStartKey + 1];
  for (std::uint32_t i = 0; i < nStartTargets; ++i) {
    const std::int32_t x = pStartTargets[i];
    std::uint32_t& nMark = m_targetMark[static_cast<std::size_t>(x)];
    if (nMark != m_nTargetGeneration) {
      nMark = m_nTargetGeneration;
      m_scratchSet.push_back(x);
    }
  }
  // Sorted (there are no duplicates): through a bitmap over the words the
  // set spans when that costs no more than about a sort would (a word read
  // per few elements' log), else by sorting.
  const std::size_t nTargets = m_scratchSet.size();
  if (!bCanonical || nTargets < 2) {
    // Left as they are.
  } else {
    std::int32_t nLow = m_scratchSet[0];
    std::int32_t nHigh = nLow;
    for (const std::int32_t x : m_scratchSet) {
      nLow = std::min(nLow, x);
      nHigh = std::max(nHigh, x);
    }
    const std::size_t nFirstWord = static_cast<std::size_t>(nLow) >> 6;
    const std::size_t nEndWord = (static_cast<std::size_t>(nHigh) >> 6) + 1;
    if (nEndWord - nFirstWord <= 16 * nTargets) {
      std::uint64_t* const pBits = m_targetBits.data();
      for (const std::int32_t x : m_scratchSet) regsetbit(pBits, static_cast<unsigned>(x));
      m_scratchSet.clear();
      for (std::size_t w = nFirstWord; w < nEndWord; ++w) {
        for (std::uint64_t nBits = pBits[w]; nBits != 0; nBits &= nBits - 1) {
          m_scratchSet.push_back(static_cast<std::int32_t>(w * 64 + static_cast<unsigned>(std::countr_zero(nBits))));
        }
        pBits[w] = 0;
      }
    } else {
      std::sort(m_scratchSet.begin(), m_scratchSet.end());
    }
  }
  if (m_scratchSet.empty() && m_bStartsNeedLineStart) return {STEP_NOMATCH, 0};
  return {STEP_STATE, static_cast<std::uint8_t>(m_classIsWord[static_cast<std::size_t>(nClass)] ? FLAG_PREV_WORD : 0)};
}

// Do the start states die once the position is past the start? Only when
// every path from them passes a ^ before anything else.
// The marks only grow: marks left by another DFA are never equal to a
// generation still to come, and a fresh array starts its generation anew.
void CRegDfa::reganalysestarts() {
  const std::size_t nStates = m_code.size();  // a mark per offset
  if (m_visited.size() < nStates) {
    m_visited.assign(nStates, 0);
    m_nGeneration = 1;
  }
  m_nTargetWords = (nStates + 63) / 64;
  if (m_targetBits.size() < m_nTargetWords) m_targetBits.assign(m_nTargetWords, 0);
  if (m_targetMark.size() < nStates) m_targetMark.assign(nStates, 0);
  // (Every assertion but ^ is taken as passable: a safe over-estimate.)
  bool bConsumes = false;
  const bool bMatches = regepsilonwalk(
      m_startStates.data(), m_startStates.size(), [](std::uint8_t nAssert) { return nAssert != OP_LINESTART; },
      [&](std::int32_t, std::int32_t) { bConsumes = true; });
  m_bStartsNeedLineStart = !bConsumes && !bMatches;
  m_startKnown.assign(4 * static_cast<std::size_t>(m_nClasses), 0);
  m_startTargetAt.assign(8 * static_cast<std::size_t>(m_nClasses), 0);
}
