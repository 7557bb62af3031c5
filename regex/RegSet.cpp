// CRegSetMatcher: lazily built DFAs (CRegDfa, one per shard) over the union
// of a list of compiled expressions, answering "does any of them match this
// subject"; here the list is cut into shards, each shard is built, and the
// shards are asked in turn. The DFA itself: RegDfa.h and the RegDfa*.cpp
// files it names.
//
// Entry point: CRegSetMatcher::regsetmatch(subject, length), or
// regsetmatchbatch for several subjects at once. Cost per subject: per
// shard, one table look-up per byte once the states it passes are cached;
// each state or transition not yet cached costs one epsilon closure, linear
// in the shard's NFA. A list gets several shards only when its NFA passes
// the bounds of RegBudgets.h; each shard is one pass. Building costs linear
// time in the programs' bytes.
//
// Invariants relied on below:
// - A set matches exactly when one of its shards does; which shard holds an
//   expression changes no answer.
// - A shard whose required bytes a subject lacks has no match in it
//   (RegRequired.h): skipping the shard for that subject changes no answer.
// - A subject that holds the literals of no expression has no match in the
//   list (RegLiterals.h): answering "no" for it without a walk changes no
//   answer.
// - Expressions that begin alike share their first NFA states: the NFA is
//   built as a trie of their beginnings (SRegDfaBuild), and accepts the same
//   paths as the programs do.
#include "RegSet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "RegDfa.h"
#include "RegDfaBuild.h"
#include "RegLiterals.h"
#include "RegProgram.h"
#include "RegSetSubset.h"

namespace {

// Asks for the cache line at p ahead of its use; no effect on any answer.
inline void PrefetchRead(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

}  // namespace

// ---- One shard ----------------------------------------------------------------


CRegDfa::CRegDfa(const std::vector<const unsigned char*>& programBytes, const std::vector<int>& programSizes,
                 std::size_t nCacheLimit, SRegDfaScratch* pScratch, SRegDfaBuild* pBuild)
    : m_nCacheLimit(nCacheLimit),
      m_pOwnScratch(pScratch == nullptr ? std::make_unique<SRegDfaScratch>() : nullptr),
      m_scratch(pScratch == nullptr ? *m_pOwnScratch : *pScratch) {
  if (pBuild != nullptr) {
    regbuild(*pBuild, programBytes, programSizes);
  } else {
    SRegDfaBuild build;
    regbuild(build, programBytes, programSizes);
  }
}

// A shard from its programs: each program translated and hung into the trie
// (one build's memory for all shards), the trie closed into the start states,
// the byte classes numbered, and what the start states do worked out.
void CRegDfa::regbuild(SRegDfaBuild& build, const std::vector<const unsigned char*>& programBytes,
                       const std::vector<int>& programSizes) {
  build.reset();
  // State 0 is the one dead state: every missing node leads there.
  build.newstate(NFA_DEAD);
  for (std::size_t i = 0; i < programBytes.size(); ++i) {
    // The next program's first lines are asked for while this one is built:
    // programs kept one block each would otherwise cost a wait per program.
    if (i + 1 < programBytes.size()) {
      const unsigned char* pNext = programBytes[i + 1];
      const int nLines = std::min(programSizes[i + 1], 256) / 64;
      for (int nLine = 0; nLine <= nLines; ++nLine) PrefetchRead(pNext + 64 * nLine);
    }
    build.regaddprogram(programBytes[i], programSizes[i]);
  }
  std::vector<std::int32_t> startStates;
  build.regclosetrie(startStates);
  regbuildclasses(build);
  // Kept as code, about a byte a state (RegDfaLayout.cpp): the NFA is most
  // of what a large list keeps.
  reglayout(build, startStates);
  regfindchain();
  reganalysestarts();
  regfindrequired(build.requiredGraph);
  // The fewest bytes a match needs: a shorter subject skips the shard. The
  // distances of every state are made by the first walk without the cache
  // that needs them, so the shard does not hold them meanwhile.
  regcomputestartmin(build.minToMatch);
  m_nMinMatchBytes = static_cast<std::size_t>(std::max(m_nStartMinToMatch, 0));
}

// The NFA as edges by source for the required-byte search: a consume state
// leads on over its byte set (class masks turned back into bytes), an
// assertion and a split over no byte. Cost: linear in the NFA, plus 256 per
// byte set.
void CRegDfa::regfindrequired(SRegRequiredGraph& graph) {
  const std::size_t nCode = m_code.size();
  const std::size_t nSets = m_classSetBits.size() / m_nClassWords;
  graph.setBits.assign(nSets * 4, 0);
  graph.edges.clear();
  for (std::size_t nSet = 0; nSet < nSets; ++nSet) {
    const std::uint64_t* pClasses = &m_classSetBits[nSet * m_nClassWords];
    for (unsigned b = 1; b < 256; ++b) {
      const unsigned nClass = m_classOf[b];
      if (((pClasses[nClass >> 6] >> (nClass & 63)) & 1) != 0) regsetbit(&graph.setBits[nSet * 4], b);
    }
  }
  // A state per code offset: the offsets inside an instruction have no
  // edges and are never named.
  graph.firstEdge.assign(nCode + 1, 0);
  graph.accepts.assign(nCode, 0);
  const std::size_t nCodeEnd = static_cast<std::size_t>(regcodeend());
  for (std::size_t x = 0; x < nCodeEnd;) {
    const SNfaCode in = regforedges(static_cast<std::int32_t>(x), [&](std::int32_t nTarget, std::int32_t nSet) {
      graph.edges.push_back({nTarget, nSet});
    });
    if (in.nKind == NFA_MATCH) graph.accepts[x] = 1;
    const std::size_t nEnd = static_cast<std::size_t>(in.nEnd);
    for (std::size_t y = x + 1; y <= nEnd; ++y) graph.firstEdge[y] = static_cast<std::uint32_t>(graph.edges.size());
    x = nEnd;
  }
  for (std::size_t y = nCodeEnd + 1; y <= nCode; ++y) graph.firstEdge[y] = static_cast<std::uint32_t>(graph.edges.size());
  graph.starts = m_startStates;
  m_required.regfind(graph);
}

// ---- The set: programs split into shards ------------------------------------

namespace {

std::vector<SRegSetProgram> ProgramBytesOf(const std::vector<const CRegProgram*>& programList) {
  std::vector<SRegSetProgram> programs;
  programs.reserve(programList.size());
  for (const CRegProgram* pProgram : programList) {
    if (pProgram == nullptr || !pProgram->m_pProgram) continue;
    programs.push_back({pProgram->m_pProgram.get(), pProgram->m_nProgramSize, pProgram->m_bAnchored != 0});
  }
  return programs;
}

}  // namespace

CRegSetMatcher::CRegSetMatcher(const std::vector<const CRegProgram*>& programList, std::size_t nCacheLimit,
                               std::size_t nShardStates, std::size_t nPrefilterMinPatterns)
    : CRegSetMatcher(ProgramBytesOf(programList), nCacheLimit, nShardStates, nPrefilterMinPatterns) {}

CRegSetMatcher::CRegSetMatcher(const std::vector<SRegSetProgram>& programList, std::size_t nCacheLimit,
                               std::size_t nShardStates, std::size_t nPrefilterMinPatterns) {
  CRegSetBuilder builder(nCacheLimit, nShardStates, nPrefilterMinPatterns);
  for (const SRegSetProgram& program : programList) builder.regadd(program.pProgram, program.nSize, program.bAnchored);
  std::unique_ptr<CRegSetMatcher> pBuilt = builder.regfinish();
  m_pScratch = std::move(pBuilt->m_pScratch);
  m_shards = std::move(pBuilt->m_shards);
  m_pPrefilter = std::move(pBuilt->m_pPrefilter);
  m_pSubsets = std::move(pBuilt->m_pSubsets);
}

CRegSetMatcher::~CRegSetMatcher() = default;

// ---- Building a set, shard by shard -----------------------------------------
//
// Shards: when the list is large (its programs pass REG_SET_SPLIT_NFA_STATES
// bytes), the ^-anchored programs apart from the others; then each group
// cut, in list order, into runs whose programs hold at most nShardStates
// bytes (a program's NFA has at most one state per program byte). A program
// larger than REG_SET_HOSTILE_PROGRAM_BYTES (the first REG_SET_HOSTILE_SHARDS
// of them) is built alone at once: when it has required bytes it stays a
// shard of its own (a line that lacks them skips it at the scan's cost, and
// the test of the others is not lost to it), else it joins the end of its
// group. Which shard a program lands in changes no answer: the set matches
// when any shard does. The shards stand as anchored ones, the others, the
// large ones; each shard's cache is its share of the whole, by size, set
// once the whole is known.

void CRegSetBuilder::SHeld::clear() {
  bytes.clear();
  offsets.clear();
  sizes.clear();
  anchored.clear();
  nBytes = 0;
}

void CRegSetBuilder::SHeld::add(const unsigned char* pProgram, int nSize, bool bAnchored) {
  offsets.push_back(bytes.size());
  sizes.push_back(nSize);
  anchored.push_back(bAnchored);
  bytes.insert(bytes.end(), pProgram, pProgram + nSize);
  nBytes += static_cast<std::size_t>(nSize);
}

CRegSetBuilder::CRegSetBuilder(std::size_t nCacheLimit, std::size_t nShardStates, std::size_t nPrefilterMinPatterns)
    : m_nCacheLimit(nCacheLimit),
      m_nShardStates(nShardStates),
      m_nPrefilterMinPatterns(nPrefilterMinPatterns),
      m_pPrefilter(std::make_unique<CRegLiteralFilter>(nPrefilterMinPatterns)) {}

CRegSetBuilder::~CRegSetBuilder() = default;

std::unique_ptr<CRegDfa> CRegSetBuilder::regbuildshard(SHeld& held) {
  if (!m_pSet) m_pSet.reset(new CRegSetMatcher());
  if (!m_pSet->m_pScratch) m_pSet->m_pScratch = std::make_unique<SRegDfaScratch>();
  if (!m_pBuild) m_pBuild = std::make_unique<SRegDfaBuild>();
  std::vector<const unsigned char*> programBytes;
  programBytes.reserve(held.sizes.size());
  for (std::size_t nOffset : held.offsets) programBytes.push_back(held.bytes.data() + nOffset);
  regreserveonemore(m_shardSizes);
  auto pShard = std::make_unique<CRegDfa>(programBytes, held.sizes, 0, m_pSet->m_pScratch.get(), m_pBuild.get());
  m_shardSizes.emplace_back(pShard.get(), held.nBytes);
  held.clear();
  return pShard;
}

void CRegSetBuilder::regaddtogroup(int nGroup, const unsigned char* pProgram, int nSize, bool bAnchored) {
  SHeld& held = m_groups[nGroup];
  if (!held.sizes.empty() && held.nBytes + static_cast<std::size_t>(nSize) > m_nShardStates) {
    std::vector<std::unique_ptr<CRegDfa>>& shards = m_groupShards[nGroup];
    regreserveonemore(shards);
    shards.push_back(regbuildshard(held));
  }
  held.add(pProgram, nSize, bAnchored);
}

void CRegSetBuilder::regsplit() {
  m_bSplit = true;
  for (std::size_t i = 0; i < m_early.sizes.size(); ++i) {
    const bool bAnchored = m_early.anchored[i];
    if (bAnchored) m_bAnyAnchored = true;
    regaddtogroup(bAnchored ? 0 : 1, m_early.bytes.data() + m_early.offsets[i], m_early.sizes[i], bAnchored);
  }
  m_early = SHeld();
}

void CRegSetBuilder::regadd(const unsigned char* pProgram, int nSize, bool bAnchored) {
  if (m_bSpent) throw std::bad_alloc();
  if (pProgram == nullptr || nSize < 1) return;
  // The prefilter takes its literals first; it throws nothing (memory that
  // runs out for it drops the prefilter, not the set).
  m_pPrefilter->regadd(pProgram, nSize);
  // Memory that runs out from here spends the builder: what it holds may be
  // half moved.
  m_bSpent = true;
  m_nTotal += static_cast<std::size_t>(nSize);
  if (static_cast<std::size_t>(nSize) > REG_SET_HOSTILE_PROGRAM_BYTES && m_nHostileTried < REG_SET_HOSTILE_SHARDS) {
    ++m_nHostileTried;
    SHeld alone;
    alone.add(pProgram, nSize, bAnchored);
    std::unique_ptr<CRegDfa> pShard = regbuildshard(alone);
    if (pShard->m_required.regactive()) {
      pShard->m_required.regkeepon();
      regreserveonemore(m_hostileShards);
      m_hostileShards.push_back(std::move(pShard));
    } else {
      // Its size is noted again when it is built into its group.
      m_shardSizes.pop_back();
      m_joining.add(pProgram, nSize, bAnchored);
    }
  } else if (m_bSplit) {
    if (bAnchored) m_bAnyAnchored = true;
    regaddtogroup(bAnchored ? 0 : 1, pProgram, nSize, bAnchored);
  } else {
    m_early.add(pProgram, nSize, bAnchored);
  }
  if (!m_bSplit && m_nTotal > REG_SET_SPLIT_NFA_STATES) regsplit();
  m_bSpent = false;
}

std::unique_ptr<CRegSetMatcher> CRegSetBuilder::regfinish() {
  if (m_bSpent) throw std::bad_alloc();
  m_bSpent = true;
  // A small list: one group, the anchored programs first, each kind in list
  // order.
  if (!m_bSplit) {
    for (const bool bAnchored : {true, false}) {
      for (std::size_t i = 0; i < m_early.sizes.size(); ++i) {
        if (m_early.anchored[i] != bAnchored) continue;
        regaddtogroup(1, m_early.bytes.data() + m_early.offsets[i], m_early.sizes[i], bAnchored);
      }
    }
    m_early = SHeld();
  }
  // The large programs without required bytes join the end of their group.
  for (std::size_t i = 0; i < m_joining.sizes.size(); ++i) {
    const bool bAnchored = m_joining.anchored[i];
    regaddtogroup(bAnchored && m_bAnyAnchored ? 0 : 1, m_joining.bytes.data() + m_joining.offsets[i],
                  m_joining.sizes[i], bAnchored);
  }
  m_joining = SHeld();
  for (int nGroup = 0; nGroup < 2; ++nGroup) {
    if (m_groups[nGroup].sizes.empty()) continue;
    regreserveonemore(m_groupShards[nGroup]);
    m_groupShards[nGroup].push_back(regbuildshard(m_groups[nGroup]));
  }
  if (!m_pSet) m_pSet.reset(new CRegSetMatcher());
  std::vector<std::unique_ptr<CRegDfa>>& shards = m_pSet->m_shards;
  shards.reserve(m_groupShards[0].size() + m_groupShards[1].size() + m_hostileShards.size());
  // Anchored shards first: they end soonest. The large ones last: they are
  // asked only of the lines that hold their bytes.
  for (auto* pShards : {&m_groupShards[0], &m_groupShards[1], &m_hostileShards}) {
    for (std::unique_ptr<CRegDfa>& pShard : *pShards) shards.push_back(std::move(pShard));
  }
  std::size_t nCacheLimit = m_nCacheLimit;
  if (nCacheLimit == REG_SET_CACHE_AUTO) {
    nCacheLimit = std::clamp(m_nTotal * REG_SET_CACHE_BYTES_PER_NFA_STATE, REG_SET_CACHE_BYTES, REG_SET_CACHE_BYTES_MAX);
  }
  for (const auto& [pShard, nShardSize] : m_shardSizes) {
    pShard->regsetcachelimit(static_cast<std::size_t>(static_cast<double>(nCacheLimit) *
                                                      static_cast<double>(nShardSize) / static_cast<double>(m_nTotal)));
  }
  m_pBuild.reset();
  if (m_pPrefilter->regfinish()) {
    m_pSet->m_pPrefilter = std::move(m_pPrefilter);
    if (m_pSet->m_pPrefilter->reghasprograms()) {
      if (!m_pSet->m_pScratch) m_pSet->m_pScratch = std::make_unique<SRegDfaScratch>();
      m_pSet->m_pSubsets = std::make_unique<CRegSubsetRuns>(m_pSet->m_pScratch.get(), m_nPrefilterMinPatterns == 0);
    }
  }
  m_pPrefilter.reset();
  return std::move(m_pSet);
}

// A shard whose required bytes the subject lacks is skipped (RegRequired.h:
// it cannot match there), and so is one whose matches need more bytes than
// the subject has (a subject that ends at a NUL is shorter still).
bool CRegSetMatcher::regprefilterdecides(const char* pSubject, std::size_t nLength, bool& bMatch) {
  bMatch = false;
  // The whole line is scanned (not only up to a first candidate), so that
  // candidates whose literals stand in the wrong order drop out.
  if (m_pPrefilter->regskips(reinterpret_cast<const unsigned char*>(pSubject), nLength, REG_SET_SUBSET_MAX_PATTERNS)) {
    ++m_nPrefilterSkips;
    return true;
  }
  bool bDecided = false;
  if (m_pSubsets) bMatch = m_pSubsets->regmatch(*m_pPrefilter, pSubject, nLength, bDecided);
  return bDecided;
}

bool CRegSetMatcher::regsetmatch(const char* pSubject, std::size_t nLength) {
  bool bMatch = false;
  if (m_pPrefilter && m_pPrefilter->regwanted() && regprefilterdecides(pSubject, nLength, bMatch)) return bMatch;
  for (const std::unique_ptr<CRegDfa>& pShard : m_shards) {
    if (nLength < pShard->m_nMinMatchBytes) continue;
    CRegRequiredBytes& required = pShard->m_required;
    if (required.regwanted() && required.regskips(reinterpret_cast<const unsigned char*>(pSubject), nLength)) {
      ++m_nSkippedLines;
      continue;
    }
    if (pShard->regsetmatch(pSubject, nLength)) return true;
  }
  return false;
}

void CRegSetMatcher::regsetnulafter(bool bNulAfter) {
  for (const std::unique_ptr<CRegDfa>& pShard : m_shards) pShard->m_bNulAfter = bNulAfter;
}

void CRegSetMatcher::SPicked::reserve(std::size_t nCount) {
  if (nResults < nCount) {
    pResults = std::make_unique<bool[]>(nCount);
    nResults = nCount;
  }
  subjects.reserve(nCount);
  lengths.reserve(nCount);
  index.reserve(nCount);
}

void CRegSetMatcher::SPicked::clear() {
  subjects.clear();
  lengths.clear();
  index.clear();
}

void CRegSetMatcher::SPicked::add(const char* pSubject, std::size_t nLength, std::size_t i) {
  subjects.push_back(pSubject);
  lengths.push_back(nLength);
  index.push_back(i);
}

// The prefilter, when the list has one and it is wanted, answers "no" for
// the subjects that hold the literals of no expression; the shards decide
// the others.
void CRegSetMatcher::regsetmatchbatch(const char* const* ppSubjects, const std::size_t* pLengths,
                                      std::size_t nCount, bool* pResults) {
  if (!m_pPrefilter || !m_pPrefilter->regwanted()) {
    regmatchshardsbatch(ppSubjects, pLengths, nCount, pResults);
    return;
  }
  m_nBatchFailure = 0;
  m_pass.reserve(nCount);
  m_pass.clear();
  for (std::size_t i = 0; i < nCount; ++i) {
    pResults[i] = false;
    try {
      if (regprefilterdecides(ppSubjects[i], pLengths[i], pResults[i])) continue;
    } catch (const std::bad_alloc&) {
      m_nBatchFailure = i;
      throw;
    }
    m_pass.add(ppSubjects[i], pLengths[i], i);
  }
  if (m_pass.index.empty()) return;
  try {
    regmatchshardsbatch(m_pass.subjects.data(), m_pass.lengths.data(), m_pass.index.size(), m_pass.pResults.get());
  } catch (const std::bad_alloc&) {
    m_nBatchFailure = m_pass.index[m_nBatchFailure];
    throw;
  }
  for (std::size_t j = 0; j < m_pass.index.size(); ++j) pResults[m_pass.index[j]] = m_pass.pResults[j];
}

void CRegSetMatcher::regmatchshardsbatch(const char* const* ppSubjects, const std::size_t* pLengths,
                                         std::size_t nCount, bool* pResults) {
  // Whether the first shard's test is asked in this batch; without it one
  // shard walks the batch as it is.
  const bool bAskFirst = !m_shards.empty() && m_shards[0]->m_required.regwanted();
  if (m_shards.size() == 1 && !bAskFirst) {
    try {
      m_shards[0]->regsetmatchbatch(ppSubjects, pLengths, nCount, pResults);
    } catch (const std::bad_alloc&) {
      m_nBatchFailure = m_shards[0]->m_nBatchFailure;
      throw;
    }
    return;
  }
  std::fill(pResults, pResults + nCount, false);
  if (m_shards.empty() || nCount == 0) return;
  m_nBatchFailure = 0;  // memory for the scratch is put down to the first
  // Each shard is asked about the subjects no shard before it has matched
  // and that hold its required bytes.
  m_batch.reserve(nCount);
  for (std::size_t nShard = 0; nShard < m_shards.size(); ++nShard) {
    const std::unique_ptr<CRegDfa>& pShard = m_shards[nShard];
    m_batch.clear();
    CRegRequiredBytes& required = pShard->m_required;
    const bool bAsk = nShard == 0 ? bAskFirst : required.regwanted();
    bool bAllMatched = true;
    for (std::size_t i = 0; i < nCount; ++i) {
      if (pResults[i]) continue;
      bAllMatched = false;
      if (pLengths[i] < pShard->m_nMinMatchBytes) continue;
      if (bAsk && required.regskips(reinterpret_cast<const unsigned char*>(ppSubjects[i]), pLengths[i])) {
        ++m_nSkippedLines;
        continue;
      }
      m_batch.add(ppSubjects[i], pLengths[i], i);
    }
    if (bAllMatched) return;
    if (m_batch.index.empty()) continue;
    try {
      pShard->regsetmatchbatch(m_batch.subjects.data(), m_batch.lengths.data(), m_batch.index.size(),
                               m_batch.pResults.get());
    } catch (const std::bad_alloc&) {
      m_nBatchFailure = m_batch.index[pShard->m_nBatchFailure];
      throw;
    }
    for (std::size_t j = 0; j < m_batch.index.size(); ++j) {
      if (m_batch.pResults[j]) pResults[m_batch.index[j]] = true;
    }
  }
}

std::size_t CRegSetMatcher::regcacheclears() const {
  std::size_t n = 0;
  for (const std::unique_ptr<CRegDfa>& pShard : m_shards) n += pShard->m_nCacheClears;
  return n;
}

std::size_t CRegSetMatcher::reguncachedlines() const {
  std::size_t n = 0;
  for (const std::unique_ptr<CRegDfa>& pShard : m_shards) n += pShard->m_nUncachedLines;
  return n;
}

std::size_t CRegSetMatcher::regcacheretries() const {
  std::size_t n = 0;
  for (const std::unique_ptr<CRegDfa>& pShard : m_shards) n += pShard->m_nCacheRetries;
  return n;
}

std::size_t CRegSetMatcher::reglargestcodebytes() const {
  std::size_t n = 0;
  for (const std::unique_ptr<CRegDfa>& pShard : m_shards) n = std::max(n, pShard->regnfabytes());
  return n;
}

std::size_t CRegSetMatcher::regmemorybytes() const {
  std::size_t n = sizeof(*this) + m_shards.capacity() * sizeof(m_shards[0]);
  for (const std::unique_ptr<CRegDfa>& pShard : m_shards) n += pShard->regmemorybytes();
  if (m_pPrefilter) n += m_pPrefilter->regmemorybytes();
  if (m_pSubsets) n += m_pSubsets->regmemorybytes();
  return n;
}

std::size_t CRegSetMatcher::regchainshards() const {
  std::size_t n = 0;
  for (const std::unique_ptr<CRegDfa>& pShard : m_shards) n += pShard->regischain() ? std::size_t{1} : std::size_t{0};
  return n;
}

std::size_t CRegSetMatcher::regrequiredshards() const {
  std::size_t n = 0;
  for (const std::unique_ptr<CRegDfa>& pShard : m_shards) n += pShard->m_required.regactive() ? std::size_t{1} : std::size_t{0};
  return n;
}

std::size_t CRegSetMatcher::regsubsetruns() const { return m_pSubsets ? m_pSubsets->regruns() : 0; }

std::size_t CRegSetMatcher::regsubsetbuilds() const { return m_pSubsets ? m_pSubsets->regbuilds() : 0; }

std::size_t CRegSetMatcher::regprefilterpatterns() const {
  return m_pPrefilter && m_pPrefilter->regactive() ? m_pPrefilter->regpatterns() : 0;
}
