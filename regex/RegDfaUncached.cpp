// Finishing a subject without the state cache: a plain NFA simulation, for
// the subjects that keep filling the cache or that meet a new state on most
// of their bytes, and for a shard whose line-start state does not fit.
//
// Entry point: CRegDfa::regmatchuncached. Cost: per byte, one closure over
// the live NFA states (at most the shard's NFA), so still linear in the
// subject; the distances to a match are worked out once per shard, linear in
// its NFA. After REG_SET_UNCACHED_RETRY_BYTES, then twice as many and so on,
// the cached walk is tried again from the set reached: a set that settled
// goes on at one look-up a byte.
//
// Invariant: a state is dropped only when its distance to a match exceeds the
// bytes left, which changes no answer (a match needs a path that consumes at
// least that many bytes).
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RegDfa.h"

// Shortest distances to a match, backwards from the match states over the
// reversed NFA: a consume edge weighs one byte, every other edge none (a
// breadth-first walk with a double-ended queue). O(states + edges).
void CRegDfa::regcomputemintomatch(SRegMinToMatchWork& work) {
  // A distance per code offset: the offsets inside an instruction stay FAR.
  const std::size_t nStates = m_code.size();
  const std::size_t nCodeEnd = static_cast<std::size_t>(regcodeend());
  constexpr std::int32_t FAR = INT32_MAX;
  // The reversed edges, grouped by their target: (source, weight).
  std::vector<std::uint32_t>& firstEdge = work.firstEdge;
  firstEdge.assign(nStates + 1, 0);
  auto forEachEdge = [&](auto onEdge) {
    for (std::size_t x = 0; x < nCodeEnd;) {
      const SNfaCode in = regforedges(static_cast<std::int32_t>(x), [&](std::int32_t y, std::int32_t nSet) {
        onEdge(y, x, nSet >= 0 ? 1 : 0);
      });
      x = static_cast<std::size_t>(in.nEnd);
    }
  };
  forEachEdge([&](std::int32_t y, std::size_t, int) { ++firstEdge[static_cast<std::size_t>(y) + 1]; });
  for (std::size_t x = 0; x < nStates; ++x) firstEdge[x + 1] += firstEdge[x];
  std::vector<std::uint32_t>& edges = work.edges;
  edges.assign(firstEdge[nStates], 0);
  {
    std::vector<std::uint32_t>& fill = work.fill;
    fill.assign(firstEdge.begin(), firstEdge.end() - 1);
    forEachEdge([&](std::int32_t y, std::size_t x, int nWeight) {
      edges[fill[static_cast<std::size_t>(y)]++] = static_cast<std::uint32_t>(x << 1) | static_cast<std::uint32_t>(nWeight);
    });
  }
  std::vector<std::int32_t>& dist = work.dist;
  dist.assign(nStates, FAR);
  // The double-ended queue as a ring of nStates + 1 slots: a state is queued
  // at most once per improvement, and with 0/1 weights it holds at most the
  // states of two distances at once, never more than every state.
  std::vector<std::uint32_t>& ring = work.ring;
  ring.assign(nStates + 1, 0);
  std::size_t nHead = 0;
  std::size_t nTail = 0;
  const std::size_t nRing = ring.size();
  for (std::size_t x = 0; x < nCodeEnd;) {
    const SNfaCode in = regdecode(static_cast<std::int32_t>(x));
    const std::size_t nAt = x;
    x = static_cast<std::size_t>(in.nEnd);
    if (in.nKind != NFA_MATCH) continue;
    dist[nAt] = 0;
    ring[nTail] = static_cast<std::uint32_t>(nAt);
    nTail = (nTail + 1) % nRing;
  }
  while (nHead != nTail) {
    const std::uint32_t y = ring[nHead];
    nHead = (nHead + 1) % nRing;
    for (std::uint32_t e = firstEdge[y]; e < firstEdge[y + 1]; ++e) {
      const std::uint32_t x = edges[e] >> 1;
      const std::int32_t nWeight = static_cast<std::int32_t>(edges[e] & 1);
      if (dist[y] + nWeight >= dist[x]) continue;
      dist[x] = dist[y] + nWeight;
      if (nWeight == 0) {
        nHead = (nHead + nRing - 1) % nRing;
        ring[nHead] = x;
      } else {
        ring[nTail] = x;
        nTail = (nTail + 1) % nRing;
      }
    }
  }
  std::int32_t nStartMin = FAR;
  for (const std::int32_t x : m_startStates) nStartMin = std::min(nStartMin, dist[static_cast<std::size_t>(x)]);
  m_nStartMinToMatch = nStartMin;
}

void CRegDfa::regcomputestartmin(SRegMinToMatchWork& work) {
  // A mark per code offset: 1 once the state is met. The states of a level
  // are met over moves that consume nothing (depth first, in work.ring);
  // what their consume moves lead to is the next level (work.fill).
  std::vector<std::int32_t>& seen = work.dist;
  seen.assign(m_code.size(), 0);
  std::vector<std::uint32_t>& stack = work.ring;
  std::vector<std::uint32_t>& next = work.fill;
  stack.clear();
  next.clear();
  for (const std::int32_t x : m_startStates) next.push_back(static_cast<std::uint32_t>(x));
  for (std::int32_t nLevel = 0; !next.empty(); ++nLevel) {
    stack.swap(next);
    next.clear();
    while (!stack.empty()) {
      const std::uint32_t x = stack.back();
      stack.pop_back();
      if (seen[x] != 0) continue;
      seen[x] = 1;
      const SNfaCode in = regforedges(static_cast<std::int32_t>(x), [&](std::int32_t y, std::int32_t nSet) {
        if (seen[static_cast<std::size_t>(y)] != 0) return;
        (nSet >= 0 ? next : stack).push_back(static_cast<std::uint32_t>(y));
      });
      if (in.nKind == NFA_MATCH) {
        m_nStartMinToMatch = nLevel;
        return;
      }
    }
  }
  m_nStartMinToMatch = INT32_MAX;
}

void CRegDfa::regprunefar(std::vector<std::int32_t>& set, std::size_t nLeft) const {
  const std::int32_t* const pMin = m_minToMatch.data();
  std::size_t nKept = 0;
  for (const std::int32_t x : set) {
    if (static_cast<std::size_t>(pMin[x]) <= nLeft) set[nKept++] = x;
  }
  set.resize(nKept);
}

// Without the cache the work per byte is the number of live NFA states; a
// state that can no longer reach a match before the subject's end (its
// distance to a match exceeds the bytes left) is dropped, and once none is
// live and the start states need more bytes than are left, the answer is
// false. Neither changes an answer: a match needs a path that consumes at
// least that many bytes. The subject may end earlier, at a NUL: the bytes
// left to pEnd are then an over-estimate, which only keeps more states.
bool CRegDfa::regmatchuncached(const unsigned char* p, const unsigned char* pEnd,
                                      std::vector<std::int32_t> set, std::uint8_t nFlags, std::size_t nRetryBytes) {
  ++m_nUncachedLines;
  if (m_minToMatch.size() != m_code.size()) {
    SRegMinToMatchWork work;
    regcomputemintomatch(work);
    m_minToMatch.swap(work.dist);
  }
  regprunefar(set, static_cast<std::size_t>(pEnd - p));
  // Where the cache is tried again: a set that has settled since is one
  // state, and its row is one look-up a byte from there on.
  const auto RetryAfter = [pEnd](const unsigned char* pFrom, std::size_t nBytes) {
    return static_cast<std::size_t>(pEnd - pFrom) > nBytes ? pFrom + nBytes : pEnd;
  };
  const unsigned char* pRetry = RetryAfter(p, nRetryBytes);
  for (;; ++p) {
    if (set.empty() && static_cast<std::size_t>(m_nStartMinToMatch) > static_cast<std::size_t>(pEnd - p)) {
      return false;
    }
    if (p == pRetry && p < pEnd) {
      // The cached walk takes over from this set, sorted as a cached state's
      // set is (the step below leaves it unsorted); it comes back here with
      // twice the distance when the set keeps changing.
      m_scratchSet.assign(set.begin(), set.end());
      std::sort(m_scratchSet.begin(), m_scratchSet.end());
      std::int32_t nState = reginternstate(nFlags);
      if (nState < 0) {
        regclearcache();
        nState = reginternstate(nFlags);
      }
      if (nState >= 0) {
        ++m_nCacheRetries;
        return regsetmatchfrom(p, p, pEnd, nState, 2 * nRetryBytes);
      }
      nRetryBytes *= 2;
      pRetry = RetryAfter(p, nRetryBytes);
    }
    const int nClass = p < pEnd ? m_classOf[*p] : m_nEndClass;
    const SStepResult r = regstep(set.data(), set.size(), nFlags, nClass, false);
    if (r.nKind == STEP_MATCH) return true;
    if (r.nKind == STEP_NOMATCH) return false;
    set.swap(m_scratchSet);
    regprunefar(set, static_cast<std::size_t>(pEnd - p - 1));
    nFlags = r.nFlags;
  }
}
