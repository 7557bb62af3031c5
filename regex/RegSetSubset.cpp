// CRegSubsetRuns: a DFA over the few expressions a line holds all the
// literals of, kept for the next lines that have the same ones (see
// RegSetSubset.h for when it is used and the invariant behind it).
//
// Entry point: CRegSubsetRuns::regmatch. Cost: a look-up among the at most
// REG_SET_SUBSET_DFAS kept (a comparison of the candidates with each), then
// the DFA's walk; a DFA built anew costs time linear in its programs.
#include "RegSetSubset.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "RegBudgets.h"
#include "RegDfa.h"
#include "RegDfaBuild.h"
#include "RegLiterals.h"

CRegSubsetRuns::CRegSubsetRuns(SRegDfaScratch* pScratch, bool bAlways) : m_pScratch(pScratch), m_bAlways(bAlways) {
  m_entries.reserve(REG_SET_SUBSET_DFAS);
  m_sorted.reserve(REG_SET_SUBSET_MAX_PATTERNS + 1);
  m_programBytes.reserve(REG_SET_SUBSET_MAX_PATTERNS);
  m_programSizes.reserve(REG_SET_SUBSET_MAX_PATTERNS);
}

CRegSubsetRuns::~CRegSubsetRuns() = default;

// A DFA kept for the candidates is used whatever the line's length; one not
// kept is built when the line is long enough for its programs (the least
// recently used one kept makes room), else the whole list decides.
bool CRegSubsetRuns::regmatch(const CRegLiteralFilter& filter, const char* pSubject, std::size_t nLength,
                              bool& bDecided) {
  bDecided = false;
  const std::vector<std::uint32_t>& found = filter.regcandidates();
  if (found.empty() || found.size() > REG_SET_SUBSET_MAX_PATTERNS || !filter.reghasprograms()) return false;
  std::vector<std::uint32_t>& candidates = m_sorted;
  candidates.assign(found.begin(), found.end());
  std::sort(candidates.begin(), candidates.end());
  SEntry* pEntry = nullptr;
  for (SEntry& entry : m_entries) {
    if (entry.patterns == candidates) {
      pEntry = &entry;
      break;
    }
  }
  if (pEntry == nullptr) {
    std::size_t nBytes = 0;
    m_programBytes.clear();
    m_programSizes.clear();
    for (const std::uint32_t nPattern : candidates) {
      int nSize = 0;
      m_programBytes.push_back(filter.regprogram(nPattern, nSize));
      m_programSizes.push_back(nSize);
      nBytes += static_cast<std::size_t>(nSize);
    }
    if (nBytes > REG_SET_SHARD_NFA_STATES) return false;
    if (!m_bAlways && nLength / REG_SET_SUBSET_LINE_BYTES_PER_PROGRAM_BYTE < nBytes) return false;
    if (!m_pBuild) m_pBuild = std::make_unique<SRegDfaBuild>();
    auto pDfa = std::make_unique<CRegDfa>(m_programBytes, m_programSizes, REG_SET_SUBSET_CACHE_BYTES, m_pScratch,
                                          m_pBuild.get());
    ++m_nBuilds;
    SEntry fresh;
    fresh.patterns = candidates;
    fresh.pDfa = std::move(pDfa);
    // Moved in whole (the room was reserved): no entry is left half made.
    if (m_entries.size() < REG_SET_SUBSET_DFAS) {
      m_entries.push_back(std::move(fresh));
      pEntry = &m_entries.back();
    } else {
      pEntry = &*std::min_element(m_entries.begin(), m_entries.end(),
                                  [](const SEntry& a, const SEntry& b) { return a.nUsed < b.nUsed; });
      *pEntry = std::move(fresh);
    }
  }
  pEntry->nUsed = ++m_nClock;
  ++m_nRuns;
  bDecided = true;
  return pEntry->pDfa->regsetmatch(pSubject, nLength);
}

std::size_t CRegSubsetRuns::regmemorybytes() const {
  std::size_t n = sizeof(*this) + m_entries.capacity() * sizeof(SEntry);
  for (const SEntry& entry : m_entries) {
    n += entry.patterns.capacity() * sizeof(std::uint32_t) + entry.pDfa->regmemorybytes();
  }
  return n;
}
