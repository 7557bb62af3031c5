// The DFA state cache of a shard: states interned by (flags, NFA set), their
// transition rows, and emptying the cache when a new state does not fit.
//
// Entry points: CRegDfa::reginternstate, regstartstate, regclearcache. Cost:
// one hash probe and one comparison of the set per look-up; a new state
// copies its set and adds a row of m_nClasses entries.
//
// Invariants relied on below:
// - The cache's contents stay under m_nCacheLimit bytes (vector growth may
//   hold up to twice that): a state that would pass it is refused, and the
//   walk empties the cache and goes on from the same NFA set.
// - The state vectors (flags, set begin and size) have one entry per state,
//   m_transitions one row per state, and every hash slot names an existing
//   state, even after memory ran out while a state was added.
// - Emptying the cache counts one more epoch: a state offset taken before
//   names nothing any more.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RegDfa.h"

std::size_t CRegDfa::regcachebytes() const {
  return m_nStartTargetBytes + m_transitions.size() * sizeof(std::int32_t) + m_setPool.size() * sizeof(std::int32_t) +
         m_stateFlags.size() * (2 * sizeof(std::int32_t) + 1) + m_hashSlots.size() * sizeof(std::int32_t);
}

std::size_t CRegDfa::regmemorybytes() const {
  return sizeof(*this) + m_code.capacity() + m_startStates.capacity() * sizeof(std::int32_t) +
         m_classSetBits.capacity() * sizeof(std::uint64_t) + m_classIsWord.capacity() + m_startKnown.capacity() +
         m_startTargetAt.capacity() * sizeof(std::uint32_t) + regcachebytes() +
         (m_pChain ? sizeof(SChainWalk) + (m_pChain->classBits.capacity() + m_pChain->live.capacity()) * sizeof(std::uint64_t) : 0);
}

namespace {

std::uint64_t HashState(std::uint8_t nFlags, const std::int32_t* pSet, std::size_t nSet) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ nFlags;
  for (std::size_t i = 0; i < nSet; ++i) {
    h ^= static_cast<std::uint32_t>(pSet[i]);
    h *= 0x100000001b3ull;
  }
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  return h;
}

// Room for nMore further elements, grown as push_back grows (by doubling),
// so that appending them cannot throw.
template <typename T>
void ReserveMore(std::vector<T>& v, std::size_t nMore) {
  if (v.capacity() - v.size() >= nMore) return;
  v.reserve(std::max(v.size() + nMore, 2 * v.capacity()));
}

}  // namespace

std::int32_t CRegDfa::reginternstate(std::uint8_t nFlags) {
  const std::size_t nSet = m_scratchSet.size();
  const std::int32_t* pSet = m_scratchSet.data();
  const std::uint64_t h = HashState(nFlags, pSet, nSet);
  std::size_t nMask = m_hashSlots.size() - 1;
  if (!m_hashSlots.empty()) {
    for (std::size_t i = h & nMask;; i = (i + 1) & nMask) {
      const std::int32_t nSlot = m_hashSlots[i];
      if (nSlot == 0) break;
      const std::size_t nIndex = static_cast<std::size_t>(nSlot - 1);
      if (m_stateFlags[nIndex] == nFlags && static_cast<std::size_t>(m_stateSetSize[nIndex]) == nSet &&
          std::equal(pSet, pSet + nSet, m_setPool.begin() + m_stateSetBegin[nIndex])) {
        return static_cast<std::int32_t>(nIndex) * m_nClasses;
      }
    }
  }
  // A new state: does it fit?
  const std::size_t nStates = m_stateFlags.size();
  std::size_t nHashSize = m_hashSlots.size();
  while (nHashSize < 2 * (nStates + 1)) nHashSize = nHashSize == 0 ? 64 : nHashSize * 2;
  const std::size_t nAfter = regcachebytes() + static_cast<std::size_t>(m_nClasses) * sizeof(std::int32_t) +
                             nSet * sizeof(std::int32_t) + 2 * sizeof(std::int32_t) + 1 +
                             (nHashSize - m_hashSlots.size()) * sizeof(std::int32_t);
  if (nAfter > m_nCacheLimit) return -1;

  // Invariant: the state vectors (flags, set begin and size) have one entry
  // per state, m_transitions one row per state, and every hash slot names an
  // existing state; the next search relies on it even after a failed
  // allocation. So everything that may allocate happens first (a grown hash
  // table built aside, room reserved in every vector) and the state is added
  // only once nothing can fail: a std::bad_alloc leaves the cache as it was.
  std::vector<std::int32_t> hashSlots;
  if (nHashSize != m_hashSlots.size()) {
    hashSlots.assign(nHashSize, 0);
    nMask = nHashSize - 1;
    for (std::size_t nIndex = 0; nIndex < nStates; ++nIndex) {
      const std::uint64_t hOld = HashState(m_stateFlags[nIndex], m_setPool.data() + m_stateSetBegin[nIndex],
                                           static_cast<std::size_t>(m_stateSetSize[nIndex]));
      std::size_t i = hOld & nMask;
      while (hashSlots[i] != 0) i = (i + 1) & nMask;
      hashSlots[i] = static_cast<std::int32_t>(nIndex + 1);
    }
  }
  ReserveMore(m_stateSetBegin, 1);
  ReserveMore(m_stateSetSize, 1);
  ReserveMore(m_stateFlags, 1);
  ReserveMore(m_setPool, nSet);
  ReserveMore(m_transitions, static_cast<std::size_t>(m_nClasses));
  // Nothing below allocates.
  if (!hashSlots.empty()) m_hashSlots.swap(hashSlots);
  std::size_t i = h & nMask;
  while (m_hashSlots[i] != 0) i = (i + 1) & nMask;
  m_hashSlots[i] = static_cast<std::int32_t>(nStates + 1);
  m_stateSetBegin.push_back(static_cast<std::int32_t>(m_setPool.size()));
  m_stateSetSize.push_back(static_cast<std::int32_t>(nSet));
  m_stateFlags.push_back(nFlags);
  m_setPool.insert(m_setPool.end(), pSet, pSet + nSet);
  m_transitions.resize(m_transitions.size() + static_cast<std::size_t>(m_nClasses), TRANS_UNKNOWN);
  return static_cast<std::int32_t>(nStates) * m_nClasses;
}

void CRegDfa::regclearcache() {
  m_transitions.clear();
  m_setPool.clear();
  m_stateSetBegin.clear();
  m_stateSetSize.clear();
  m_stateFlags.clear();
  m_hashSlots.clear();
  m_nInitialState = -1;
  std::fill(m_startKnown.begin(), m_startKnown.end(), 0);
  std::vector<std::int32_t>().swap(m_startTargetPool);
  m_nStartTargetBytes = 0;
  ++m_nCacheEpoch;
  ++m_nCacheClears;
}

bool CRegDfa::regstartstate() {
  if (m_nInitialState >= 0) return true;
  m_scratchSet.clear();
  m_nInitialState = reginternstate(FLAG_AT_START);
  return m_nInitialState >= 0;
}
