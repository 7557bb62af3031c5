// CRegRequiredBytes: the few bytes every match of a shard needs, and the scan
// for them (see RegRequired.h for the invariant the set matcher relies on).
//
// Entry points: regfind, regcontains. Cost: regfind at most
// REG_SET_REQUIRED_ROUNDS breadth-first walks, each linear in the states and
// edges it reaches (a byte-set test of 4 words per consume edge; a walk's
// marks are told apart by its number, nothing is cleared per walk); regcontains
// linear in the line, 16 bytes per step with SSE2.
//
// How the needles are found: start with none. Walk from the start states
// along every edge that can still be taken without consuming a needle byte
// (a split or an assertion, or a consume edge whose byte set has a byte
// outside the needles). If no match state is reached, every path needs a
// needle: done. Otherwise the walk's path to a match state shows a way to
// match without one; one of its consume edges must get a needle: the edge
// whose bytes are rarest in logs (see Rarity) among those whose bytes still
// fit in REG_SET_REQUIRED_NEEDLES needles, and its whole set joins the
// needles. Then walk again. A path with no such edge (wide sets only, or no
// consume edge at all: a match of no bytes) ends the search with no test.
#include "RegRequired.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define REG_REQUIRED_SSE2 1
#endif

namespace {

using SByteBits = std::array<std::uint64_t, 4>;

bool HasByte(const SByteBits& bits, unsigned b) { return ((bits[b >> 6] >> (b & 63)) & 1) != 0; }

// How common a byte is in log text, 0 (never seen) to 255 (the space): a
// needle should be a byte most lines lack. From letter frequencies of
// English and the digits, separators and punctuation of build logs.
int Rarity(unsigned b) {
  static constexpr const char* LETTERS_BY_FREQUENCY = "etaoinsrlcdhupmgfbywvkxjqz";
  if (b == ' ') return 255;
  if (b >= '0' && b <= '9') return 200;
  unsigned nLower = b | 0x20u;
  if (nLower >= 'a' && nLower <= 'z') {
    const int nRank = static_cast<int>(std::strchr(LETTERS_BY_FREQUENCY, static_cast<int>(nLower)) - LETTERS_BY_FREQUENCY);
    // Capitals are rarer than small letters; a letter needle covers both.
    return (b == nLower ? 240 : 170) - 5 * nRank;
  }
  if (std::strchr("./-_:=,()[]'\"", static_cast<int>(b)) != nullptr && b != 0) return 180;
  if (b < 0x20 || b >= 0x7F) return 20;
  return 100;
}

// The needles the bytes of `bits` make: a letter in both cases is one, any
// other byte one each. -1 when more than REG_SET_REQUIRED_NEEDLES.
int CountNeedles(const SByteBits& bits) {
  int n = 0;
  for (unsigned b = 1; b < 256; ++b) {
    if (!HasByte(bits, b)) continue;
    const unsigned nLower = b | 0x20u;
    // A capital whose small letter is there too is counted with it.
    if (nLower >= 'a' && nLower <= 'z' && b != nLower && HasByte(bits, nLower)) continue;
    if (++n > REG_SET_REQUIRED_NEEDLES) return -1;
  }
  return n;
}

}  // namespace

bool CRegRequiredBytes::regfind(const SRegRequiredGraph& graph) {
  m_nNeedles = 0;
  std::fill(std::begin(m_bIsNeedle), std::end(m_bIsNeedle), false);
  SByteBits needles = {};
  // Per state reached, the edge the walk reached it by (-2: a start).
  const std::size_t nStates = graph.accepts.size();
  std::vector<std::int64_t>& via = graph.via;
  std::vector<std::int32_t>& from = graph.from;
  std::vector<std::int32_t>& queue = graph.queue;
  std::vector<std::uint32_t>& seen = graph.seen;
  // Grown, never cleared: a state is reached in this walk when its seen mark
  // is the walk's number, and only reached states' via and from are read.
  if (via.size() < nStates) {
    via.resize(nStates);
    from.resize(nStates);
  }
  if (seen.size() < nStates) seen.resize(nStates, 0);
  queue.clear();
  queue.reserve(nStates);
  // The round in which a byte set was last weighed: a path through a long
  // literal meets the same few sets again and again.
  std::vector<int>& weighed = graph.weighed;
  weighed.assign(graph.setBits.size() / 4, -1);
  std::array<int, 256> rarity;
  for (unsigned b = 0; b < 256; ++b) rarity[b] = Rarity(b);
  auto inside = [&](std::int32_t nSet) {
    const std::uint64_t* pBits = graph.setBits.data() + 4 * static_cast<std::size_t>(nSet);
    for (unsigned w = 0; w < 4; ++w) {
      if ((pBits[w] & ~needles[w]) != 0) return false;
    }
    return true;
  };
  for (int nRound = 0; nRound < REG_SET_REQUIRED_ROUNDS; ++nRound) {
    if (++graph.nWalk == 0) {
      std::fill(seen.begin(), seen.end(), 0);
      graph.nWalk = 1;
    }
    const std::uint32_t nWalk = graph.nWalk;
    queue.clear();
    std::int32_t nMatch = -1;
    for (const std::int32_t s : graph.starts) {
      if (seen[static_cast<std::size_t>(s)] == nWalk) continue;
      seen[static_cast<std::size_t>(s)] = nWalk;
      via[static_cast<std::size_t>(s)] = -2;
      queue.push_back(s);
    }
    for (std::size_t nHead = 0; nHead < queue.size() && nMatch < 0; ++nHead) {
      const std::int32_t s = queue[nHead];
      if (graph.accepts[static_cast<std::size_t>(s)] != 0) {
        nMatch = s;
        break;
      }
      for (std::uint32_t e = graph.firstEdge[static_cast<std::size_t>(s)]; e < graph.firstEdge[static_cast<std::size_t>(s) + 1]; ++e) {
        const SRegRequiredEdge& edge = graph.edges[e];
        const std::size_t t = static_cast<std::size_t>(edge.nTarget);
        if (seen[t] == nWalk) continue;
        if (edge.nSet >= 0 && inside(edge.nSet)) continue;
        seen[t] = nWalk;
        via[t] = e;
        from[t] = s;
        queue.push_back(edge.nTarget);
      }
    }
    if (nMatch < 0) {
      // Every path needs a needle byte: keep them (there is at least one,
      // since a start state that accepts is reached in the first round).
      int n = 0;
      for (unsigned b = 1; b < 256; ++b) {
        if (!HasByte(needles, b)) continue;
        const unsigned nLower = b | 0x20u;
        const bool bLetter = nLower >= 'a' && nLower <= 'z';
        if (bLetter && b != nLower && HasByte(needles, nLower)) continue;  // with its small letter
        const bool bFold = bLetter && HasByte(needles, nLower) && HasByte(needles, nLower & ~0x20u);
        m_chNeedle[n] = static_cast<unsigned char>(bFold ? nLower : b);
        m_bFold[n] = bFold;
        m_bIsNeedle[b] = true;
        if (bFold) m_bIsNeedle[nLower & ~0x20u] = true;
        ++n;
      }
      if (n == 0) return false;
      m_nNeedles = n;
      for (int k = n; k < REG_SET_REQUIRED_NEEDLES; ++k) {
        m_chNeedle[k] = m_chNeedle[0];
        m_bFold[k] = m_bFold[0];
      }
      return true;
    }
    // A path that avoids the needles: the rarest of its sets that still fits
    // joins them.
    int nBestRarity = 1 << 30;
    SByteBits best = {};
    for (std::int32_t t = nMatch; via[static_cast<std::size_t>(t)] >= 0; t = from[static_cast<std::size_t>(t)]) {
      const SRegRequiredEdge& edge = graph.edges[static_cast<std::size_t>(via[static_cast<std::size_t>(t)])];
      if (edge.nSet < 0 || weighed[static_cast<std::size_t>(edge.nSet)] == nRound) continue;
      weighed[static_cast<std::size_t>(edge.nSet)] = nRound;
      SByteBits joined = needles;
      const std::uint64_t* pBits = graph.setBits.data() + 4 * static_cast<std::size_t>(edge.nSet);
      for (unsigned w = 0; w < 4; ++w) joined[w] |= pBits[w];
      if (CountNeedles(joined) < 0) continue;
      int nRarity = 0;
      for (unsigned b = 1; b < 256; ++b) {
        if (HasByte(joined, b) && !HasByte(needles, b)) nRarity = std::max(nRarity, rarity[b]);
      }
      if (nRarity < nBestRarity) {
        nBestRarity = nRarity;
        best = joined;
      }
    }
    if (nBestRarity == 1 << 30) return false;  // nothing on the path fits
    needles = best;
  }
  return false;
}

bool CRegRequiredBytes::regcontains(const unsigned char* p, std::size_t nLength) const {
  if (m_nNeedles == 0) return true;
  std::size_t i = 0;
#ifdef REG_REQUIRED_SSE2
  static_assert(REG_SET_REQUIRED_NEEDLES == 4, "the step below compares with four needles");
  const __m128i nCase = _mm_set1_epi8(0x20);
  __m128i needle[4];
  __m128i foldMask[4];
  for (int k = 0; k < 4; ++k) {
    needle[k] = _mm_set1_epi8(static_cast<char>(m_chNeedle[k]));
    foldMask[k] = m_bFold[k] ? nCase : _mm_setzero_si128();
  }
  for (; i + 16 <= nLength; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, foldMask[0]), needle[0]),
                     _mm_cmpeq_epi8(_mm_or_si128(v, foldMask[1]), needle[1])),
        _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, foldMask[2]), needle[2]),
                     _mm_cmpeq_epi8(_mm_or_si128(v, foldMask[3]), needle[3])));
    if (_mm_movemask_epi8(hit) != 0) return true;
  }
#endif
  for (; i < nLength; ++i) {
    if (m_bIsNeedle[p[i]]) return true;
  }
  return false;
}

bool CRegRequiredBytes::regwanted() { return m_nNeedles != 0 && m_judge.regwanted(); }

bool CRegRequiredBytes::regskips(const unsigned char* p, std::size_t nLength) {
  return m_judge.regcount(!regcontains(p, nLength));
}

std::vector<unsigned char> CRegRequiredBytes::regneedlebytes() const {
  std::vector<unsigned char> bytes;
  for (unsigned b = 0; b < 256; ++b) {
    if (m_bIsNeedle[b]) bytes.push_back(static_cast<unsigned char>(b));
  }
  return bytes;
}
