// CRegLiteralFilter: the literals each expression of a large list needs, and
// the one pass over a line that finds which of them it holds (see
// RegLiterals.h for the invariant the set matcher relies on).
//
// Entry points: regrequiredliterals, CRegLiteralFilter::regadd, regfinish,
// regpossible. Cost: regadd linear in the program; regfinish a sort of the
// literals; regpossible one fold, one hash and one bit test a byte, plus,
// where a key ends, at most REG_SET_PREFILTER_BUCKET_LITERALS comparisons of
// at most REG_SET_PREFILTER_LITERAL_BYTES bytes, plus, once per line and
// literal seen, a count per expression that needs it.
//
// How literals are found by the scan: each literal is given a key, 4
// consecutive bytes of it, chosen among its windows as the one that the
// fewest literals before it have taken (so literals that begin alike,
// "compile", "compiler", "component", are found under different keys). The
// scan keeps the line's last 4 folded bytes as one word; a bit per hash of
// the keys says whether a key may end here, and only then is the key's
// bucket looked up and its literals compared with the line around it.
#include "RegLiterals.h"

#include <algorithm>
#include <array>
#include <new>
#include <numeric>

#include "RegProgram.h"

namespace {

// ASCII letters to lower case, every other byte as it is.
constexpr std::array<unsigned char, 256> MakeFold() {
  std::array<unsigned char, 256> fold = {};
  for (unsigned b = 0; b < 256; ++b) {
    fold[b] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
  }
  return fold;
}
constexpr std::array<unsigned char, 256> FOLD = MakeFold();

constexpr std::uint32_t HASH_MULTIPLIER = 0x9E3779B1u;

std::uint32_t KeyOf(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

unsigned Log2Ceil(std::size_t n) {
  unsigned nBits = 0;
  while ((std::size_t{1} << nBits) < n) ++nBits;
  return nBits;
}

// The folded byte every member of a NUL-terminated set folds to, or -1 (no
// member, members that fold apart, or no NUL before pEnd).
int SingleFoldedByte(const unsigned char* pSet, const unsigned char* pEnd) {
  int nByte = -1;
  for (const unsigned char* p = pSet; p < pEnd; ++p) {
    if (*p == 0) return nByte;
    const int nFolded = FOLD[*p];
    if (nByte >= 0 && nByte != nFolded) return -1;
    nByte = nFolded;
  }
  return -1;
}

// The one byte a one-byte item consumes, folded, or -1 when it may consume
// several different bytes (or is not a one-byte item).
int ItemByte(const unsigned char* pNode, const unsigned char* pEnd) {
  if (pNode + REG_NODE_HEADER >= pEnd) return -1;
  const unsigned char* pOperand = pNode + REG_NODE_HEADER;
  if (pNode[0] == OP_INSET) return SingleFoldedByte(pOperand, pEnd);
  if (pNode[0] == OP_LITERAL && pOperand + 1 < pEnd && pOperand[0] != 0 && pOperand[1] == 0) return FOLD[pOperand[0]];
  return -1;
}

}  // namespace

// The main sequence is walked from the first node: a one-branch choice (a
// group of one alternative, or the whole expression) is entered, a choice
// of several or a loop of more than one byte ends the walk, and every item
// on the way is one every path takes. A literal run is extended by each
// item of one known byte and ended by any other consuming item; the
// assertions consume nothing and end no run (a match consumes the run's
// bytes next to each other whatever they assert).
bool regrequiredliterals(const unsigned char* pProgram, int nSize, std::vector<std::string>& literals) {
  if (pProgram == nullptr || nSize < 1 + REG_NODE_HEADER || pProgram[0] != REG_MAGIC) return false;
  const unsigned char* const pBegin = pProgram + 1;
  const unsigned char* const pEnd = pProgram + nSize;
  std::string strRun;
  auto flush = [&]() {
    if (strRun.size() >= REG_SET_PREFILTER_MIN_LITERAL_BYTES) {
      literals.push_back(strRun.substr(0, REG_SET_PREFILTER_LITERAL_BYTES));
    }
    strRun.clear();
  };
  const unsigned char* p = pBegin;
  for (int nStep = 0; nStep < nSize; ++nStep) {
    if (p < pBegin || p + REG_NODE_HEADER > pEnd) return false;
    const unsigned char chOp = p[0];
    const int nLink = CRegProgramAccessor::reglinkvalue(p);
    const unsigned char* pNext = nLink > 0 ? p + nLink : nullptr;
    if (chOp == OP_END) {
      flush();
      return true;
    }
    if (chOp == OP_LOOPBACK || chOp == OP_EMPTY || chOp == OP_ALT) {
      // A choice of one alternative leads straight on to what follows it.
      const bool bOneBranch = chOp == OP_ALT && pNext != nullptr && pNext + REG_NODE_HEADER <= pEnd && pNext[0] != OP_ALT;
      if (!bOneBranch) {
        flush();
        return true;
      }
      p += REG_NODE_HEADER;
      continue;
    }
    if (pNext == nullptr) return false;
    switch (chOp) {
      case OP_LINESTART:
      case OP_LINEEND:
      case OP_WORDSTART:
      case OP_WORDEND:
        break;
      case OP_LITERAL: {
        const unsigned char* q = p + REG_NODE_HEADER;
        for (; q < pEnd && *q != 0; ++q) strRun.push_back(static_cast<char>(FOLD[*q]));
        if (q >= pEnd) return false;
        break;
      }
      case OP_INSET: {
        const int nByte = SingleFoldedByte(p + REG_NODE_HEADER, pEnd);
        if (nByte > 0) {
          strRun.push_back(static_cast<char>(nByte));
        } else {
          flush();
        }
        break;
      }
      case OP_REPEAT1: {
        // x+ is x, then x's: the run ends with one x and the next begins
        // with one.
        const int nByte = ItemByte(p + REG_NODE_HEADER, pEnd);
        if (nByte > 0) strRun.push_back(static_cast<char>(nByte));
        flush();
        if (nByte > 0) strRun.push_back(static_cast<char>(nByte));
        break;
      }
      default:
        if (regisgroupopen(chOp) || regisgroupclose(chOp)) break;
        // Any byte, a set, an optional repeat: consumes, not one known byte.
        flush();
        break;
    }
    p = pNext;
  }
  return false;
}

CRegLiteralFilter::CRegLiteralFilter(std::size_t nMinPatterns) : m_nMinPatterns(nMinPatterns) {}

void CRegLiteralFilter::regdrop() noexcept {
  m_bDropped = true;
  m_bActive = false;
  // Swapped with empty vectors: the memory goes back now.
  std::vector<unsigned char>().swap(m_pool);
  std::vector<SLiteral>().swap(m_lits);
  std::vector<std::uint32_t>().swap(m_firstPattern);
  std::vector<std::uint32_t>().swap(m_patternsOf);
  std::vector<std::uint8_t>().swap(m_need);
  std::vector<std::uint64_t>().swap(m_keyBits);
  std::vector<SBucket>().swap(m_buckets);
  std::vector<std::uint32_t>().swap(m_pairLiteral);
  std::vector<std::uint32_t>().swap(m_pairPattern);
  std::vector<std::uint32_t>().swap(m_intern);
  std::vector<std::string>().swap(m_literals);
  std::vector<SPattern>().swap(m_patterns);
}

namespace {

std::uint32_t HashBytes(const unsigned char* p, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

}  // namespace

// The literal's number, a new one when no equal literal was added before.
// The table of numbers (+1; 0 is an empty slot) is kept at most half full.
std::uint32_t CRegLiteralFilter::reginternliteral(const std::string& strLiteral) {
  const auto* pBytes = reinterpret_cast<const unsigned char*>(strLiteral.data());
  const std::size_t nLength = strLiteral.size();
  if (2 * (m_lits.size() + 1) > m_intern.size()) {
    std::vector<std::uint32_t> grown(std::max<std::size_t>(1024, 2 * m_intern.size()), 0);
    const std::size_t nMask = grown.size() - 1;
    for (const std::uint32_t nId : m_intern) {
      if (nId == 0) continue;
      const SLiteral& lit = m_lits[nId - 1];
      std::size_t nSlot = HashBytes(&m_pool[lit.nOffset], lit.nLength) & nMask;
      while (grown[nSlot] != 0) nSlot = (nSlot + 1) & nMask;
      grown[nSlot] = nId;
    }
    m_intern.swap(grown);
  }
  const std::size_t nMask = m_intern.size() - 1;
  std::size_t nSlot = HashBytes(pBytes, nLength) & nMask;
  for (; m_intern[nSlot] != 0; nSlot = (nSlot + 1) & nMask) {
    const SLiteral& lit = m_lits[m_intern[nSlot] - 1];
    if (lit.nLength == nLength && std::equal(pBytes, pBytes + nLength, m_pool.begin() + lit.nOffset)) {
      return m_intern[nSlot] - 1;
    }
  }
  regreserveonemore(m_lits);
  const auto nId = static_cast<std::uint32_t>(m_lits.size());
  m_lits.push_back({static_cast<std::uint32_t>(m_pool.size()), static_cast<std::uint16_t>(nLength), 0, 0});
  m_pool.insert(m_pool.end(), pBytes, pBytes + nLength);
  m_intern[nSlot] = nId + 1;
  return nId;
}

void CRegLiteralFilter::regadd(const unsigned char* pProgram, int nSize) noexcept {
  if (m_bDropped) return;
  try {
    if (m_need.size() >= REG_SET_PREFILTER_MAX_PATTERNS) {
      regdrop();
      return;
    }
    std::vector<std::string>& literals = m_literals;
    literals.clear();
    if (!regrequiredliterals(pProgram, nSize, literals) || literals.empty()) {
      regdrop();
      return;
    }
    // The longest literals say most; equal ones count once.
    // (An insertion sort: a program has few literals, and it takes no
    // buffer of its own as std::stable_sort does.)
    for (std::size_t i = 1; i < literals.size(); ++i) {
      for (std::size_t j = i; j > 0 && literals[j - 1].size() < literals[j].size(); --j) {
        literals[j - 1].swap(literals[j]);
      }
    }
    std::uint32_t ids[REG_SET_PREFILTER_LITERALS_PER_PATTERN];
    std::size_t nIds = 0;
    for (const std::string& strLiteral : literals) {
      if (nIds == REG_SET_PREFILTER_LITERALS_PER_PATTERN) break;
      const std::uint32_t nId = reginternliteral(strLiteral);
      if (std::find(ids, ids + nIds, nId) == ids + nIds) ids[nIds++] = nId;
    }
    const auto nPattern = static_cast<std::uint32_t>(m_need.size());
    for (std::size_t i = 0; i < nIds; ++i) {
      regreserveonemore(m_pairLiteral);
      regreserveonemore(m_pairPattern);
      m_pairLiteral.push_back(ids[i]);
      m_pairPattern.push_back(nPattern);
    }
    regreserveonemore(m_need);
    m_need.push_back(static_cast<std::uint8_t>(nIds));
  } catch (const std::bad_alloc&) {
    regdrop();
  }
}

bool CRegLiteralFilter::regfinish() noexcept {
  if (m_bDropped || m_need.empty() || m_need.size() < m_nMinPatterns) {
    regdrop();
    return false;
  }
  try {
    std::vector<std::uint32_t>().swap(m_intern);
    std::vector<std::string>().swap(m_literals);
    const std::size_t nLits = m_lits.size();
    // Each literal's key: its least taken window so far.
    std::vector<std::uint32_t> keys(nLits);
    // The keys taken so far and their counts, by open addressing (at most
    // one key per literal, the table at most half full).
    struct STaken {
      std::uint32_t nKey;
      std::uint32_t nCount;  // 0: an empty slot
    };
    std::vector<STaken> taken(std::size_t{1} << std::max(4u, Log2Ceil(2 * nLits)), STaken{0, 0});
    const unsigned nTakenShift = 32 - Log2Ceil(taken.size());
    const std::size_t nTakenMask = taken.size() - 1;
    auto slotOf = [&](std::uint32_t nKey) -> STaken& {
      std::size_t nSlot = (nKey * HASH_MULTIPLIER) >> nTakenShift;
      while (taken[nSlot].nCount != 0 && taken[nSlot].nKey != nKey) nSlot = (nSlot + 1) & nTakenMask;
      return taken[nSlot];
    };
    std::size_t nKeys = 0;
    for (std::size_t l = 0; l < nLits; ++l) {
      SLiteral& lit = m_lits[l];
      const unsigned char* pBytes = &m_pool[lit.nOffset];
      std::uint32_t nBestCount = UINT32_MAX;
      for (std::size_t k = 0; k + 4 <= lit.nLength; ++k) {
        const std::uint32_t nCount = slotOf(KeyOf(pBytes + k)).nCount;
        if (nCount < nBestCount) {
          nBestCount = nCount;
          lit.nKeyAt = static_cast<std::uint16_t>(k);
          if (nCount == 0) break;
        }
      }
      keys[l] = KeyOf(pBytes + lit.nKeyAt);
      STaken& slot = slotOf(keys[l]);
      if (slot.nCount == 0) ++nKeys;
      slot.nKey = keys[l];
      if (++slot.nCount > REG_SET_PREFILTER_BUCKET_LITERALS) {
        regdrop();
        return false;
      }
    }
    std::vector<STaken>().swap(taken);
    // The literals in key order: each key's literals one bucket.
    std::vector<std::uint32_t> order(nLits);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&keys](std::uint32_t a, std::uint32_t b) {
      return keys[a] != keys[b] ? keys[a] < keys[b] : a < b;
    });
    std::vector<std::uint32_t> newId(nLits);
    std::vector<SLiteral> lits(nLits);
    for (std::size_t r = 0; r < nLits; ++r) {
      newId[order[r]] = static_cast<std::uint32_t>(r);
      lits[r] = m_lits[order[r]];
    }
    m_lits.swap(lits);
    std::vector<SLiteral>().swap(lits);
    const unsigned nBucketBits = std::max(4u, Log2Ceil(2 * nKeys));
    m_nBucketShift = 32 - nBucketBits;
    m_buckets.assign(std::size_t{1} << nBucketBits, SBucket{0, 0, 0, 0, 0});
    const unsigned nKeyBits = std::clamp(Log2Ceil(16 * nKeys), 12u, 24u);
    m_nKeyShift = 32 - nKeyBits;
    m_keyBits.assign((std::size_t{1} << nKeyBits) / 64, 0);
    const std::size_t nBucketMask = m_buckets.size() - 1;
    for (std::size_t r = 0; r < nLits;) {
      const std::uint32_t nKey = keys[order[r]];
      std::size_t e = r;
      while (e < nLits && keys[order[e]] == nKey) ++e;
      std::size_t nSlot = (nKey * HASH_MULTIPLIER) >> m_nBucketShift;
      while (m_buckets[nSlot].nCount != 0) nSlot = (nSlot + 1) & nBucketMask;
      m_buckets[nSlot] = {nKey, static_cast<std::uint32_t>(r), 0, static_cast<std::uint16_t>(e - r), 0};
      const std::uint32_t h = (nKey * HASH_MULTIPLIER) >> m_nKeyShift;
      m_keyBits[h >> 6] |= std::uint64_t{1} << (h & 63);
      r = e;
    }
    // Per literal, the expressions that need it.
    m_firstPattern.assign(nLits + 1, 0);
    for (const std::uint32_t nOld : m_pairLiteral) ++m_firstPattern[newId[nOld] + 1];
    std::partial_sum(m_firstPattern.begin(), m_firstPattern.end(), m_firstPattern.begin());
    m_patternsOf.assign(m_pairLiteral.size(), 0);
    std::vector<std::uint32_t> fill(m_firstPattern.begin(), m_firstPattern.end() - 1);
    for (std::size_t i = 0; i < m_pairLiteral.size(); ++i) m_patternsOf[fill[newId[m_pairLiteral[i]]]++] = m_pairPattern[i];
    std::vector<std::uint32_t>().swap(m_pairLiteral);
    std::vector<std::uint32_t>().swap(m_pairPattern);
    m_patterns.resize(m_need.size());
    for (std::size_t i = 0; i < m_need.size(); ++i) m_patterns[i] = {0, 0, m_need[i]};
    std::vector<std::uint8_t>().swap(m_need);
    m_nLine = 0;
    if (m_nMinPatterns == 0) m_judge.regkeepon();
    m_bActive = true;
    return true;
  } catch (const std::bad_alloc&) {
    regdrop();
    return false;
  }
}

CRegLiteralFilter::SBucket* CRegLiteralFilter::regbucket(std::uint32_t nKey) {
  const std::size_t nMask = m_buckets.size() - 1;
  for (std::size_t nSlot = (nKey * HASH_MULTIPLIER) >> m_nBucketShift;; nSlot = (nSlot + 1) & nMask) {
    SBucket& bucket = m_buckets[nSlot];
    if (bucket.nCount == 0) return nullptr;
    if (bucket.nKey == nKey) return &bucket;
  }
}

bool CRegLiteralFilter::regcount(std::uint32_t nLiteral) {
  for (std::uint32_t k = m_firstPattern[nLiteral]; k < m_firstPattern[nLiteral + 1]; ++k) {
    SPattern& pattern = m_patterns[m_patternsOf[k]];
    if (pattern.nSeen != m_nLine) {
      pattern.nSeen = m_nLine;
      pattern.nCount = 0;
    }
    if (++pattern.nCount == pattern.nNeed) return true;
  }
  return false;
}

bool CRegLiteralFilter::regpossible(const unsigned char* p, std::size_t nLength) {
  if (!m_bActive) return true;
  // Every literal has at least 4 bytes: a shorter line holds none.
  if (nLength < 4) return false;
  if (++m_nLine == 0) {
    for (SLiteral& lit : m_lits) lit.nSeen = 0;
    for (SPattern& pattern : m_patterns) pattern.nSeen = 0;
    for (SBucket& bucket : m_buckets) bucket.nSeenLine = 0;
    m_nLine = 1;
  }
  const std::uint64_t* const pBits = m_keyBits.data();
  const unsigned nKeyShift = m_nKeyShift;
  std::uint32_t nWindow = (std::uint32_t{FOLD[p[0]]} << 16) | (std::uint32_t{FOLD[p[1]]} << 8) | FOLD[p[2]];
  for (std::size_t i = 3; i < nLength; ++i) {
    nWindow = (nWindow << 8) | FOLD[p[i]];
    const std::uint32_t h = (nWindow * HASH_MULTIPLIER) >> nKeyShift;
    if (((pBits[h >> 6] >> (h & 63)) & 1) == 0) continue;
    SBucket* pBucket = regbucket(nWindow);
    if (pBucket == nullptr) continue;
    if (pBucket->nSeenLine == m_nLine && pBucket->nSeenCount == pBucket->nCount) continue;
    const std::size_t nKeyStart = i - 3;
    for (std::uint32_t l = pBucket->nFirst; l < pBucket->nFirst + pBucket->nCount; ++l) {
      SLiteral& lit = m_lits[l];
      if (lit.nSeen == m_nLine) continue;
      if (nKeyStart < lit.nKeyAt) continue;
      const std::size_t nStart = nKeyStart - lit.nKeyAt;
      if (nLength - nStart < lit.nLength) continue;
      const unsigned char* pLit = &m_pool[lit.nOffset];
      const unsigned char* pLine = p + nStart;
      std::size_t k = 0;
      while (k < lit.nLength && FOLD[pLine[k]] == pLit[k]) ++k;
      if (k < lit.nLength) continue;
      lit.nSeen = m_nLine;
      if (pBucket->nSeenLine != m_nLine) {
        pBucket->nSeenLine = m_nLine;
        pBucket->nSeenCount = 0;
      }
      ++pBucket->nSeenCount;
      if (regcount(l)) return true;
    }
  }
  return false;
}

bool CRegLiteralFilter::regwanted() { return m_bActive && m_judge.regwanted(); }

bool CRegLiteralFilter::regskips(const unsigned char* p, std::size_t nLength) {
  return m_judge.regcount(!regpossible(p, nLength));
}

std::size_t CRegLiteralFilter::regmemorybytes() const {
  return sizeof(*this) + m_pool.capacity() + m_lits.capacity() * sizeof(SLiteral) +
         (m_firstPattern.capacity() + m_patternsOf.capacity() + m_pairLiteral.capacity() + m_pairPattern.capacity() +
          m_intern.capacity()) *
             sizeof(std::uint32_t) +
         m_patterns.capacity() * sizeof(SPattern) + m_need.capacity() + m_keyBits.capacity() * sizeof(std::uint64_t) +
         m_buckets.capacity() * sizeof(SBucket);
}
