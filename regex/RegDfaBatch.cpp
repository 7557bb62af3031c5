// The walk of several subjects through a shard's DFA in lock step: up to
// REG_SET_LANES lanes, one byte each per round, while all of them pass
// cached transitions, so that their table look-ups overlap.
//
// Entry point: CRegDfa::regsetmatchbatch. Cost: as the one-subject walk of
// each subject; when finishing a subject empties the cache (at most
// REG_SET_MAX_CLEARS_PER_LINE + 1 times per subject), the other lanes walk
// again what they had walked: still linear in the batch.
//
// Invariant: a batch answers as the one-subject walk on each subject. The
// lock-step walk passes cached transitions only, exactly as the one-subject
// hot loop would, and everything else (a decision, a new state, the end) is
// left to that walk (regsetmatchfrom) from where the lane stands. A lane
// whose state offset is older than the cache's last emptying begins its
// subject again.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>

#include "RegDfa.h"
#include "RegSet.h"

namespace {

// One subject of a batch on its way through the DFA: where it began and
// ends, the next byte to read and the cached state it stands in.
struct SLane {
  const unsigned char* pBegin;
  const unsigned char* p;
  const unsigned char* pEnd;
  std::uint32_t nAt;
  std::size_t nSubject;
};

// Advances K lanes in lock step, one byte each per round, while every one of
// them stands before its end and its next transition is cached; stops in
// the round where one of them needs more. The K look-ups of a round do not
// depend on each other, so they overlap. Returns the lanes that stopped, one
// bit each (lane k: bit k): those at their end or before a marker. Invariant:
// every lane's nAt is an offset of a cached state in pRows, and stays one.
template <int K>
unsigned WalkLanes(const std::uint32_t* const pRows, const unsigned char* const pClassOf, SLane* const pLanes) {
  std::size_t nSteps = static_cast<std::size_t>(pLanes[0].pEnd - pLanes[0].p);
  for (int k = 1; k < K; ++k) nSteps = std::min(nSteps, static_cast<std::size_t>(pLanes[k].pEnd - pLanes[k].p));
  std::uint32_t nAt[std::size_t{K}];
  const unsigned char* q[std::size_t{K}];
  for (int k = 0; k < K; ++k) {
    nAt[k] = pLanes[k].nAt;
    q[k] = pLanes[k].p;
  }
  std::uint32_t nNext[std::size_t{K}];
  std::size_t i = 0;
  for (; i < nSteps; ++i) {
    std::uint32_t nAny = 0;
    for (int k = 0; k < K; ++k) {
      nNext[k] = pRows[nAt[k] + pClassOf[q[k][i]]];
      nAny |= nNext[k];
    }
    // A marker (TRANS_*, negative) in any lane: that lane needs more.
    if (nAny >= 0x80000000u) break;
    for (int k = 0; k < K; ++k) nAt[k] = nNext[k];
  }
  unsigned nStopped = 0;
  for (int k = 0; k < K; ++k) {
    pLanes[k].p = q[k] + i;
    pLanes[k].nAt = nAt[k];
    const bool bStopped = i == nSteps ? pLanes[k].p == pLanes[k].pEnd : nNext[k] >= 0x80000000u;
    nStopped |= static_cast<unsigned>(bStopped) << k;
  }
  return nStopped;
}

// WalkLanes over the first nActive lanes (1 to K).
template <int K>
unsigned WalkActiveLanes(int nActive, const std::uint32_t* const pRows, const unsigned char* const pClassOf,
                         SLane* const pLanes) {
  if constexpr (K > 1) {
    if (nActive < K) return WalkActiveLanes<K - 1>(nActive, pRows, pClassOf, pLanes);
  }
  return WalkLanes<K>(pRows, pClassOf, pLanes);
}

}  // namespace

// The lanes run in lock step (WalkLanes) as long as their transitions are
// cached. A lane that stops (a marker, or its end) is finished by
// regsetmatchfrom from where it stands, which is exactly the rest of the
// one-subject walk: the part walked in lock step passed cached transitions
// only, as the one-subject walk would have. Its lane then takes the next
// subject. When finishing a lane empties the cache, the state offsets of
// the other lanes name nothing any more: they begin again at their
// subjects' starts (each emptying finishes a subject, so this stays linear).
void CRegDfa::regsetmatchbatch(const char* const* ppSubjects, const std::size_t* pLengths, std::size_t nCount,
                               bool* pResults) {
  if (m_pChain) {
    for (std::size_t i = 0; i < nCount; ++i) {
      pResults[i] = regchainmatch(reinterpret_cast<const unsigned char*>(ppSubjects[i]), pLengths[i]);
    }
    return;
  }
  SLane lanes[REG_SET_LANES];
  int nActive = 0;
  std::size_t nNext = 0;
  // The subject that memory running out is put down to: the one whose walk
  // (or whose start) was under way.
  std::size_t nWorking = 0;
  // Without room for the line-start state the one-subject walk finishes
  // every subject without the cache.
  auto finishAlone = [&]() {
    for (int k = 0; k < nActive; ++k) {
      nWorking = lanes[k].nSubject;
      pResults[nWorking] = regsetmatch(reinterpret_cast<const char*>(lanes[k].pBegin),
                                       static_cast<std::size_t>(lanes[k].pEnd - lanes[k].pBegin));
    }
    for (; nNext < nCount; ++nNext) {
      nWorking = nNext;
      pResults[nNext] = regsetmatch(ppSubjects[nNext], pLengths[nNext]);
    }
  };
  // A lane takes the next subject, at the line-start state.
  auto takeNext = [&](SLane& lane) {
    lane.pBegin = lane.p = reinterpret_cast<const unsigned char*>(ppSubjects[nNext]);
    lane.pEnd = lane.p + pLengths[nNext];
    lane.nAt = static_cast<std::uint32_t>(m_nInitialState);
    lane.nSubject = nNext++;
  };
  try {
    if (!regstartstate()) {
      finishAlone();
      return;
    }
    for (;;) {
      // Every lane holds a subject while subjects are left.
      while (nActive < REG_SET_LANES && nNext < nCount) takeNext(lanes[nActive++]);
      if (nActive == 0) return;
      // The table moves when a state is added: read again after each finish.
      const std::uint32_t* pRows = reinterpret_cast<const std::uint32_t*>(m_transitions.data());
      unsigned nStopped = WalkActiveLanes<REG_SET_LANES>(nActive, pRows, m_classOf, lanes);
      // Finish the lanes that stopped, the highest first: a lane that leaves
      // takes the place of the last one, which is then done with (finished
      // and given a new subject) or did not stop. A decision already cached
      // is taken here; anything else is left to the one-subject walk.
      while (nStopped != 0) {
        const int k = static_cast<int>(std::bit_width(nStopped)) - 1;
        nStopped &= ~(1u << k);
        SLane& lane = lanes[k];
        const int nClass = lane.p < lane.pEnd ? m_classOf[*lane.p] : m_nEndClass;
        const std::uint32_t nStep = pRows[lane.nAt + static_cast<std::uint32_t>(nClass)];
        const std::uint64_t nEpoch = m_nCacheEpoch;
        nWorking = lane.nSubject;
        if (nStep == static_cast<std::uint32_t>(TRANS_MATCH) || nStep == static_cast<std::uint32_t>(TRANS_NOMATCH)) {
          pResults[nWorking] = nStep == static_cast<std::uint32_t>(TRANS_MATCH);
        } else {
          pResults[nWorking] = regsetmatchfrom(lane.pBegin, lane.p, lane.pEnd, static_cast<std::int32_t>(lane.nAt));
          pRows = reinterpret_cast<const std::uint32_t*>(m_transitions.data());
        }
        // The lane takes the next subject, or the last lane's place.
        if (nNext < nCount) {
          takeNext(lane);
        } else {
          lane = lanes[--nActive];
        }
        if (nEpoch == m_nCacheEpoch) continue;
        // The cache was emptied: every lane begins again.
        if (nActive > 0) nWorking = lanes[0].nSubject;
        if (!regstartstate()) {
          finishAlone();
          return;
        }
        for (int j = 0; j < nActive; ++j) {
          lanes[j].p = lanes[j].pBegin;
          lanes[j].nAt = static_cast<std::uint32_t>(m_nInitialState);
        }
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    m_nBatchFailure = nWorking;
    throw;
  }
}
