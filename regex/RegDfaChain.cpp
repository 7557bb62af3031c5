// The bit-parallel walk of a shard whose NFA is one chain of consume states
// from its one start state to a match: the form of one long expression of
// literals, byte sets and dots (`a`, 4,000 dots, `z`), which a hostile list
// puts in a shard of its own.
//
// Entry points: CRegDfa::regfindchain once per shard, regchainmatch per
// subject. Cost: per byte, one word per 64 chain states that may be live
// (none while no thread has begun), so at most REG_SET_CHAIN_BYTES / 8 /
// classes words; a DFA of such a chain would meet up to a new state of up
// to the chain's states on every byte until the chain is full.
//
// Invariant: after a byte, bit i of the live bits is set when chain states
// 0..i have taken the last i + 1 bytes, so that state i + 1 waits for the
// next one. A thread begins at every position (the search is unanchored):
// state 0 waits before every byte. State n-1 taking its byte reaches the
// match. Bits past state n-1 stay zero: no class has them. The subject ends
// at its first NUL, as for the DFA.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RegDfa.h"

void CRegDfa::regfindchain() {
  if (m_startStates.size() != 1) return;
  std::vector<std::int32_t> sets;
  std::int32_t x = m_startStates[0];
  for (;;) {
    const SNfaCode in = regdecode(x);
    if (in.nKind == NFA_MATCH) break;
    // A consume state whose next state is the one after it, and no other.
    if (in.nKind != NFA_CONSUME || in.nNext != in.nEnd) return;
    sets.push_back(in.nSet);
    x = in.nNext;
  }
  const std::size_t nStates = sets.size();
  const std::size_t nWords = (nStates + 63) / 64;
  const std::size_t nClasses = static_cast<std::size_t>(m_nClasses);
  if (nStates < REG_SET_CHAIN_MIN_STATES || (nClasses + 1) * nWords * sizeof(std::uint64_t) > REG_SET_CHAIN_BYTES) {
    return;
  }
  auto pChain = std::make_unique<SChainWalk>();
  pChain->nStates = nStates;
  pChain->nWords = nWords;
  pChain->classBits.assign(nClasses * nWords, 0);
  pChain->live.assign(nWords, 0);
  for (std::size_t nClass = 0; nClass < nClasses; ++nClass) {
    if (static_cast<int>(nClass) == m_nEndClass) continue;  // the end: no state takes it
    std::uint64_t* pBits = &pChain->classBits[nClass * nWords];
    for (std::size_t i = 0; i < nStates; ++i) {
      const std::uint64_t* pSet = &m_classSetBits[static_cast<std::size_t>(sets[i]) * m_nClassWords];
      if (((pSet[nClass >> 6] >> (nClass & 63)) & 1) != 0) regsetbit(pBits, static_cast<unsigned>(i));
    }
  }
  m_pChain = std::move(pChain);
}

bool CRegDfa::regchainmatch(const unsigned char* p, std::size_t nLength) {
  SChainWalk& chain = *m_pChain;
  std::uint64_t* const pLive = chain.live.data();
  const std::size_t nWords = chain.nWords;
  const std::size_t nLastWord = (chain.nStates - 1) >> 6;
  const std::uint64_t nLastBit = std::uint64_t{1} << ((chain.nStates - 1) & 63);
  // Words below nTop may have bits; the others are all zero.
  std::size_t nTop = 0;
  bool bMatched = false;
  for (const unsigned char* const pEnd = p + nLength; p < pEnd && *p != 0; ++p) {
    const std::uint64_t* const pBits = &chain.classBits[static_cast<std::size_t>(m_classOf[*p]) * nWords];
    // Shifted up one state, state 0 live as every position begins a thread,
    // and kept where the state takes the byte: word nTop was zero, so no
    // bit leaves the words walked.
    const std::size_t nEnd = nTop < nWords ? nTop + 1 : nWords;
    std::uint64_t nCarry = 1;
    std::size_t nNewTop = 0;
    for (std::size_t w = 0; w < nEnd; ++w) {
      const std::uint64_t nOld = pLive[w];
      const std::uint64_t nNew = ((nOld << 1) | nCarry) & pBits[w];
      nCarry = nOld >> 63;
      pLive[w] = nNew;
      if (nNew != 0) nNewTop = w + 1;
    }
    nTop = nNewTop;
    // State n-1 took its byte: the next state is the match. (Its bit shifts
    // out of the chain at the next byte, past the last state's mask.)
    if (nTop > nLastWord && (pLive[nLastWord] & nLastBit) != 0) {
      bMatched = true;
      break;
    }
  }
  for (std::size_t w = 0; w < nTop; ++w) pLive[w] = 0;
  return bMatched;
}
