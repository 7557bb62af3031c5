// The pattern stage: builds the pattern list once and runs it over each line.
// Entry point: CPatternStage::MatchesPatternList. Start-up: one compile per
// entry by one list compiler, whose buffers serve every entry, its program
// bytes appended to one block, and the set matcher built
// from that block; no expression object is made until diagnostics (or a set
// matcher that memory ran out for) ask one. Cost per line: one pass of the
// set matcher per shard (O(line length) once its states are cached); only
// when memory ran out for the set matcher, one IsMatch per built pattern up
// to the first that matches.
//
// Which engine decides a line is chosen in one place, CRegListEngine and
// reglistasksinturn (RegStrategy.h); this stage owns the programs and the
// expression objects those engines ask.
//
// Diagnostics (FindFirstMatchingEntry, FindMatchingPatterns) ask a tree of
// set matchers: the whole list, then REG_RUN_PARTS runs of it, then runs of
// those, down to runs of at most REG_RUN_LEAF_EXPRESSIONS expressions, which
// are asked one by one.
// A run whose set does not match the line holds no expression that does (the
// set answers exactly as its expressions asked in turn), so its sub-runs are
// skipped; the answers are those of asking every expression in list order.
// Cost per line: one pass per run visited, about REG_RUN_PARTS x depth per
// matching expression, instead of one search per expression.
#include "PatternStage.h"

#include <cstring>
#include <new>

#include "RegBudgets.h"
#include "RegPattern.h"
#include "RegSet.h"
#include "RegStrategy.h"

CPatternStage::CPatternStage(const std::vector<std::string>& patternList) {
  m_patternOfEntry.assign(patternList.size(), NO_ENTRY);
  std::size_t nBuilt = 0;
  std::size_t nTextBytes = 0;
  for (const std::string& entry : patternList) {
    const std::size_t nText = std::strlen(entry.c_str());
    nBuilt += nText == 0 ? 0 : 1;
    nTextBytes += nText == 0 ? 0 : nText + 1;
  }
  // Reserved, so that adding a pattern allocates nothing but what the
  // compiler's buffers may need to grow.
  m_patterns.resize(nBuilt);
  m_entryOfPattern.reserve(nBuilt);
  m_textOffsets.reserve(nBuilt);
  m_texts.reserve(nTextBytes);
  // A program takes about six bytes per pattern byte (a letter becomes a set
  // of its two cases); room for that up front spares most regrowth copies.
  m_programBytes.reserve(6 * nTextBytes);
  m_programOffsets.reserve(nBuilt + 1);
  m_anchored.reserve(nBuilt);
  m_dead.reserve(nBuilt);
  m_programOffsets.push_back(0);
  // Compiles every entry as CRegProgram(entry) would, reusing its buffers.
  CRegListCompiler compiler;
  for (std::size_t nEntry = 0; nEntry < patternList.size(); ++nEntry) {
    // An entry ends at its first NUL; an empty one matches nothing.
    const char* const pszEntry = patternList[nEntry].c_str();
    if (pszEntry[0] == '\0') continue;
    m_patternOfEntry[nEntry] = m_entryOfPattern.size();
    m_entryOfPattern.push_back(nEntry);
    m_textOffsets.push_back(m_texts.size());
    m_texts.append(pszEntry);
    m_texts.push_back('\0');
    // Each entry is compiled into the compiler's buffers and only its
    // program bytes are kept.
    bool bDead = false;
    bool bAnchored = false;
    try {
      if (compiler.regcompfolded(pszEntry)) {
        const unsigned char* const pBytes = compiler.regprogram();
        m_programBytes.insert(m_programBytes.end(), pBytes, pBytes + compiler.regprogramsize());
        bAnchored = compiler.reganchored();
      }
    } catch (const std::bad_alloc&) {
      // This entry matches nothing; the others still apply.
      bDead = true;
    }
    m_programOffsets.push_back(m_programBytes.size());
    m_anchored.push_back(bAnchored ? 1 : 0);
    m_dead.push_back(bDead ? 1 : 0);
  }
  m_engine.regbuild(ProgramsOf(0, nBuilt));
}

std::vector<SRegSetProgram> CPatternStage::ProgramsOf(std::size_t nFirst, std::size_t nEnd) const {
  std::vector<SRegSetProgram> programs;
  programs.reserve(nEnd - nFirst);
  for (std::size_t i = nFirst; i < nEnd; ++i) {
    const std::size_t nSize = m_programOffsets[i + 1] - m_programOffsets[i];
    if (nSize == 0) continue;
    programs.push_back({m_programBytes.data() + m_programOffsets[i], static_cast<int>(nSize), m_anchored[i] != 0});
  }
  return programs;
}

CRegPattern* CPatternStage::PatternObject(std::size_t nPattern) {
  if (m_dead[nPattern] != 0) return nullptr;
  std::unique_ptr<CRegPattern>& pattern = m_patterns[nPattern];
  if (!pattern) {
    try {
      pattern = std::make_unique<CRegPattern>(m_texts.c_str() + m_textOffsets[nPattern]);
    } catch (const std::bad_alloc&) {
      // Matches nothing this time; asked again on the next use.
    }
  }
  return pattern.get();
}

CPatternStage::~CPatternStage() = default;

bool CPatternStage::AskInTurn(void* pStage, const char* pszLine, std::size_t) {
  return static_cast<CPatternStage*>(pStage)->FindFirstMatchingEntry(pszLine) != NO_ENTRY;
}

bool CPatternStage::MatchesPatternList(const char* pszLine, std::size_t nLength) {
  return m_engine.regmatch(pszLine, nLength, AskInTurn, this);
}

void CPatternStage::MatchesPatternList(const char* const* ppszLines, const std::size_t* pLengths,
                                       std::size_t nCount, unsigned char* pAnswers) {
  m_engine.regmatchbatch(ppszLines, pLengths, nCount, pAnswers, AskInTurn, this);
}

bool CPatternStage::PatternMatches(std::size_t nPattern, const char* pszLine) {
  CRegPattern* const pPattern = PatternObject(nPattern);
  return pPattern != nullptr && pPattern->IsMatch(pszLine);
}

bool CPatternStage::CollectMatches(SRun& run, const char* pszLine, std::size_t nLength, bool bFirstOnly,
                                   std::vector<std::size_t>& patterns) {
  bool bAny = false;
  if (reglistasksinturn(run.nEnd - run.nFirst, run.pSet != nullptr)) {
    for (std::size_t i = run.nFirst; i < run.nEnd; ++i) {
      if (!PatternMatches(i, pszLine)) continue;
      patterns.push_back(i);
      bAny = true;
      if (bFirstOnly) break;
    }
    return bAny;
  }
  if (!run.pSet->regsetmatch(pszLine, nLength)) return false;
  if (run.parts.empty()) {
    const std::size_t nSize = run.nEnd - run.nFirst;
    const std::size_t nStep = (nSize + REG_RUN_PARTS - 1) / REG_RUN_PARTS;
    for (std::size_t nFirst = run.nFirst; nFirst < run.nEnd; nFirst += nStep) {
      auto part = std::make_unique<SRun>();
      part->nFirst = nFirst;
      part->nEnd = nFirst + nStep < run.nEnd ? nFirst + nStep : run.nEnd;
      if (!reglistasksinturn(part->nEnd - part->nFirst, true)) {
        part->pOwnSet = std::make_unique<CRegSetMatcher>(ProgramsOf(part->nFirst, part->nEnd), REG_CHECK_RUN_CACHE_BYTES);
        part->pSet = part->pOwnSet.get();
      }
      run.parts.push_back(std::move(part));
    }
  }
  for (const std::unique_ptr<SRun>& part : run.parts) {
    if (!CollectMatches(*part, pszLine, nLength, bFirstOnly, patterns)) continue;
    bAny = true;
    if (bFirstOnly) break;
  }
  return bAny;
}

std::size_t CPatternStage::FindFirstMatchingEntry(const char* pszLine) {
  std::vector<std::size_t> patterns;
  FindMatchingPatterns(pszLine, patterns, true);
  return patterns.empty() ? NO_ENTRY : m_entryOfPattern[patterns.front()];
}

void CPatternStage::FindMatchingPatterns(const char* pszLine, std::vector<std::size_t>& patterns) {
  FindMatchingPatterns(pszLine, patterns, false);
}

void CPatternStage::FindMatchingPatterns(const char* pszLine, std::vector<std::size_t>& patterns,
                                         bool bFirstOnly) {
  patterns.clear();
  if (!m_pRoot) {
    m_pRoot = std::make_unique<SRun>();
    m_pRoot->nEnd = m_patterns.size();
    m_pRoot->pSet = m_engine.regset();
  }
  CollectMatches(*m_pRoot, pszLine, std::strlen(pszLine), bFirstOnly, patterns);
}

CRegPattern* CPatternStage::PatternOfEntry(std::size_t nEntry) {
  const std::size_t nPattern = m_patternOfEntry.at(nEntry);
  return nPattern == NO_ENTRY ? nullptr : PatternObject(nPattern);
}
