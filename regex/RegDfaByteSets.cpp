// Byte sets and byte classes of a shard. Each consume state reads one byte
// set; sets are interned while the programs are translated
// (SRegDfaBuild::regbyteset: by their one byte, by their letter, or by hash),
// and once a shard's programs are in, the 256 byte values are split into the
// classes that no set and not the word test tell apart
// (CRegDfa::regbuildclasses), so that a DFA row has one entry per class.
//
// Entry points: SRegDfaBuild::regbyteset, CRegDfa::regbuildclasses. Cost:
// interning a set is one hash probe (the index grows by doubling, at most
// half full); the classes cost the members of all sets, plus 256.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "RegDfa.h"
#include "RegDfaBuild.h"
#include "RegProgram.h"

namespace {

std::uint64_t HashByteSet(const std::uint64_t* pBits) {
  std::uint64_t h = (pBits[0] * 0x9E3779B97F4A7C15ull) ^ (pBits[1] * 0xC2B2AE3D27D4EB4Full) ^
                    (pBits[2] * 0x165667B19E3779F9ull) ^ (pBits[3] * 0x27D4EB2F165667C5ull);
  return h ^ (h >> 31);
}

}  // namespace

std::int32_t SRegDfaBuild::regbyteset(const std::uint64_t* pBits) {
  // A set of one byte (a literal byte) is also indexed by its byte; the
  // callers look those up there first.
  int nByte = -1;
  int nWords = 0;
  bool bOneBit = false;
  for (unsigned w = 0; w < 4; ++w) {
    if (pBits[w] == 0) continue;
    ++nWords;
    bOneBit = (pBits[w] & (pBits[w] - 1)) == 0;
    nByte = static_cast<int>(w * 64 + static_cast<unsigned>(std::countr_zero(pBits[w])));
  }
  const bool bSingle = nWords == 1 && bOneBit;
  if (bSingle && singleByteSet[nByte] >= 0) return singleByteSet[nByte];
  std::vector<std::int32_t>& slots = byteSetSlots;
  std::vector<std::uint64_t>& setBits = byteSetBits;
  std::size_t nMask = slots.size() - 1;
  std::size_t i = HashByteSet(pBits) & nMask;
  if (!slots.empty()) {
    for (;; i = (i + 1) & nMask) {
      const std::int32_t nSlot = slots[i];
      if (nSlot == 0) break;
      if (std::memcmp(&setBits[static_cast<std::size_t>(nSlot - 1) * 4], pBits, 4 * sizeof(std::uint64_t)) == 0) {
        return nSlot - 1;
      }
    }
  }
  const int nSet = static_cast<int>(setBits.size() / 4);
  if (2 * (static_cast<std::size_t>(nSet) + 1) > slots.size()) {
    // Grown aside, then swapped in: a failed allocation leaves the index whole.
    std::vector<std::int32_t> grown(slots.empty() ? 64 : 2 * slots.size(), 0);
    nMask = grown.size() - 1;
    for (int k = 0; k < nSet; ++k) {
      std::size_t j = HashByteSet(&setBits[static_cast<std::size_t>(k) * 4]) & nMask;
      while (grown[j] != 0) j = (j + 1) & nMask;
      grown[j] = k + 1;
    }
    setBits.reserve(setBits.size() + 4);
    slots.swap(grown);
    i = HashByteSet(pBits) & nMask;
    while (slots[i] != 0) i = (i + 1) & nMask;
  }
  setBits.insert(setBits.end(), pBits, pBits + 4);
  slots[i] = nSet + 1;
  if (bSingle) singleByteSet[nByte] = nSet;
  return nSet;
}

// Splits the 256 byte values into classes that no byte set, and not the word
// test, tells apart; NUL gets a class of its own (the end of the subject).
// Each set splits the classes it cuts into their part inside it and the
// rest, touching only its members (most sets hold a byte or two); at the
// end the classes are numbered in the order of their first byte, so NUL's
// class is 0. Cost: the members of all sets, plus 256.
void CRegDfa::regbuildclasses(const SRegDfaBuild& build) {
  const std::vector<std::uint64_t>& setBits = build.byteSetBits;
  const std::size_t nSets = setBits.size() / 4;
  // Invariant: every class number below nClasses has a byte (classSize > 0),
  // so there are never more than 256.
  std::uint16_t classOf[256];
  std::uint16_t classSize[256] = {};
  std::uint16_t inside[256];       // members of the set in the class
  std::int16_t insideClass[256];   // the class its members move to
  std::uint32_t seen[256] = {};    // set number + 1 that counted the class
  for (unsigned b = 0; b < 256; ++b) {
    classOf[b] = b == 0 ? 0 : (regisword(static_cast<unsigned char>(b)) ? 1 : 2);
    ++classSize[classOf[b]];
  }
  unsigned nClasses = 3;
  auto forEachMember = [](const std::uint64_t* pBits, auto&& visit) {
    for (unsigned w = 0; w < 4; ++w) {
      for (std::uint64_t nBits = pBits[w]; nBits != 0; nBits &= nBits - 1) {
        visit(w * 64 + static_cast<unsigned>(std::countr_zero(nBits)));
      }
    }
  };
  for (std::size_t s = 0; s < nSets; ++s) {
    const std::uint64_t* pBits = &setBits[s * 4];
    const std::uint32_t nStamp = static_cast<std::uint32_t>(s) + 1;
    forEachMember(pBits, [&](unsigned b) {
      const unsigned c = classOf[b];
      if (seen[c] != nStamp) {
        seen[c] = nStamp;
        inside[c] = 0;
        insideClass[c] = -1;
      }
      ++inside[c];
    });
    forEachMember(pBits, [&](unsigned b) {
      const unsigned c = classOf[b];
      // Decided once per class, before any member moves: a class that is
      // whole inside stays as it is.
      if (insideClass[c] < 0) {
        insideClass[c] = static_cast<std::int16_t>(inside[c] == classSize[c] ? c : nClasses++);
      }
      const unsigned nNew = static_cast<unsigned>(insideClass[c]);
      if (nNew == c) return;
      classOf[b] = static_cast<std::uint16_t>(nNew);
      --classSize[c];
      ++classSize[nNew];
    });
  }
  // Renumber in the order of first bytes.
  std::int16_t number[256];
  std::fill(std::begin(number), std::end(number), std::int16_t{-1});
  int nNumbered = 0;
  for (unsigned b = 0; b < 256; ++b) {
    std::int16_t& n = number[classOf[b]];
    if (n < 0) n = static_cast<std::int16_t>(nNumbered++);
    m_classOf[b] = static_cast<unsigned char>(n);
  }
  m_nClasses = nNumbered;
  m_nEndClass = m_classOf[0];
  m_classIsWord.assign(static_cast<std::size_t>(m_nClasses), 0);
  for (unsigned b = 0; b < 256; ++b) {
    if (regisword(static_cast<unsigned char>(b))) m_classIsWord[m_classOf[b]] = 1;
  }
  // As many words a set as the classes need (one for most shards).
  m_nClassWords = (static_cast<std::size_t>(m_nClasses) + 63) / 64;
  m_classSetBits.assign(nSets * m_nClassWords, 0);
  for (std::size_t s = 0; s < nSets; ++s) {
    forEachMember(&setBits[s * 4], [&](unsigned b) { regsetbit(&m_classSetBits[s * m_nClassWords], m_classOf[b]); });
  }
}
