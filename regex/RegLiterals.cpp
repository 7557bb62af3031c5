// CRegLiteralFilter: the literals each expression of a large list needs, and
// the passes over a line that find which of them it holds and where (see
// RegLiterals.h for the invariant the set matcher relies on).
//
// Entry points: regrequiredliterals, CRegLiteralFilter::regadd, regfinish,
// regscan. Cost: regadd linear in the program; regfinish a sort of the
// literals; regscan one fold, one hash and one bit test a byte, plus, where
// a key ends, at most REG_SET_PREFILTER_BUCKET_LITERALS comparisons of at
// most REG_SET_PREFILTER_LITERAL_BYTES bytes, plus, once per line and
// literal seen, a check of the expressions it triggers; the same again
// from the line's end for a line with candidates of several literals.
//
// How literals are found by the scan: each literal is given a key, 4
// consecutive bytes of it, chosen among its windows as the one that the
// fewest literals hold (a window many literals hold is common in lines
// too), then that the fewest literals before it have taken (so literals
// that begin alike, "compile", "compiler", "component", are found under
// different keys). The scan keeps the line's last 4 folded bytes as one
// word; a bit per hash of the keys says whether a key may end here, and
// only then is the key's bucket looked up and its literals compared with
// the line around it. Once all of a key's literals were seen, its bit is
// cleared until the line ends: a line that repeats its words pays for each
// only once.
//
// How expressions are found: each is checked under one of its literals,
// its trigger, after the scan; the trigger is the literal seen on the
// fewest lines so far, so an expression whose first word fills the lines
// and whose second word never comes costs nothing per line.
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
// The windows of all literals are counted in a table of 2^this counters
// while keys are chosen.
constexpr unsigned WINDOW_COUNT_BITS = 16;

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
  std::vector<std::uint32_t>().swap(m_patFirst);
  std::vector<std::uint32_t>().swap(m_patLits);
  std::vector<std::uint8_t>().swap(m_need);
  std::vector<std::uint32_t>().swap(m_trigFirst);
  std::vector<std::uint32_t>().swap(m_trigPatterns);
  std::vector<std::uint64_t>().swap(m_keyBits);
  std::vector<std::uint64_t>().swap(m_liveBits);
  std::vector<std::uint64_t>().swap(m_sharedBits);
  std::vector<std::uint32_t>().swap(m_cleared);
  std::vector<SBucket>().swap(m_buckets);
  std::vector<std::uint32_t>().swap(m_intern);
  std::vector<std::string>().swap(m_literals);
  std::vector<std::uint32_t>().swap(m_order);
  std::vector<std::vector<unsigned char>>().swap(m_programBlocks);
  std::vector<std::uint64_t>().swap(m_programAt);
  std::vector<std::uint32_t>().swap(m_programSize);
  std::vector<std::uint32_t>().swap(m_seen);
  std::vector<std::uint32_t>().swap(m_candidates);
}

namespace {

std::uint32_t HashBytes(const unsigned char* p, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// Programs kept for the subset DFAs are held in blocks of this many bytes.
constexpr std::size_t PROGRAM_BLOCK_BYTES = std::size_t{1} << 20;

std::size_t ProgramBlockBytes(const std::vector<std::vector<unsigned char>>& blocks) {
  std::size_t n = 0;
  for (const std::vector<unsigned char>& block : blocks) n += block.capacity();
  return n;
}

bool TestBit(const std::uint64_t* pBits, std::uint32_t h) { return ((pBits[h >> 6] >> (h & 63)) & 1) != 0; }
void SetBit(std::uint64_t* pBits, std::uint32_t h) { pBits[h >> 6] |= std::uint64_t{1} << (h & 63); }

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
  m_lits.push_back({static_cast<std::uint32_t>(m_pool.size()), static_cast<std::uint16_t>(nLength), 0, 0, 0, 0, 0, 0, 0});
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
    // The longest literals say most; equal ones count once, where they
    // first stand. (Insertion sorts: a program has few literals, and they
    // take no buffer of their own as std::stable_sort does.)
    std::vector<std::uint32_t>& order = m_order;
    order.resize(literals.size());
    std::iota(order.begin(), order.end(), 0u);
    for (std::size_t i = 1; i < order.size(); ++i) {
      for (std::size_t j = i; j > 0 && literals[order[j - 1]].size() < literals[order[j]].size(); --j) {
        std::swap(order[j - 1], order[j]);
      }
    }
    std::uint32_t ids[REG_SET_PREFILTER_LITERALS_PER_PATTERN];
    std::uint32_t at[REG_SET_PREFILTER_LITERALS_PER_PATTERN];
    std::size_t nIds = 0;
    for (const std::uint32_t nAt : order) {
      if (nIds == REG_SET_PREFILTER_LITERALS_PER_PATTERN) break;
      const std::uint32_t nId = reginternliteral(literals[nAt]);
      if (std::find(ids, ids + nIds, nId) != ids + nIds) continue;
      ids[nIds] = nId;
      at[nIds++] = nAt;
    }
    // Kept in the order a match holds them.
    for (std::size_t i = 1; i < nIds; ++i) {
      for (std::size_t j = i; j > 0 && at[j - 1] > at[j]; --j) {
        std::swap(at[j - 1], at[j]);
        std::swap(ids[j - 1], ids[j]);
      }
    }
    // The expression's literals follow those of the one before.
    for (std::size_t i = 0; i < nIds; ++i) {
      regreserveonemore(m_patLits);
      m_patLits.push_back(ids[i]);
    }
    regreserveonemore(m_need);
    m_need.push_back(static_cast<std::uint8_t>(nIds));
    // Its program, while the list's programs fit their budget.
    if (!m_bProgramsDropped) {
      const auto nBytes = static_cast<std::size_t>(nSize);
      if (m_nProgramBytes + nBytes > REG_SET_SUBSET_PROGRAM_BYTES) {
        m_bProgramsDropped = true;
        std::vector<std::vector<unsigned char>>().swap(m_programBlocks);
        std::vector<std::uint64_t>().swap(m_programAt);
        std::vector<std::uint32_t>().swap(m_programSize);
      } else {
        // In blocks, so that no copy of them all is ever made.
        if (m_programBlocks.empty() ||
            m_programBlocks.back().capacity() - m_programBlocks.back().size() < nBytes) {
          regreserveonemore(m_programBlocks);
          m_programBlocks.emplace_back();
          m_programBlocks.back().reserve(std::max(PROGRAM_BLOCK_BYTES, nBytes));
        }
        std::vector<unsigned char>& block = m_programBlocks.back();
        regreserveonemore(m_programAt);
        regreserveonemore(m_programSize);
        m_programAt.push_back((std::uint64_t{m_programBlocks.size() - 1} << 32) | block.size());
        m_programSize.push_back(static_cast<std::uint32_t>(nBytes));
        block.insert(block.end(), pProgram, pProgram + nSize);
        m_nProgramBytes += nBytes;
      }
    }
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
    std::vector<std::uint32_t>().swap(m_order);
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
    // How many literals hold each window (by a hash of it, so an
    // overcount now and then): a window that many literals hold is likely
    // common in lines too, and a key there would be met often for nothing.
    std::vector<std::uint16_t> held(std::size_t{1} << WINDOW_COUNT_BITS, 0);
    auto heldOf = [&held](std::uint32_t nWindow) -> std::uint16_t& {
      return held[(nWindow * HASH_MULTIPLIER) >> (32 - WINDOW_COUNT_BITS)];
    };
    for (const SLiteral& lit : m_lits) {
      const unsigned char* pBytes = &m_pool[lit.nOffset];
      for (std::size_t k = 0; k + 4 <= lit.nLength; ++k) {
        std::uint16_t& nHeld = heldOf(KeyOf(pBytes + k));
        if (nHeld != UINT16_MAX) ++nHeld;
      }
    }
    std::size_t nKeys = 0;
    for (std::size_t l = 0; l < nLits; ++l) {
      SLiteral& lit = m_lits[l];
      const unsigned char* pBytes = &m_pool[lit.nOffset];
      // The window fewest literals hold, then the one fewest took; one that
      // a full bucket has is taken only when every window's is full.
      std::uint64_t nBest = UINT64_MAX;
      for (std::size_t k = 0; k + 4 <= lit.nLength; ++k) {
        const std::uint32_t nWindow = KeyOf(pBytes + k);
        const std::uint32_t nCount = slotOf(nWindow).nCount;
        const std::uint64_t nScore = (std::uint64_t{nCount >= REG_SET_PREFILTER_BUCKET_LITERALS} << 48) |
                                     (std::uint64_t{heldOf(nWindow)} << 32) | nCount;
        if (nScore < nBest) {
          nBest = nScore;
          lit.nKeyAt = static_cast<std::uint8_t>(k);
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
    m_buckets.assign(std::size_t{1} << nBucketBits, SBucket{0, 0, 0, 0, 0, 0, 0});
    const unsigned nKeyBits = std::clamp(Log2Ceil(16 * nKeys), 12u, 24u);
    m_nKeyShift = 32 - nKeyBits;
    m_keyBits.assign((std::size_t{1} << nKeyBits) / 64, 0);
    m_sharedBits.assign(m_keyBits.size(), 0);
    const std::size_t nBucketMask = m_buckets.size() - 1;
    for (std::size_t r = 0; r < nLits;) {
      const std::uint32_t nKey = keys[order[r]];
      std::size_t e = r;
      while (e < nLits && keys[order[e]] == nKey) ++e;
      std::size_t nSlot = (nKey * HASH_MULTIPLIER) >> m_nBucketShift;
      while (m_buckets[nSlot].nCount != 0) nSlot = (nSlot + 1) & nBucketMask;
      m_buckets[nSlot] = {nKey, static_cast<std::uint32_t>(r), 0, static_cast<std::uint16_t>(e - r), 0, 0, 0};
      const std::uint32_t h = (nKey * HASH_MULTIPLIER) >> m_nKeyShift;
      if (TestBit(m_keyBits.data(), h)) SetBit(m_sharedBits.data(), h);
      SetBit(m_keyBits.data(), h);
      r = e;
    }
    m_liveBits = m_keyBits;
    // Per expression its literals, by their new numbers; a literal that is
    // all of some expression's literals says so.
    m_patFirst.assign(m_need.size() + 1, 0);
    for (std::size_t k = 0; k < m_need.size(); ++k) m_patFirst[k + 1] = m_patFirst[k] + m_need[k];
    for (std::uint32_t& nLiteral : m_patLits) nLiteral = newId[nLiteral];
    for (std::size_t k = 0; k < m_need.size(); ++k) {
      if (m_need[k] == 1) m_lits[m_patLits[m_patFirst[k]]].bAlone = 1;
    }
    m_trigFirst.assign(nLits + 1, 0);
    m_trigPatterns.assign(m_need.size(), 0);
    m_cleared.reserve(m_buckets.size());
    m_seen.reserve(nLits);
    regdesignate();
    m_nDesignations = 0;
    m_candidates.reserve(REG_SET_SUBSET_MAX_PATTERNS + 1);
    m_nLine = 0;
    if (m_nMinPatterns == 0) m_judge.regkeepon();
    m_bActive = true;
    return true;
  } catch (const std::bad_alloc&) {
    regdrop();
    return false;
  }
}

// Counted per literal, the lines seen are halved at each choice, so that
// the choice follows what the log holds now. Two passes over the
// expressions' literals (a count of each literal's expressions, then their
// places); no memory is taken (m_seen, sized for every literal, is free
// between lines and holds the next free place of each).
void CRegLiteralFilter::regdesignate() {
  ++m_nDesignations;
  const std::size_t nLits = m_lits.size();
  const std::size_t nPatterns = m_need.size();
  auto triggerOf = [this](std::size_t k) {
    std::uint32_t nBest = m_patLits[m_patFirst[k]];
    for (std::uint32_t j = m_patFirst[k] + 1; j < m_patFirst[k + 1]; ++j) {
      const SLiteral& lit = m_lits[m_patLits[j]];
      const SLiteral& best = m_lits[nBest];
      if (lit.nLines < best.nLines || (lit.nLines == best.nLines && lit.nLength > best.nLength)) nBest = m_patLits[j];
    }
    return nBest;
  };
  std::fill(m_trigFirst.begin(), m_trigFirst.end(), 0u);
  for (std::size_t k = 0; k < nPatterns; ++k) ++m_trigFirst[triggerOf(k) + 1];
  for (std::size_t l = 0; l < nLits; ++l) m_trigFirst[l + 1] += m_trigFirst[l];
  m_seen.assign(m_trigFirst.begin(), m_trigFirst.end() - 1);
  for (std::size_t k = 0; k < nPatterns; ++k) m_trigPatterns[m_seen[triggerOf(k)]++] = static_cast<std::uint32_t>(k);
  m_seen.clear();
  for (SLiteral& lit : m_lits) lit.nLines /= 2;
  m_nCheckWork = 0;
}

CRegLiteralFilter::SBucket* CRegLiteralFilter::regbucket(std::uint32_t nKey) {
  const std::size_t nMask = m_buckets.size() - 1;
  for (std::size_t nSlot = (nKey * HASH_MULTIPLIER) >> m_nBucketShift;; nSlot = (nSlot + 1) & nMask) {
    SBucket& bucket = m_buckets[nSlot];
    if (bucket.nCount == 0) return nullptr;
    if (bucket.nKey == nKey) return &bucket;
  }
}

// Whether the literal whose key window starts at nKeyStart stands there on
// the line (compared folded); nStart is then where the literal starts.
bool CRegLiteralFilter::regliteralat(const SLiteral& lit, const unsigned char* p, std::size_t nLength,
                                     std::size_t nKeyStart, std::size_t& nStart) const {
  if (nKeyStart < lit.nKeyAt) return false;
  nStart = nKeyStart - lit.nKeyAt;
  if (nLength - nStart < lit.nLength) return false;
  const unsigned char* pLit = &m_pool[lit.nOffset];
  const unsigned char* pLine = p + nStart;
  std::size_t k = 0;
  while (k < lit.nLength && FOLD[pLine[k]] == pLit[k]) ++k;
  return k == lit.nLength;
}

// Where a key's hash bit is set: the key's literals not yet seen on the
// line are compared with it. True when the candidates passed nMax.
bool CRegLiteralFilter::regkeyat(const unsigned char* p, std::size_t nLength, std::size_t i, std::uint32_t nWindow,
                                 std::uint32_t h, std::size_t nMax) {
  SBucket* pBucket = regbucket(nWindow);
  if (pBucket == nullptr) return false;
  if (pBucket->nSeenLine == m_nLine && pBucket->nSeenCount == pBucket->nCount) return false;
  const std::size_t nKeyStart = i - 3;
  for (std::uint32_t l = pBucket->nFirst; l < pBucket->nFirst + pBucket->nCount; ++l) {
    SLiteral& lit = m_lits[l];
    if (lit.nSeen == m_nLine) continue;
    std::size_t nStart = 0;
    if (!regliteralat(lit, p, nLength, nKeyStart, nStart)) continue;
    lit.nSeen = m_nLine;
    lit.nFirstAt = static_cast<std::uint32_t>(nStart);
    if (lit.nLines != UINT32_MAX) ++lit.nLines;
    m_seen.push_back(l);
    if (pBucket->nSeenLine != m_nLine) {
      pBucket->nSeenLine = m_nLine;
      pBucket->nSeenCount = 0;
    }
    ++pBucket->nSeenCount;
    if (lit.bAlone) {
      for (std::uint32_t t = m_trigFirst[l]; t < m_trigFirst[l + 1]; ++t) {
        const std::uint32_t nPattern = m_trigPatterns[t];
        if (m_need[nPattern] != 1) continue;
        m_candidates.push_back(nPattern);
        if (m_candidates.size() > nMax) return true;
      }
    }
  }
  if (pBucket->nSeenLine == m_nLine && pBucket->nSeenCount == pBucket->nCount && !TestBit(m_sharedBits.data(), h)) {
    m_liveBits[h >> 6] &= ~(std::uint64_t{1} << (h & 63));
    m_cleared.push_back(h);
  }
  return false;
}

// A literal seen for the first time on the line is stamped and listed; one
// that alone is an expression's literals makes that expression a candidate
// at once. A key whose literals were all seen has its hash cleared from the
// live bits (unless another key has that hash) until the line ends, so the
// rest of the line passes over its places at the cost of the bit test.
void CRegLiteralFilter::regscan(const unsigned char* p, std::size_t nLength, std::size_t nMax) {
  m_candidates.clear();
  if (!m_bActive) return;
  nMax = std::min(nMax, REG_SET_SUBSET_MAX_PATTERNS);
  // Every literal has at least 4 bytes: a shorter line holds none.
  if (nLength < 4) return;
  if (++m_nLine == 0) {
    for (SLiteral& lit : m_lits) lit.nSeen = lit.nBackSeen = 0;
    for (SBucket& bucket : m_buckets) bucket.nSeenLine = bucket.nBackLine = 0;
    m_nLine = 1;
  }
  m_seen.clear();
  std::uint64_t* const pBits = m_liveBits.data();
  const unsigned nKeyShift = m_nKeyShift;
  bool bFull = false;
  std::uint32_t nWindow = (std::uint32_t{FOLD[p[0]]} << 16) | (std::uint32_t{FOLD[p[1]]} << 8) | FOLD[p[2]];
  for (std::size_t i = 3; i < nLength; ++i) {
    // The loop that runs for most bytes: nothing in it but the window and
    // its bit.
    nWindow = (nWindow << 8) | FOLD[p[i]];
    const std::uint32_t h = (nWindow * HASH_MULTIPLIER) >> nKeyShift;
    if (!TestBit(pBits, h)) continue;
    if (regkeyat(p, nLength, i, nWindow, h, nMax)) {
      bFull = true;
      break;
    }
  }
  for (const std::uint32_t h : m_cleared) SetBit(pBits, h);
  m_cleared.clear();
  if (bFull) return;
  regcheck(nMax);
  if (m_candidates.empty() || m_candidates.size() > nMax) return;
  // The order is worth a look only when a candidate has two literals or
  // more; positions past 2^32 are not kept (such a line keeps them all).
  bool bOrdered = false;
  for (const std::uint32_t nPattern : m_candidates) bOrdered = bOrdered || m_need[nPattern] > 1;
  if (!bOrdered || nLength > UINT32_MAX) return;
  regscanback(p, nLength);
  regkeeporder();
}

// As the forward scan, from the line's end: the first place a literal is
// found is where it last begins. Only literals seen forward are looked at,
// and a key whose seen literals were all found is passed over.
void CRegLiteralFilter::regscanback(const unsigned char* p, std::size_t nLength) {
  std::uint64_t* const pBits = m_liveBits.data();
  const unsigned nKeyShift = m_nKeyShift;
  std::size_t i = nLength - 4;
  std::uint32_t nWindow = (std::uint32_t{FOLD[p[i]]} << 24) | (std::uint32_t{FOLD[p[i + 1]]} << 16) |
                          (std::uint32_t{FOLD[p[i + 2]]} << 8) | FOLD[p[i + 3]];
  for (;;) {
    const std::uint32_t h = (nWindow * HASH_MULTIPLIER) >> nKeyShift;
    if (TestBit(pBits, h)) regbackkeyat(p, nLength, i, nWindow, h);
    if (i == 0) break;
    --i;
    nWindow = (nWindow >> 8) | (std::uint32_t{FOLD[p[i]]} << 24);
  }
  for (const std::uint32_t h : m_cleared) SetBit(pBits, h);
  m_cleared.clear();
}

void CRegLiteralFilter::regbackkeyat(const unsigned char* p, std::size_t nLength, std::size_t nKeyStart,
                                     std::uint32_t nWindow, std::uint32_t h) {
  SBucket* pBucket = regbucket(nWindow);
  if (pBucket == nullptr || pBucket->nSeenLine != m_nLine) return;
  if (pBucket->nBackLine == m_nLine && pBucket->nBackCount == pBucket->nSeenCount) return;
  for (std::uint32_t l = pBucket->nFirst; l < pBucket->nFirst + pBucket->nCount; ++l) {
    SLiteral& lit = m_lits[l];
    if (lit.nSeen != m_nLine || lit.nBackSeen == m_nLine) continue;
    std::size_t nStart = 0;
    if (!regliteralat(lit, p, nLength, nKeyStart, nStart)) continue;
    lit.nBackSeen = m_nLine;
    lit.nLastAt = static_cast<std::uint32_t>(nStart);
    if (pBucket->nBackLine != m_nLine) {
      pBucket->nBackLine = m_nLine;
      pBucket->nBackCount = 0;
    }
    ++pBucket->nBackCount;
  }
  if (pBucket->nBackLine == m_nLine && pBucket->nBackCount == pBucket->nSeenCount && !TestBit(m_sharedBits.data(), h)) {
    m_liveBits[h >> 6] &= ~(std::uint64_t{1} << (h & 63));
    m_cleared.push_back(h);
  }
}

// A match holds an expression's literals in their order, each beginning at
// least where the one before it ends, less one byte (x+ between two runs
// gives its one x to both: "word +other" holds "word " and " other" in
// "word other"). So the first place of each literal, plus its length less
// one, is at most the last place of the next one.
void CRegLiteralFilter::regkeeporder() {
  std::size_t nKept = 0;
  for (const std::uint32_t nPattern : m_candidates) {
    bool bInOrder = true;
    for (std::uint32_t j = m_patFirst[nPattern]; j + 1 < m_patFirst[nPattern + 1] && bInOrder; ++j) {
      const SLiteral& before = m_lits[m_patLits[j]];
      const SLiteral& after = m_lits[m_patLits[j + 1]];
      bInOrder = std::uint64_t{before.nFirstAt} + before.nLength - 1 <= after.nLastAt;
    }
    if (bInOrder) m_candidates[nKept++] = nPattern;
  }
  m_candidates.resize(nKept);
}

// Each expression is checked under one literal, its trigger, so a line pays
// for the expressions whose trigger it holds, not for every expression of
// every literal it holds. That work, counted, chooses the triggers again
// once it passes what a choice costs, from the lines seen by then.
void CRegLiteralFilter::regcheck(std::size_t nMax) {
  std::size_t nWork = 0;
  for (const std::uint32_t l : m_seen) {
    const std::uint32_t nEnd = m_trigFirst[l + 1];
    nWork += nEnd - m_trigFirst[l];
    for (std::uint32_t t = m_trigFirst[l]; t < nEnd; ++t) {
      const std::uint32_t nPattern = m_trigPatterns[t];
      if (m_need[nPattern] == 1) continue;  // counted as the literal was seen
      bool bAll = true;
      for (std::uint32_t j = m_patFirst[nPattern]; j < m_patFirst[nPattern + 1] && bAll; ++j) {
        bAll = m_lits[m_patLits[j]].nSeen == m_nLine;
      }
      if (!bAll) continue;
      m_candidates.push_back(nPattern);
      if (m_candidates.size() > nMax) break;
    }
    if (m_candidates.size() > nMax) break;
  }
  m_nCheckWork += nWork;
  if (m_nCheckWork > REG_SET_PREFILTER_DESIGNATE_WORK * (m_patLits.size() + m_lits.size())) regdesignate();
}

bool CRegLiteralFilter::regwanted() { return m_bActive && m_judge.regwanted(); }

bool CRegLiteralFilter::regskips(const unsigned char* p, std::size_t nLength, std::size_t nMax) {
  regscan(p, nLength, nMax);
  return m_judge.regcount(m_candidates.empty());
}

const unsigned char* CRegLiteralFilter::regprogram(std::uint32_t k, int& nSize) const {
  if (!reghasprograms() || k >= m_programAt.size()) {
    nSize = 0;
    return nullptr;
  }
  nSize = static_cast<int>(m_programSize[k]);
  return m_programBlocks[m_programAt[k] >> 32].data() + (m_programAt[k] & 0xFFFFFFFFu);
}

std::size_t CRegLiteralFilter::regmemorybytes() const {
  return sizeof(*this) + m_pool.capacity() + m_lits.capacity() * sizeof(SLiteral) +
         (m_patFirst.capacity() + m_patLits.capacity() + m_trigFirst.capacity() + m_trigPatterns.capacity() +
          m_cleared.capacity() + m_intern.capacity() + m_programSize.capacity() + m_seen.capacity() +
          m_candidates.capacity()) *
             sizeof(std::uint32_t) +
         m_need.capacity() + m_programAt.capacity() * sizeof(std::uint64_t) +
         m_programBlocks.capacity() * sizeof(m_programBlocks[0]) + ProgramBlockBytes(m_programBlocks) +
         (m_keyBits.capacity() + m_liveBits.capacity() + m_sharedBits.capacity()) * sizeof(std::uint64_t) +
         m_buckets.capacity() * sizeof(SBucket);
}
