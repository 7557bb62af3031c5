// The pattern stage: builds the pattern list once and runs it over each line.
// Entry point: CPatternStage::MatchesPatternList. Start-up: one compile per
// entry by one list compiler, whose buffers serve every entry, its program
// bytes appended to blocks that are never moved, and the set matcher built
// over them; no expression object is made until diagnostics (or a set
// matcher that memory ran out for) ask one. The entries' texts are views into
// the list file's own bytes: loading costs the file once plus the programs
// and a record per pattern (LIST_LOAD_PEAK_FACTOR), and every allocation of
// an entry is guarded so that running out costs that entry alone. Cost per line: one pass of the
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
  const bool bRoom = ReserveRecords(nBuilt);
  CRegListCompiler compiler;
  std::string scratch;
  std::size_t nOffset = 0;
  for (std::size_t nEntry = 0; nEntry < patternList.size(); ++nEntry) {
    const std::size_t nText = std::strlen(m_texts.c_str() + nOffset);
    if (bRoom || nText == 0) {
      AddEntry(m_texts.data() + nOffset, nText, compiler, scratch);
    } else {
      ++m_nEntries;  // no room for any record: the entry matches nothing
    }
    nOffset += nText + 1;
  }
  BuildSet();
}

CPatternStage::CPatternStage(CListFileBytes&& file) noexcept : m_fileBytes(std::move(file.m_bytes)) {
  char* const pBytes = m_fileBytes.data();
  const std::size_t nSize = m_fileBytes.size();
  ConvertCodePageInPlace(pBytes, nSize);
  std::size_t nBuilt = 0;
  ForEachListEntry(pBytes, nSize, [&](std::size_t, std::size_t nText) { nBuilt += nText == 0 ? 0 : 1; });
  // Without room for the records no entry can be kept: the stage matches
  // nothing, as for an empty list.
  const bool bRoom = ReserveRecords(nBuilt);
  CRegListCompiler compiler;
  std::string scratch;
  ForEachListEntry(pBytes, nSize, [&](std::size_t nStart, std::size_t nText) {
    if (bRoom || nText == 0) {
      AddEntry(pBytes + nStart, nText, compiler, scratch);
    } else {
      ++m_nEntries;
    }
  });
  BuildSet();
}

bool CPatternStage::ReserveRecords(std::size_t nPatterns) noexcept {
  try {
    m_records.reserve(nPatterns);
    m_entryOfPattern.reserve(nPatterns);
    return true;
  } catch (const std::bad_alloc&) {
    m_records = std::vector<SPatternRecord>();
    m_entryOfPattern = std::vector<std::size_t>();
    return false;
  }
}

unsigned char* CPatternStage::ProgramRoom(std::size_t nBytes) {
  if (m_programBlocks.empty() || m_nBlockRoom - m_nBlockUsed < nBytes) {
    // Each block as large as all before it, from the first small one up to
    // LIST_PROGRAM_BLOCK_BYTES: a short list takes little, a long one few
    // blocks, and no block is ever copied to grow.
    std::size_t nRoom = m_nProgramBytes < LIST_PROGRAM_FIRST_BLOCK_BYTES ? LIST_PROGRAM_FIRST_BLOCK_BYTES
                        : m_nProgramBytes < LIST_PROGRAM_BLOCK_BYTES   ? m_nProgramBytes
                                                                        : LIST_PROGRAM_BLOCK_BYTES;
    if (nRoom < nBytes) nRoom = nBytes;
    m_programBlocks.reserve(m_programBlocks.size() + 1);
    std::unique_ptr<unsigned char[]> pBlock;
    try {
      pBlock.reset(new unsigned char[nRoom]);
    } catch (const std::bad_alloc&) {
      // Short of memory: a block for this program alone, so that the entry
      // fails only when its own program cannot be held.
      if (nRoom == nBytes) throw;
      nRoom = nBytes;
      pBlock.reset(new unsigned char[nRoom]);
    }
    m_programBlocks.push_back(std::move(pBlock));
    m_nBlockRoom = nRoom;
    m_nBlockUsed = 0;
  }
  unsigned char* const pRoom = m_programBlocks.back().get() + m_nBlockUsed;
  m_nBlockUsed += nBytes;
  m_nProgramBytes += nBytes;
  return pRoom;
}

void CPatternStage::AddEntry(const char* pText, std::size_t nText, CRegListCompiler& compiler,
                             std::string& scratch) noexcept {
  const std::size_t nEntry = m_nEntries++;
  // An entry ends at its first NUL; an empty one matches nothing.
  if (nText == 0) return;
  // Room for both was reserved: these never allocate.
  m_entryOfPattern.push_back(nEntry);
  constexpr std::size_t nMostText = UINT32_MAX;
  static_assert(REG_MAX_PATTERN_BYTES < nMostText && REG_MAX_PROGRAM_SIZE <= UINT16_MAX);
  m_records.push_back(SPatternRecord{});
  SPatternRecord& record = m_records.back();
  record.pText = pText;
  record.nText = static_cast<std::uint32_t>(nText < nMostText ? nText : nMostText);
  // An entry longer than REG_MAX_PATTERN_BYTES is refused from its length
  // (as the compiler would refuse it) without a copy; it matches nothing.
  if (nText > REG_MAX_PATTERN_BYTES) return;
  try {
    // The compiler takes a NUL-terminated text: the entry is copied into a
    // buffer that serves every entry (an entry in a file has no NUL after it).
    scratch.assign(pText, nText);
    if (compiler.regcompfolded(scratch.c_str())) {
      const std::size_t nProgram = static_cast<std::size_t>(compiler.regprogramsize());
      unsigned char* const pProgram = ProgramRoom(nProgram);
      std::memcpy(pProgram, compiler.regprogram(), nProgram);
      record.pProgram = pProgram;
      record.nProgram = static_cast<std::uint16_t>(nProgram);
      record.bAnchored = compiler.reganchored();
    }
  } catch (const std::bad_alloc&) {
    // This entry matches nothing; the others still apply.
    record.bDead = true;
  }
}

void CPatternStage::BuildSet() noexcept {
  // Without memory for the set matcher the expressions are asked in turn:
  // slower, same answers (the engine's choice).
  // (An engine never built asks the expressions in turn.)
  try {
    m_engine.regbuild(ProgramsOf(0, m_records.size()));
  } catch (const std::bad_alloc&) {
  }
}

std::vector<SRegSetProgram> CPatternStage::ProgramsOf(std::size_t nFirst, std::size_t nEnd) const {
  std::vector<SRegSetProgram> programs;
  programs.reserve(nEnd - nFirst);
  for (std::size_t i = nFirst; i < nEnd; ++i) {
    const SPatternRecord& record = m_records[i];
    if (record.pProgram == nullptr) continue;
    programs.push_back({record.pProgram, static_cast<int>(record.nProgram), record.bAnchored});
  }
  return programs;
}

CRegPattern* CPatternStage::PatternObject(std::size_t nPattern) {
  const SPatternRecord& record = m_records[nPattern];
  if (record.bDead) return nullptr;
  try {
    if (m_patterns.empty()) m_patterns.resize(m_records.size());
    std::unique_ptr<CRegPattern>& pattern = m_patterns[nPattern];
    if (!pattern) pattern = std::make_unique<CRegPattern>(record.pText, record.nText);
    return pattern.get();
  } catch (const std::bad_alloc&) {
    // Matches nothing this time; asked again on the next use.
    return nullptr;
  }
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
    m_pRoot->nEnd = m_records.size();
    m_pRoot->pSet = m_engine.regset();
  }
  CollectMatches(*m_pRoot, pszLine, std::strlen(pszLine), bFirstOnly, patterns);
}

CRegPattern* CPatternStage::PatternOfEntry(std::size_t nEntry) {
  if (nEntry >= m_nEntries) throw std::out_of_range("CPatternStage::PatternOfEntry");
  const auto found = std::lower_bound(m_entryOfPattern.begin(), m_entryOfPattern.end(), nEntry);
  if (found == m_entryOfPattern.end() || *found != nEntry) return nullptr;
  return PatternObject(static_cast<std::size_t>(found - m_entryOfPattern.begin()));
}
