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
#include "RegProgram.h"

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
  build.regclosetrie(m_startStates);
  regbuildclasses(build);
  // Copied out at their size: the build's vectors stay for the next shard.
  m_nfa.assign(build.nfa.begin(), build.nfa.end());
  m_splitTargets.assign(build.splits.begin(), build.splits.end());
  reganalysestarts();
  regfindrequired();
  // The fewest bytes a match needs: a shorter subject skips the shard. The
  // distances are made again by the first walk without the cache that needs
  // them, so the shard does not hold them meanwhile.
  regcomputemintomatch();
  m_nMinMatchBytes = static_cast<std::size_t>(std::max(m_nStartMinToMatch, 0));
  std::vector<std::int32_t>().swap(m_minToMatch);
}

// The NFA as edges by source for the required-byte search: a consume state
// leads on over its byte set (class masks turned back into bytes), an
// assertion and a split over no byte. Cost: linear in the NFA, plus 256 per
// byte set.
void CRegDfa::regfindrequired() {
  const std::size_t nStates = m_nfa.size();
  const std::size_t nSets = m_classSetBits.size() / 4;
  SRegRequiredGraph graph;
  graph.setBits.assign(nSets * 4, 0);
  for (std::size_t nSet = 0; nSet < nSets; ++nSet) {
    const std::uint64_t* pClasses = &m_classSetBits[nSet * 4];
    for (unsigned b = 1; b < 256; ++b) {
      const unsigned nClass = m_classOf[b];
      if (((pClasses[nClass >> 6] >> (nClass & 63)) & 1) != 0) regsetbit(&graph.setBits[nSet * 4], b);
    }
  }
  graph.firstEdge.assign(nStates + 1, 0);
  graph.accepts.assign(nStates, 0);
  for (std::size_t x = 0; x < nStates; ++x) {
    const SNfaState& st = m_nfa[x];
    switch (st.nKind) {
      case NFA_MATCH: graph.accepts[x] = 1; break;
      case NFA_CONSUME: graph.edges.push_back({st.nA, st.nB}); break;
      case NFA_ASSERT: graph.edges.push_back({st.nA, -1}); break;
      case NFA_SPLIT:
        for (std::int32_t k = st.nA; k < st.nB; ++k) graph.edges.push_back({m_splitTargets[static_cast<std::size_t>(k)], -1});
        break;
      default: break;
    }
    graph.firstEdge[x + 1] = static_cast<std::uint32_t>(graph.edges.size());
  }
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
                               std::size_t nShardStates) {
  regbuild(ProgramBytesOf(programList), nCacheLimit, nShardStates);
}

CRegSetMatcher::CRegSetMatcher(const std::vector<SRegSetProgram>& programList, std::size_t nCacheLimit,
                               std::size_t nShardStates) {
  regbuild(programList, nCacheLimit, nShardStates);
}

CRegSetMatcher::~CRegSetMatcher() = default;

// Shards: when the list is large, the ^-anchored programs apart from the
// others; then each group cut, in list order, into runs whose programs hold
// at most nShardStates bytes (a program's NFA has at most one state per
// program byte). A program larger than REG_SET_HOSTILE_PROGRAM_BYTES is
// built alone first: when it has required bytes it stays a shard of its own
// (a line that lacks them skips it at the scan's cost, and the test of the
// others is not lost to it), else it joins the others. Which shard a program
// lands in changes no answer: the set matches when any shard does.
void CRegSetMatcher::regbuild(const std::vector<SRegSetProgram>& programList, std::size_t nCacheLimit,
                              std::size_t nShardStates) {
  std::vector<const SRegSetProgram*> groups[2];  // anchored, others
  std::vector<const SRegSetProgram*> hostile;
  std::size_t nTotal = 0;
  for (const SRegSetProgram& program : programList) {
    if (program.pProgram == nullptr || program.nSize < 1) continue;
    nTotal += static_cast<std::size_t>(program.nSize);
    if (static_cast<std::size_t>(program.nSize) > REG_SET_HOSTILE_PROGRAM_BYTES &&
        hostile.size() < REG_SET_HOSTILE_SHARDS) {
      hostile.push_back(&program);
    } else {
      groups[program.bAnchored ? 0 : 1].push_back(&program);
    }
  }
  if (nTotal <= REG_SET_SPLIT_NFA_STATES) {
    groups[1].insert(groups[1].begin(), groups[0].begin(), groups[0].end());
    groups[0].clear();
  }
  if (nCacheLimit == REG_SET_CACHE_AUTO) {
    nCacheLimit = std::clamp(nTotal * REG_SET_CACHE_BYTES_PER_NFA_STATE, REG_SET_CACHE_BYTES, REG_SET_CACHE_BYTES_MAX);
  }
  // One build's memory for all shards, given back once they stand.
  std::unique_ptr<SRegDfaBuild> pBuild;
  std::vector<const unsigned char*> programBytes;
  std::vector<int> programSizes;
  // A shard of the programs gathered so far; each shard's cache is its
  // share of the whole, by size.
  auto buildShard = [&](std::size_t nShardSize) {
    const std::size_t nShare = static_cast<std::size_t>(
        static_cast<double>(nCacheLimit) * static_cast<double>(nShardSize) / static_cast<double>(nTotal));
    if (!m_pScratch) m_pScratch = std::make_unique<SRegDfaScratch>();
    if (!pBuild) pBuild = std::make_unique<SRegDfaBuild>();
    auto pShard = std::make_unique<CRegDfa>(programBytes, programSizes, nShare, m_pScratch.get(), pBuild.get());
    programBytes.clear();
    programSizes.clear();
    return pShard;
  };
  // The hostile programs that have no required bytes join the others.
  std::vector<std::unique_ptr<CRegDfa>> hostileShards;
  for (const SRegSetProgram* pProgram : hostile) {
    programBytes.push_back(pProgram->pProgram);
    programSizes.push_back(pProgram->nSize);
    std::unique_ptr<CRegDfa> pShard = buildShard(static_cast<std::size_t>(pProgram->nSize));
    if (pShard->m_required.regactive()) {
      pShard->m_required.regkeepon();
      hostileShards.push_back(std::move(pShard));
    } else {
      groups[pProgram->bAnchored && !groups[0].empty() ? 0 : 1].push_back(pProgram);
    }
  }
  for (const std::vector<const SRegSetProgram*>& group : groups) {
    std::size_t nShardSize = 0;
    for (std::size_t i = 0; i <= group.size(); ++i) {
      const std::size_t nSize = i < group.size() ? static_cast<std::size_t>(group[i]->nSize) : 0;
      if (!programBytes.empty() && (i == group.size() || nShardSize + nSize > nShardStates)) {
        m_shards.push_back(buildShard(nShardSize));
        nShardSize = 0;
      }
      if (i == group.size()) break;
      programBytes.push_back(group[i]->pProgram);
      programSizes.push_back(group[i]->nSize);
      nShardSize += nSize;
    }
  }
  // Last: they are asked only of the lines that hold their bytes.
  for (std::unique_ptr<CRegDfa>& pShard : hostileShards) m_shards.push_back(std::move(pShard));
}

// A shard whose required bytes the subject lacks is skipped (RegRequired.h:
// it cannot match there), and so is one whose matches need more bytes than
// the subject has (a subject that ends at a NUL is shorter still).
bool CRegSetMatcher::regsetmatch(const char* pSubject, std::size_t nLength) {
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

void CRegSetMatcher::regsetmatchbatch(const char* const* ppSubjects, const std::size_t* pLengths,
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
  // and that hold its required bytes. The scratch is grown before anything is decided, so that memory running
  // out leaves no answer half given.
  if (m_nBatchResults < nCount) {
    m_pBatchResults = std::make_unique<bool[]>(nCount);
    m_nBatchResults = nCount;
  }
  m_batchSubjects.reserve(nCount);
  m_batchLengths.reserve(nCount);
  m_batchIndex.reserve(nCount);
  for (std::size_t nShard = 0; nShard < m_shards.size(); ++nShard) {
    const std::unique_ptr<CRegDfa>& pShard = m_shards[nShard];
    m_batchSubjects.clear();
    m_batchLengths.clear();
    m_batchIndex.clear();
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
      m_batchSubjects.push_back(ppSubjects[i]);
      m_batchLengths.push_back(pLengths[i]);
      m_batchIndex.push_back(i);
    }
    if (bAllMatched) return;
    if (m_batchIndex.empty()) continue;
    try {
      pShard->regsetmatchbatch(m_batchSubjects.data(), m_batchLengths.data(), m_batchIndex.size(),
                               m_pBatchResults.get());
    } catch (const std::bad_alloc&) {
      m_nBatchFailure = m_batchIndex[pShard->m_nBatchFailure];
      throw;
    }
    for (std::size_t j = 0; j < m_batchIndex.size(); ++j) {
      if (m_pBatchResults[j]) pResults[m_batchIndex[j]] = true;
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

std::size_t CRegSetMatcher::regrequiredshards() const {
  std::size_t n = 0;
  for (const std::unique_ptr<CRegDfa>& pShard : m_shards) n += pShard->m_required.regactive() ? std::size_t{1} : std::size_t{0};
  return n;
}
