// The pattern stage: builds the pattern list once and runs it over each line.
// Entry point: CPatternStage::MatchesPatternList. Start-up: one compile per
// entry by one list compiler, whose buffers serve every entry, its program
// handed at once to the set matcher's builder (CRegListEngine::regadd),
// which holds it only until its shard is built; no program is kept and no
// expression object is made until diagnostics (or a set matcher that memory
// ran out for) ask one, compiled again from the entry's text. The entries'
// texts are views into the list file's own bytes: loading costs the file
// once, a record of 8 bytes per pattern, the programs of about two shards
// and the set matcher's NFA (LIST_LOAD_PEAK_FACTOR), and every allocation of
// an entry is guarded so that running out costs that entry alone. Cost per
// line: one pass of the set matcher per shard (O(line length) once its
// states are cached); only when memory ran out for the set matcher, one
// IsMatch per built pattern up to the first that matches.
//
// Which engine decides a line is chosen in one place, CRegListEngine and
// reglistasksinturn (RegStrategy.h); this stage owns the entries' texts and
// the expression objects those engines ask.
//
// Diagnostics (FindFirstMatchingEntry, FindMatchingPatterns) ask a tree of
// set matchers: the whole list, then REG_RUN_PARTS runs of it, then runs of
// those, down to runs of at most REG_RUN_LEAF_EXPRESSIONS expressions, which
// are asked one by one.
// A run whose set does not match the line holds no expression that does (the
// set answers exactly as its expressions asked in turn), so its sub-runs are
// skipped; the answers are those of asking every expression in list order.
// Cost per line: one pass per run visited, about REG_RUN_PARTS x depth per
// matching expression, instead of one search per expression; a run's set is
// built on its first visit, one compile per expression in it. The sets of
// the tree together stay within REG_RUN_SETS_FACTOR times the list's own
// set matcher: past it, once a line is decided, the runs it did not visit
// give theirs back (then, if need be, every run), and a run whose set memory
// runs out for asks its expressions in turn.
#include "PatternStage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "ListFiles.h"
#include "RegBudgets.h"
#include "RegPattern.h"
#include "RegSet.h"
#include "RegStrategy.h"

CPatternStage::CPatternStage(const std::vector<std::string>& patternList) {
  // The texts are copied once, each ended by a NUL, and the entries are
  // views into that copy as they are into a file's bytes.
  std::size_t nBuilt = 0;
  std::size_t nTextBytes = 0;
  for (const std::string& entry : patternList) {
    const std::size_t nText = std::strlen(entry.c_str());
    nBuilt += nText == 0 ? 0 : 1;
    nTextBytes += nText + 1;
  }
  m_texts.reserve(nTextBytes);
  for (const std::string& entry : patternList) m_texts.append(entry.c_str()).push_back('\0');
  const bool bRoom = ReserveRecords(nBuilt, patternList.size() - nBuilt);
  CRegListCompiler compiler;
  std::string scratch;
  std::size_t nOffset = 0;
  m_engine.regbegin();
  for (std::size_t nEntry = 0; nEntry < patternList.size(); ++nEntry) {
    const std::size_t nText = std::strlen(m_texts.c_str() + nOffset);
    if (bRoom) {
      AddEntry(m_texts.data() + nOffset, nText, compiler, scratch);
    } else {
      ++m_nEntries;  // no room for any record: the entry matches nothing
    }
    nOffset += nText + 1;
  }
  m_engine.regfinish();
}

CPatternStage::CPatternStage(CListFileBytes&& file) noexcept : m_fileBytes(std::move(file.m_bytes)) {
  char* const pBytes = m_fileBytes.data();
  const std::size_t nSize = m_fileBytes.size();
  ConvertCodePageInPlace(pBytes, nSize);
  std::size_t nBuilt = 0;
  std::size_t nEmpty = 0;
  ForEachListEntry(pBytes, nSize, [&](std::size_t, std::size_t nText) { ++(nText == 0 ? nEmpty : nBuilt); });
  // Without room for the records no entry can be kept: the stage matches
  // nothing, as for an empty list.
  const bool bRoom = ReserveRecords(nBuilt, nEmpty);
  CRegListCompiler compiler;
  std::string scratch;
  m_engine.regbegin();
  ForEachListEntry(pBytes, nSize, [&](std::size_t nStart, std::size_t nText) {
    if (bRoom) {
      AddEntry(pBytes + nStart, nText, compiler, scratch);
    } else {
      ++m_nEntries;
    }
  });
  m_engine.regfinish();
}

bool CPatternStage::ReserveRecords(std::size_t nPatterns, std::size_t nEmpty) noexcept {
  try {
    m_records.reserve(nPatterns);
    m_emptyEntries.reserve(nEmpty);
    return true;
  } catch (const std::bad_alloc&) {
    m_records = std::vector<SPatternRecord>();
    m_emptyEntries = std::vector<std::size_t>();
    return false;
  }
}

const char* CPatternStage::TextOf(const SPatternRecord& record) const {
  const char* const pBase = m_fileBytes.size() != 0 ? m_fileBytes.data() : m_texts.data();
  return pBase + record.Offset();
}

void CPatternStage::AddEntry(const char* pText, std::size_t nText, CRegListCompiler& compiler,
                             std::string& scratch) noexcept {
  const std::size_t nEntry = m_nEntries++;
  // An entry ends at its first NUL; an empty one matches nothing. Room for
  // both was reserved: these never allocate.
  if (nText == 0) {
    m_emptyEntries.push_back(nEntry);
    return;
  }
  static_assert(REG_MAX_PATTERN_BYTES < SPatternRecord::MOST_LENGTH);
  const std::size_t nOffset = static_cast<std::size_t>(pText - TextOf(SPatternRecord{}));
  const std::uint64_t nLength = nText < SPatternRecord::MOST_LENGTH ? nText : SPatternRecord::MOST_LENGTH;
  const bool bPlaced = nOffset <= SPatternRecord::MOST_OFFSET;
  m_records.push_back(SPatternRecord{((bPlaced ? std::uint64_t{nOffset} : 0) << (SPatternRecord::LENGTH_BITS + 1)) |
                                     (nLength << 1) | (bPlaced ? 0 : 1)});
  SPatternRecord& record = m_records.back();
  // An entry longer than REG_MAX_PATTERN_BYTES is refused from its length
  // (as the compiler would refuse it) without a copy; it matches nothing.
  if (!bPlaced || nText > REG_MAX_PATTERN_BYTES) return;
  try {
    // The compiler takes a NUL-terminated text: the entry is copied into a
    // buffer that serves every entry (an entry in a file has no NUL after it).
    scratch.assign(pText, nText);
    if (compiler.regcompfolded(scratch.c_str())) {
      // Copied by the set matcher's builder, or left out when memory ran out
      // for the set (the list is then asked in turn).
      m_engine.regadd(compiler.regprogram(), compiler.regprogramsize(), compiler.reganchored());
    }
  } catch (const std::bad_alloc&) {
    // This entry matches nothing; the others still apply.
    record.nPlace |= 1;
  }
}

std::unique_ptr<CRegSetMatcher> CPatternStage::BuildRunSet(std::size_t nFirst, std::size_t nEnd) {
  if (!m_pCompiler) m_pCompiler = std::make_unique<CRegListCompiler>();
  CRegSetBuilder builder(REG_CHECK_RUN_CACHE_BYTES);
  for (std::size_t i = nFirst; i < nEnd; ++i) {
    const SPatternRecord& record = m_records[i];
    if (record.Dead() || record.Length() > REG_MAX_PATTERN_BYTES) continue;
    m_compileScratch.assign(TextOf(record), record.Length());
    // The same program as when the stage was built: compiling is
    // deterministic, and one that did not compile then does not now.
    if (m_pCompiler->regcompfolded(m_compileScratch.c_str())) {
      builder.regadd(m_pCompiler->regprogram(), m_pCompiler->regprogramsize(), m_pCompiler->reganchored());
    }
  }
  return builder.regfinish();
}

CRegPattern* CPatternStage::PatternObject(std::size_t nPattern) {
  const SPatternRecord& record = m_records[nPattern];
  if (record.Dead()) return nullptr;
  // The objects made so far are a cache: when memory runs out for this one,
  // they are given back and it is made once more, so that the entries asked
  // in turn after a set matcher memory ran out for do not lose the last ones
  // to the first ones' objects.
  for (int nTry = 0; nTry < 2; ++nTry) {
    try {
      const auto found = m_patterns.find(nPattern);
      if (found != m_patterns.end()) return found->second.get();
      auto pPattern = std::make_unique<CRegPattern>(TextOf(record), record.Length());
      return m_patterns.emplace(nPattern, std::move(pPattern)).first->second.get();
    } catch (const std::bad_alloc&) {
      if (m_patterns.empty()) break;
      m_patterns.clear();
    }
  }
  // Matches nothing this time; asked again on the next use.
  return nullptr;
}

std::size_t CPatternStage::EntryOfPattern(std::size_t nPattern) const {
  if (nPattern >= m_records.size()) throw std::out_of_range("CPatternStage::EntryOfPattern");
  // Empty entry j stands after m_emptyEntries[j] - j patterns, which grows
  // with j: those at or before nPattern come before its entry.
  std::size_t nLow = 0;
  std::size_t nHigh = m_emptyEntries.size();
  while (nLow < nHigh) {
    const std::size_t nMid = nLow + (nHigh - nLow) / 2;
    if (m_emptyEntries[nMid] - nMid <= nPattern) {
      nLow = nMid + 1;
    } else {
      nHigh = nMid;
    }
  }
  return nPattern + nLow;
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
  run.nLastUse = m_nQuestions;
  if (run.pSet == nullptr && !run.bInTurn && !reglistasksinturn(run.nEnd - run.nFirst, true)) {
    // Built on the run's first visit, and again after it was given back.
    try {
      run.pOwnSet = BuildRunSet(run.nFirst, run.nEnd);
      run.pSet = run.pOwnSet.get();
      run.nOwnSetBytes = run.pOwnSet->regmemorybytes() + REG_CHECK_RUN_CACHE_BYTES;
      m_nRunSetBytes += run.nOwnSetBytes;
    } catch (const std::bad_alloc&) {
      run.bInTurn = true;
    }
  }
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
    // The parts are made aside and kept only when all of them stand: memory
    // that runs out on the way leaves the run as it was, to be split anew
    // on its next visit. Each part's set is built on its first visit.
    std::vector<std::unique_ptr<SRun>> parts;
    const std::size_t nSize = run.nEnd - run.nFirst;
    const std::size_t nStep = (nSize + REG_RUN_PARTS - 1) / REG_RUN_PARTS;
    for (std::size_t nFirst = run.nFirst; nFirst < run.nEnd; nFirst += nStep) {
      auto part = std::make_unique<SRun>();
      part->nFirst = nFirst;
      part->nEnd = nFirst + nStep < run.nEnd ? nFirst + nStep : run.nEnd;
      parts.push_back(std::move(part));
    }
    run.parts = std::move(parts);
  }
  for (const std::unique_ptr<SRun>& part : run.parts) {
    if (!CollectMatches(*part, pszLine, nLength, bFirstOnly, patterns)) continue;
    bAny = true;
    if (bFirstOnly) break;
  }
  return bAny;
}

void CPatternStage::DropParts(SRun& run) {
  for (const std::unique_ptr<SRun>& part : run.parts) DropRun(*part);
  run.parts.clear();
}

void CPatternStage::DropRun(SRun& run) {
  DropParts(run);
  m_nRunSetBytes -= run.nOwnSetBytes;
  run.nOwnSetBytes = 0;
  run.pOwnSet.reset();
  run.pSet = nullptr;
}

void CPatternStage::DropUnvisited(SRun& run) {
  for (const std::unique_ptr<SRun>& part : run.parts) {
    if (part->nLastUse == m_nQuestions) {
      DropUnvisited(*part);
    } else {
      DropRun(*part);
    }
  }
}

std::size_t CPatternStage::FindFirstMatchingEntry(const char* pszLine) {
  std::vector<std::size_t> patterns;
  FindMatchingPatterns(pszLine, patterns, true);
  return patterns.empty() ? NO_ENTRY : EntryOfPattern(patterns.front());
}

void CPatternStage::FindMatchingPatterns(const char* pszLine, std::vector<std::size_t>& patterns) {
  FindMatchingPatterns(pszLine, patterns, false);
}

void CPatternStage::FindMatchingPatterns(const char* pszLine, std::vector<std::size_t>& patterns,
                                         bool bFirstOnly) {
  patterns.clear();
  if (!m_pRoot) {
    m_pRoot = std::make_unique<SRun>();
    m_pRoot->nEnd = m_records.size();
    m_pRoot->pSet = m_engine.regset();
    m_pRoot->bInTurn = m_pRoot->pSet == nullptr;
    if (!m_bRunSetBudgetGiven) {
      const std::size_t nListSetBytes = m_pRoot->pSet != nullptr ? m_pRoot->pSet->regmemorybytes() : 0;
      m_nRunSetBudget = std::max(REG_RUN_SETS_MIN_BYTES, REG_RUN_SETS_FACTOR * nListSetBytes);
    }
  }
  ++m_nQuestions;
  CollectMatches(*m_pRoot, pszLine, std::strlen(pszLine), bFirstOnly, patterns);
  // Past the bound, the runs this line did not need go first; then, if that
  // is not enough, every run (the list is then asked from the top again).
  if (m_nRunSetBytes > m_nRunSetBudget) DropUnvisited(*m_pRoot);
  if (m_nRunSetBytes > m_nRunSetBudget) DropParts(*m_pRoot);
}

CRegPattern* CPatternStage::PatternOfEntry(std::size_t nEntry) {
  if (nEntry >= m_nEntries) throw std::out_of_range("CPatternStage::PatternOfEntry");
  const auto found = std::lower_bound(m_emptyEntries.begin(), m_emptyEntries.end(), nEntry);
  if (found != m_emptyEntries.end() && *found == nEntry) return nullptr;
  // No record when there was no room for any: the entry matches nothing.
  const std::size_t nPattern = nEntry - static_cast<std::size_t>(found - m_emptyEntries.begin());
  if (nPattern >= m_records.size()) return nullptr;
  return PatternObject(nPattern);
}
