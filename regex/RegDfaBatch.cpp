// The walk of several subjects through a shard's DFA in lock step: up to
// REG_SET_LANES lanes, one byte each per round, while all of them pass
// cached transitions, so that their table look-ups overlap.
//
// Entry point: CRegDfa::regsetmatchbatch. Cost: as the one-subject walk of
// each subject; when finishing a subject empties the cache (at most
// REG_SET_MAX_CLEARS_PER_LINE + 1 times per subject), the other lanes walk
// again what they had walked, and a lane that stops before a transition not
// cached yet walks its subject again from the start to find its state there
// (once per stop, and the subject is then finished alone): still linear in
// the batch. Per round of REG_SET_LANES bytes: a table look-up and a class
// look-up per lane and one test for a marker. When every subject is
// followed by a NUL byte (NUL-terminated lines, m_bNulAfter), its end is met
// as that byte's marker and the rounds need no count; otherwise they run up
// to the nearest end of a subject.
//
// Invariant: a batch answers as the one-subject walk on each subject. The
// lock-step walk passes cached transitions only, exactly as the one-subject
// hot loop would; a cached marker that decides (a match, or no match) gives
// the answer that walk would give from there, in the loop or out of it, and
// everything else (a transition not cached yet, at a byte or at the end) is
// left to that walk (regsetmatchfrom) from where the lane stands. A lane
// whose state offset is older than the cache's last emptying begins its
// subject again.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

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
  bool bAnswered;  // decided in the walk with no subject left to take
};

// The batch's subjects not yet taken by a lane, and where the answers go:
// a lane whose subject is decided by a cached marker takes the next one
// without leaving the walk.
struct SLaneFeed {
  const char* const* ppSubjects;
  const std::size_t* pLengths;
  std::size_t nCount;
  std::size_t nNext;
  bool* pResults;
  std::uint32_t nInitial;   // the line-start state
  std::uint32_t nEndClass;  // the class of the subject's end
  std::uint32_t nMatch;     // the markers that decide, read as unsigned
  std::uint32_t nNoMatch;
};

// The markers (TRANS_*, all negative) read as unsigned: the values from 2^31 up.
constexpr std::uint32_t MARKER_FROM = 0x80000000u;

// The rounds of the lock-step walk from round i on: in each, lane k reads
// its byte pBase[k][i] and takes its transition; the walk ends after the
// first round in which some lane met a marker, whose index it returns
// (nAt then holds that round's transitions), or, with bBounded, before
// round 0 (returning 0). The lanes are copied into locals, so that bases
// and states stay in registers and nothing is stored in the loop.
template <int K, bool bBounded = false>
inline std::ptrdiff_t RoundsToMarker(const std::uint32_t* const pRows, const unsigned char* const pClassOf,
                                     const unsigned char* const (&pBase)[std::size_t{K}],
                                     std::uint32_t (&nAt)[std::size_t{K}], std::ptrdiff_t i) {
  const unsigned char* q[std::size_t{K}];
  std::uint32_t nState[std::size_t{K}];
  for (int k = 0; k < K; ++k) {
    q[k] = pBase[k];
    nState[k] = nAt[k];
  }
  for (;; ++i) {
    if constexpr (bBounded) {
      if (i == 0) break;
    }
    std::uint32_t nAny = 0;
    for (int k = 0; k < K; ++k) {
      nState[k] = pRows[std::size_t{nState[k]} + pClassOf[q[k][i]]];
      nAny |= nState[k];
    }
    if (nAny >= MARKER_FROM) break;
  }
  for (int k = 0; k < K; ++k) nAt[k] = nState[k];
  return i;
}

// Walks K lanes in lock step, one byte each per round, as long as their
// transitions are cached. The lanes share one round index: lane k's next
// byte is pBase[k][i], and its subject ends where i reaches nEnd[k]. A pass
// of rounds runs up to the nearest end, the index rebased so that it counts
// up to zero there; its only other exit is a marker. The K look-ups of a
// round do not depend on each other, so they overlap; bases, states and the
// index stay in registers, nothing is reloaded or widened in the loop.
// A lane at its subject's end, or whose transition is a marker that decides
// it (a cached match or no-match), is answered here and takes the next
// subject of the feed at the line-start state: the walk goes on. It stops
// where a lane needs more: a transition not cached yet (at its end or before
// a byte), or a decided lane with no subject left (answered here, its
// bAnswered set). Returns the lanes that stopped, one bit each (lane k: bit
// k), each answered or standing at its end or before its marker; every
// other lane's SLane says where it stands.
// Invariant: every lane's state is an offset of a cached state in pRows,
// and stays one; a lane's subject began at the line-start state, so the
// state before any byte it passed is found again by walking from its start.
template <int K>
unsigned WalkLanes(const std::uint32_t* const pRows, const unsigned char* const pClassOf, SLane* const pLanes,
                   SLaneFeed& feed) {
  const unsigned char* pBase[std::size_t{K}];
  std::ptrdiff_t nEnd[std::size_t{K}];
  std::uint32_t nAt[std::size_t{K}];
  for (int k = 0; k < K; ++k) {
    pBase[k] = pLanes[k].p;
    nEnd[k] = pLanes[k].pEnd - pLanes[k].p;
    nAt[k] = pLanes[k].nAt;
  }
  // The round index of every lane's next byte.
  std::ptrdiff_t nPos = 0;
  // Lane k's subject is decided by nStep (a marker): its answer is given and
  // it takes the next subject at nPos (an empty one is decided at once by
  // the end row of the line-start state). False when it must stop instead:
  // the marker is not a decision, or no subject is left (it is answered).
  auto settle = [&](int k, std::uint32_t nStep) {
    for (;;) {
      if (nStep != feed.nMatch && nStep != feed.nNoMatch) return false;
      SLane& lane = pLanes[k];
      feed.pResults[lane.nSubject] = nStep == feed.nMatch;
      if (feed.nNext >= feed.nCount) {
        lane.bAnswered = true;
        return false;
      }
      const std::size_t nSubject = feed.nNext++;
      const std::size_t nLength = feed.pLengths[nSubject];
      lane.pBegin = reinterpret_cast<const unsigned char*>(feed.ppSubjects[nSubject]);
      lane.pEnd = lane.pBegin + nLength;
      lane.nSubject = nSubject;
      pBase[k] = lane.pBegin - nPos;
      nEnd[k] = nPos + static_cast<std::ptrdiff_t>(nLength);
      nAt[k] = feed.nInitial;
      if (nLength != 0) return true;
      nStep = pRows[feed.nInitial + feed.nEndClass];
    }
  };
  for (;;) {
    std::ptrdiff_t nStop = nEnd[0];
    for (int k = 1; k < K; ++k) nStop = std::min(nStop, nEnd[k]);
    for (int k = 0; k < K; ++k) {
      pBase[k] += nStop;
      nEnd[k] -= nStop;
    }
    const std::ptrdiff_t i = nPos == nStop ? 0 : RoundsToMarker<K, true>(pRows, pClassOf, pBase, nAt, nPos - nStop);
    unsigned nStopped = 0;
    // Round i met a marker (i is below zero then): the lanes that met one
    // are settled, the others stand after the round.
    const std::ptrdiff_t nMarkerRound = i;
    nPos = i != 0 ? i + 1 : 0;
    if (i != 0) {
      for (int k = 0; k < K; ++k) {
        if (nAt[k] < MARKER_FROM || settle(k, nAt[k])) continue;
        nStopped |= 1u << k;
        SLane& lane = pLanes[k];
        // Answered, or at the end of an empty subject taken (its state the
        // line-start state, written below like any other lane's).
        if (lane.bAnswered || nAt[k] < MARKER_FROM) continue;
        // Stopped before its marker: its state there is wanted.
        const unsigned char* const pMark = pBase[k] + nMarkerRound;
        std::uint32_t nState = feed.nInitial;
        for (const unsigned char* p = lane.pBegin; p < pMark; ++p) nState = pRows[nState + pClassOf[*p]];
        lane.p = pMark;
        lane.nAt = nState;
      }
    }
    for (int k = 0; k < K; ++k) {
      if (nEnd[k] == nPos && ((nStopped >> k) & 1) == 0 && !settle(k, pRows[nAt[k] + feed.nEndClass])) {
        nStopped |= 1u << k;
      }
    }
    if (nStopped == 0) continue;
    for (int k = 0; k < K; ++k) {
      if (nAt[k] >= MARKER_FROM) continue;  // written above, before its marker
      pLanes[k].p = pBase[k] + nPos;
      pLanes[k].nAt = nAt[k];
    }
    return nStopped;
  }
}

// WalkLanes for subjects that are each followed by a NUL byte. The NUL is
// the end's class, whose transitions are all markers, so a lane's end is
// met as a marker like any other: a pass of rounds has no bound and one
// exit, a marker, and a lane needs only its base and its state. The same
// answers and the same stops as WalkLanes.
template <int K>
unsigned WalkLanesToNul(const std::uint32_t* const pRows, const unsigned char* const pClassOf, SLane* const pLanes,
                        SLaneFeed& feed) {
  const unsigned char* pBase[std::size_t{K}];  // lane k's next byte is pBase[k][i]
  std::uint32_t nAt[std::size_t{K}];
  for (int k = 0; k < K; ++k) {
    pBase[k] = pLanes[k].p;
    nAt[k] = pLanes[k].nAt;
  }
  std::ptrdiff_t i = -1;
  for (;;) {
    i = RoundsToMarker<K>(pRows, pClassOf, pBase, nAt, i + 1);
    // Round i met a marker: the lanes that met one are settled (an empty
    // subject taken meets its NUL in the next round), the others stand
    // after the round. Each lane's code names its lane, so that bases and
    // states need not leave their registers.
    unsigned nStopped = 0;
    auto settle = [&]<int k>(std::integral_constant<int, k>) {
      const std::uint32_t nStep = nAt[k];
      if (nStep < MARKER_FROM) return;
      SLane& lane = pLanes[k];
      if (nStep != feed.nMatch && nStep != feed.nNoMatch) {
        // Stopped before its marker: its state there is wanted.
        const unsigned char* const pMark = pBase[k] + i;
        std::uint32_t nState = feed.nInitial;
        for (const unsigned char* p = lane.pBegin; p < pMark; ++p) nState = pRows[nState + pClassOf[*p]];
        lane.p = pMark;
        lane.nAt = nState;
        nStopped |= 1u << k;
        return;
      }
      feed.pResults[lane.nSubject] = nStep == feed.nMatch;
      if (feed.nNext >= feed.nCount) {
        lane.bAnswered = true;
        nStopped |= 1u << k;
        return;
      }
      const std::size_t nSubject = feed.nNext++;
      lane.pBegin = reinterpret_cast<const unsigned char*>(feed.ppSubjects[nSubject]);
      lane.pEnd = lane.pBegin + feed.pLengths[nSubject];
      lane.nSubject = nSubject;
      pBase[k] = lane.pBegin - (i + 1);
      nAt[k] = feed.nInitial;
    };
    [&]<int... nLanes>(std::integer_sequence<int, nLanes...>) {
      (settle(std::integral_constant<int, nLanes>{}), ...);
    }(std::make_integer_sequence<int, K>{});
    if (nStopped == 0) continue;
    for (int k = 0; k < K; ++k) {
      if (((nStopped >> k) & 1) != 0) continue;
      pLanes[k].p = pBase[k] + i + 1;
      pLanes[k].nAt = nAt[k];
    }
    return nStopped;
  }
}

// WalkLanes over the first nActive lanes (1 to K).
// bNulAfter: every subject is followed by a NUL byte (WalkLanesToNul).
template <int K>
unsigned WalkActiveLanes(int nActive, bool bNulAfter, const std::uint32_t* const pRows,
                         const unsigned char* const pClassOf, SLane* const pLanes, SLaneFeed& feed) {
  if constexpr (K > 1) {
    if (nActive < K) return WalkActiveLanes<K - 1>(nActive, bNulAfter, pRows, pClassOf, pLanes, feed);
  }
  return bNulAfter ? WalkLanesToNul<K>(pRows, pClassOf, pLanes, feed) : WalkLanes<K>(pRows, pClassOf, pLanes, feed);
}

}  // namespace

// The lanes run in lock step (WalkLanes) as long as their transitions are
// cached. A lane that stops (a marker, or its end) and that the walk did
// not answer is finished by regsetmatchfrom from where it stands, which is
// exactly the rest of the one-subject walk: the part walked in lock step
// passed cached transitions only, as the one-subject walk would have. Its
// lane then takes the next subject. When finishing a lane empties the cache, the state offsets of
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
  SLaneFeed feed{ppSubjects,
                 pLengths,
                 nCount,
                 0,
                 pResults,
                 0,
                 static_cast<std::uint32_t>(m_nEndClass),
                 static_cast<std::uint32_t>(TRANS_MATCH),
                 static_cast<std::uint32_t>(TRANS_NOMATCH)};
  std::size_t& nNext = feed.nNext;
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
    lane.bAnswered = false;
  };
  try {
    if (!regstartstate()) {
      finishAlone();
      return;
    }
    feed.nInitial = static_cast<std::uint32_t>(m_nInitialState);
    for (;;) {
      // Every lane holds a subject while subjects are left.
      while (nActive < REG_SET_LANES && nNext < nCount) takeNext(lanes[nActive++]);
      if (nActive == 0) return;
      // The table moves when a state is added: read again after each finish.
      const std::uint32_t* pRows = reinterpret_cast<const std::uint32_t*>(m_transitions.data());
      unsigned nStopped = WalkActiveLanes<REG_SET_LANES>(nActive, m_bNulAfter, pRows, m_classOf, lanes, feed);
      // Finish the lanes that stopped, the highest first: a lane that leaves
      // takes the place of the last one, which is then done with (finished
      // and given a new subject) or did not stop. A decision already cached
      // is taken here; anything else is left to the one-subject walk.
      while (nStopped != 0) {
        const int k = static_cast<int>(std::bit_width(nStopped)) - 1;
        nStopped &= ~(1u << k);
        SLane& lane = lanes[k];
        const std::uint64_t nEpoch = m_nCacheEpoch;
        nWorking = lane.nSubject;
        if (!lane.bAnswered) {
          const int nClass = lane.p < lane.pEnd ? m_classOf[*lane.p] : m_nEndClass;
          const std::uint32_t nStep = pRows[lane.nAt + static_cast<std::uint32_t>(nClass)];
          if (nStep == static_cast<std::uint32_t>(TRANS_MATCH) || nStep == static_cast<std::uint32_t>(TRANS_NOMATCH)) {
            pResults[nWorking] = nStep == static_cast<std::uint32_t>(TRANS_MATCH);
          } else {
            pResults[nWorking] = regsetmatchfrom(lane.pBegin, lane.p, lane.pEnd, static_cast<std::int32_t>(lane.nAt));
            pRows = reinterpret_cast<const std::uint32_t*>(m_transitions.data());
          }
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
        feed.nInitial = static_cast<std::uint32_t>(m_nInitialState);
        for (int j = 0; j < nActive; ++j) {
          lanes[j].p = lanes[j].pBegin;
          lanes[j].bAnswered = false;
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
