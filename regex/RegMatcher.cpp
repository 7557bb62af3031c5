// The backtracking walk of CRegMatcher, which regexec (RegStrategy.cpp)
// chooses first for one expression.
//
// Entry point: regbacktrack. It rejects cheaply first (null subject, missing
// or damaged program, required literal absent), then CRegMatcher::regsearch
// tries start positions (one when anchored, the start and the hint byte's
// positions when there is a first-byte hint, every position otherwise). Each attempt walks the program
// with an explicit stack of choice points; captures are written after a
// successful walk by replaying the choices on that stack. Cost: O(program size
// x line length) steps per search for every program that regcomp writes (the
// memo of REG_MEMO_WORK_FACTOR), plus O(line length) for the prefilter.
#include "RegMatcher.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t NO_OFFSET = SIZE_MAX;
// A choice frame keeps the program offset of the node it was entered at in
// the low bits of nB (all ones: none) and the error count above them.
constexpr unsigned CHOICE_NODE_BITS = 16;
constexpr std::size_t CHOICE_NODE_MASK = (std::size_t{1} << CHOICE_NODE_BITS) - 1;
// What one recorded error of the memo costs, about: key, value, node, bucket.
constexpr std::size_t ERROR_ENTRY_BYTES = 48;

bool regissimpleitem(const unsigned char* pNode) {
  switch (pNode[0]) {
    case OP_ANYCHAR:
    case OP_INSET:
    case OP_NOTINSET:
    case OP_LITERAL:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool regbacktrack(const char* pszSubject, CRegProgram& program, const std::size_t* pMemoThreshold,
                  bool& bOverBudget) {
  bOverBudget = false;
  if (pszSubject == nullptr) {
    program.regerrmessage(REG_ERR_NULL_SUBJECT);
    return false;
  }
  if (!program.m_pProgram || program.m_pProgram[0] != REG_MAGIC) {
    program.regerrmessage(REG_ERR_DAMAGED_PROGRAM);
    return false;
  }
  // Every match contains the required literal: without it, no attempt.
  if (program.m_pRequiredLiteral != nullptr && std::strstr(pszSubject, program.m_pRequiredLiteral) == nullptr) {
    return false;
  }
  CRegMatcher matcher(pszSubject, program);
  if (pMemoThreshold != nullptr) matcher.m_nMemoThreshold = *pMemoThreshold;
  const bool bMatched = matcher.regsearch();
  bOverBudget = matcher.m_bOverBudget;
  return bMatched;
}

CRegMatcher::CRegMatcher(const char* pszSubject, CRegProgram& program)
    : m_pSubjectStart(pszSubject),
      m_pCaptureStart(program.m_pCaptureStart),
      m_pCaptureEnd(program.m_pCaptureEnd),
      m_pRegProgram(&program),
      m_nLength(std::strlen(pszSubject)),
      m_pProgram(program.m_pProgram.get()) {
  m_nMemoThreshold = REG_MEMO_WORK_FACTOR * (m_nLength + 1) + REG_MEMO_WORK_SLACK;
}

CRegMatcher::~CRegMatcher() = default;

bool CRegMatcher::regsearch() {
  bool bMatched = false;
  const char* p = m_pSubjectStart;
  const char* pEnd = m_pSubjectStart + m_nLength;
  // Attempts are counted here, once per search, not in regattempt.
  std::size_t nAttempts = 1;
  if (m_pRegProgram->m_bAnchored) {
    bMatched = regattempt(p);
  } else if (m_pRegProgram->m_chFirstByte != 0) {
    // The start whatever it holds, then only the positions of the hint byte.
    const unsigned char chHint = static_cast<unsigned char>(m_pRegProgram->m_chFirstByte);
    for (;; ++nAttempts) {
      if (regattempt(p)) {
        bMatched = true;
        break;
      }
      if (p == pEnd || m_bOverBudget) break;
      p = static_cast<const char*>(std::memchr(p + 1, chHint, static_cast<std::size_t>(pEnd - (p + 1))));
      if (p == nullptr) break;
    }
  } else {
    for (;; ++nAttempts) {
      if (regattempt(p)) {
        bMatched = true;
        break;
      }
      if (p == pEnd || m_bOverBudget) break;
      ++p;
    }
  }
  m_nAttempts += nAttempts;
  // The last error raised stands, even when a later start position matched.
  if (!m_strErrorText.empty()) reghandon(*m_pRegProgram);
  return bMatched;
}

bool CRegMatcher::regattempt(const char* p) {
  m_pInput = p;
  // Every attempt starts with all 60 slots none. A failing walk writes none
  // of them, so after the first clearing they stay none until one succeeds.
  if (!m_bSlotsClear) {
    for (int i = 0; i < REG_NSLOTS; ++i) {
      m_pCaptureStart[i] = nullptr;
      m_pCaptureEnd[i] = nullptr;
    }
    m_bSlotsClear = true;
  }
  if (!regwalk(m_pProgram + 1)) return false;
  m_bSlotsClear = false;
  m_pCaptureStart[0] = p;
  m_pCaptureEnd[0] = m_pInput;
  return true;
}

void CRegMatcher::regraise(int nCode) {
  regerrmessage(nCode);
  ++m_nErrors;
  m_nLastError = nCode;
}

std::size_t CRegMatcher::regrepeat(const unsigned char* pNode) {
  const char* pOperand = reinterpret_cast<const char*>(regoperand(pNode));
  switch (regopcode(pNode)) {
    case OP_ANYCHAR:
      return m_nLength - static_cast<std::size_t>(m_pInput - m_pSubjectStart);
    case OP_INSET:
      return std::strspn(m_pInput, pOperand);
    case OP_NOTINSET:
      return std::strcspn(m_pInput, pOperand);
    case OP_LITERAL: {
      // Never counts the terminating NUL, even for a damaged empty operand.
      const char ch = pOperand[0];
      std::size_t n = 0;
      if (ch == '\0') return 0;
      while (m_pInput[n] == ch) ++n;
      return n;
    }
    default:
      regraise(REG_ERR_BAD_REPEAT_CALL);
      return 0;
  }
}

std::size_t CRegMatcher::regpackchoice(const unsigned char* pNode) const {
  const std::size_t nOffset = static_cast<std::size_t>(pNode - m_pProgram);
  return (m_nErrors << CHOICE_NODE_BITS) | (nOffset < CHOICE_NODE_MASK ? nOffset : CHOICE_NODE_MASK);
}

void CRegMatcher::regpush(const SFrame& frame) {
  if (m_nFrames == m_nFrameCapacity) {
    const std::size_t nCapacity = m_nFrameCapacity * 2;
    if (nCapacity * sizeof(SFrame) > REG_FRAME_MAX_BYTES) {
      // The walk stops at its next step (see m_bOverBudget).
      m_bOverBudget = true;
      return;
    }
    std::unique_ptr<SFrame[]> frames(new SFrame[nCapacity]);
    std::memcpy(frames.get(), m_pFrames, m_nFrames * sizeof(SFrame));
    m_heapFrames = std::move(frames);
    m_pFrames = m_heapFrames.get();
    m_nFrameCapacity = nCapacity;
  }
  m_pFrames[m_nFrames++] = frame;
}

// ---- Memo ------------------------------------------------------------------

void CRegMatcher::regbuildmemo() {
  m_bMemoBuilt = true;
  const int nSize = m_pRegProgram->m_nProgramSize;
  // A record without a size (only hand-built ones) gets no memo rows.
  if (nSize <= 0) return;
  m_nMemoWords = (m_nLength + 1 + 63) / 64;
  m_rowOfOffset.assign(static_cast<std::size_t>(nSize), -1);
}

int CRegMatcher::regmemorow(const unsigned char* pNode) {
  if (m_rowOfOffset.empty() || pNode < m_pProgram) return -1;
  const std::size_t nOffset = static_cast<std::size_t>(pNode - m_pProgram);
  if (nOffset >= m_rowOfOffset.size()) return -1;
  int& nRow = m_rowOfOffset[nOffset];
  if (nRow == -1 && (m_rows.size() + 1) * 2 * m_nMemoWords * sizeof(std::uint64_t) > REG_MEMO_MAX_BYTES) {
    // Walking this node without a row could take exponential time: the walk
    // stops at its next step instead (see m_bOverBudget).
    m_bOverBudget = true;
    return -1;
  }
  if (nRow == -1) {
    // Owned before the vectors grow, so that a failed growth leaks nothing.
    std::unique_ptr<std::uint64_t[]> row(new std::uint64_t[2 * m_nMemoWords]());
    regreserveonemore(m_records);
    m_rows.push_back(std::move(row));
    m_records.emplace_back();
    nRow = static_cast<int>(m_rows.size()) - 1;
  }
  return nRow;
}

bool CRegMatcher::regmemoenter(const unsigned char* pNode, std::size_t nOffset, bool bGroup) {
  if (!m_bMemoBuilt && m_nWork >= m_nMemoThreshold) regbuildmemo();
  if (!m_bMemoBuilt) return false;
  const int nRow = regmemorow(pNode);
  if (nRow < 0) return false;
  std::uint64_t* pBits = m_rows[static_cast<std::size_t>(nRow)].get();
  std::uint64_t& nEntered = pBits[nOffset / 64];
  std::uint64_t& nFinished = pBits[m_nMemoWords + nOffset / 64];
  const std::uint64_t nBit = std::uint64_t{1} << (nOffset % 64);
  if ((nEntered & nBit) != 0) {
    // The first entry failed, or it is still on the path (a loop that came
    // back without moving, which cannot match): either way this one fails.
    // While no error has been raised the first entry raised none either.
    if (m_nErrors == 0) return true;
    if ((nFinished & nBit) != 0) {
      const auto it = m_errorOfEntry.find(static_cast<std::uint64_t>(nRow) * (m_nLength + 1) + nOffset);
      if (it != m_errorOfEntry.end()) regraise(it->second);
      return true;
    }
    // A group boundary is never marked finished: walk it again.
    if (!bGroup) return true;
  }
  nEntered |= nBit;
  nFinished &= ~nBit;
  return false;
}

void CRegMatcher::regmemoleave(const unsigned char* pNode, std::size_t nOffset, std::size_t nErrorsAtEntry) {
  if (!m_bMemoBuilt) return;
  const int nRow = regmemorow(pNode);
  if (nRow < 0) return;
  std::uint64_t* pBits = m_rows[static_cast<std::size_t>(nRow)].get();
  const std::uint64_t nBit = std::uint64_t{1} << (nOffset % 64);
  if ((pBits[nOffset / 64] & nBit) == 0) return;  // entered before the memo existed
  pBits[m_nMemoWords + nOffset / 64] |= nBit;
  if (m_nErrors != nErrorsAtEntry) {
    // Errors arise only in damaged programs; their record counts in the
    // memo's budget.
    if ((m_errorOfEntry.size() + 1) * ERROR_ENTRY_BYTES > REG_MEMO_MAX_BYTES) {
      m_bOverBudget = true;
      return;
    }
    m_errorOfEntry[static_cast<std::uint64_t>(nRow) * (m_nLength + 1) + nOffset] = m_nLastError;
  }
}

CRegMatcher::SRepeatRecord* CRegMatcher::regrecord(const unsigned char* pNode) {
  if (!m_bMemoBuilt) return nullptr;
  const int nRow = regmemorow(pNode);
  if (nRow < 0) return nullptr;
  std::unique_ptr<SRepeatRecord>& record = m_records[static_cast<std::size_t>(nRow)];
  if (!record) {
    const unsigned char* pItem = regoperand(pNode);
    if (!regissimpleitem(pItem)) return nullptr;
    record = std::make_unique<SRepeatRecord>();
    const unsigned char* pOperand = regoperand(pItem);
    auto set = [&](unsigned ch) { record->itemBits[ch / 64] |= std::uint64_t{1} << (ch % 64); };
    switch (regopcode(pItem)) {
      case OP_ANYCHAR:
        for (unsigned ch = 1; ch < 256; ++ch) set(ch);
        break;
      case OP_INSET:
        for (const unsigned char* q = pOperand; *q != 0; ++q) set(*q);
        break;
      case OP_NOTINSET:
        for (unsigned ch = 1; ch < 256; ++ch) set(ch);
        for (const unsigned char* q = pOperand; *q != 0; ++q) {
          record->itemBits[*q / 64] &= ~(std::uint64_t{1} << (*q % 64));
        }
        break;
      default:  // OP_LITERAL
        if (pOperand[0] != 0) set(pOperand[0]);
        break;
    }
  }
  return record.get();
}

// The walk from the node after the repetition failed at every continuation
// offset from nFailedFrom up to nRunEnd.
void CRegMatcher::regnotefailed(const unsigned char* pNode, std::size_t nSave, std::size_t nRunEnd,
                                std::size_t nFailedFrom) {
  SRepeatRecord* pRecord = regrecord(pNode);
  if (pRecord == nullptr) return;
  if (pRecord->bValid && pRecord->nRunEnd == nRunEnd) {
    // Same run end means the same run of the item.
    if (nSave < pRecord->nLow) pRecord->nLow = nSave;
    if (nFailedFrom < pRecord->nFailedFrom) pRecord->nFailedFrom = nFailedFrom;
  } else {
    pRecord->bValid = true;
    pRecord->nLow = nSave;
    pRecord->nRunEnd = nRunEnd;
    pRecord->nFailedFrom = nFailedFrom;
  }
}

std::size_t CRegMatcher::regnextcontinuation(std::size_t nTop, std::size_t nLowest, int nLookAhead) {
  if (nTop == NO_OFFSET || nTop < nLowest) return NO_OFFSET;
  if (nLookAhead < 0) return nTop;
  const unsigned char* pSubject = reinterpret_cast<const unsigned char*>(m_pSubjectStart);
  for (std::size_t k = nTop + 1; k-- > nLowest;) {
    if (pSubject[k] == static_cast<unsigned char>(nLookAhead)) {
      m_nWork += nTop - k;
      return k;
    }
  }
  m_nWork += nTop - nLowest;
  return NO_OFFSET;
}

// ---- The walk --------------------------------------------------------------

bool CRegMatcher::regwalk(const unsigned char* pNode) {
  const std::size_t nBase = m_nFrames;
  const char* const pWalkStart = m_pInput;
  const unsigned char* const pSubject = reinterpret_cast<const unsigned char*>(m_pSubjectStart);
  const unsigned char* node = pNode;
  const char* pIn = m_pInput;
  if (nBase == 0) m_nGroupsSeen = 0;
  // The step counter is kept in a local (a register) and added to m_nSteps
  // when the walk ends, however it ends: the loops below store no counter.
  struct SStepCount {
    std::size_t& nTotal;
    std::size_t n;
    ~SStepCount() { nTotal += n; }
  } steps{m_nSteps, 0};

  for (;;) {
    // Forward: follow the chain until OP_END (match) or a failure.
    for (;;) {
      if (m_bOverBudget) {
        m_nFrames = nBase;
        return false;
      }
      ++steps.n;
      if (m_bBacktracked) ++m_nWork;
      if (node == nullptr) {
        regraise(REG_ERR_BAD_POINTER);
        break;
      }
      const unsigned char* next = regfollow(node);
      const unsigned char chOp = regopcode(node);
      const unsigned char chIn = static_cast<unsigned char>(*pIn);
      bool bGoOn = true;
      switch (chOp) {
        case OP_END:
          m_pInput = pIn;
          if (m_nGroupsSeen != 0) regreplay(pNode, pWalkStart, nBase);
          m_nFrames = nBase;
          return true;
        case OP_LINESTART:
          bGoOn = pIn == m_pSubjectStart;
          break;
        case OP_LINEEND:
          bGoOn = chIn == 0;
          break;
        case OP_ANYCHAR:
          bGoOn = chIn != 0;
          ++pIn;
          break;
        case OP_INSET:
          bGoOn = chIn != 0 && std::strchr(reinterpret_cast<const char*>(regoperand(node)), chIn) != nullptr;
          ++pIn;
          break;
        case OP_NOTINSET:
          bGoOn = chIn != 0 && std::strchr(reinterpret_cast<const char*>(regoperand(node)), chIn) == nullptr;
          ++pIn;
          break;
        case OP_LITERAL: {
          const char* pOperand = reinterpret_cast<const char*>(regoperand(node));
          if (static_cast<unsigned char>(pOperand[0]) != chIn) {
            bGoOn = false;
            break;
          }
          const std::size_t nLen = std::strlen(pOperand);
          // strncmp stops at the subject's NUL: a shorter rest differs there.
          if (nLen > 1 && std::strncmp(pIn, pOperand, nLen) != 0) {
            bGoOn = false;
            break;
          }
          pIn += nLen;
          break;
        }
        case OP_LOOPBACK:
        case OP_EMPTY:
          break;
        case OP_WORDSTART:
          bGoOn = regisword(chIn) && (pIn == m_pSubjectStart || !regisword(static_cast<unsigned char>(pIn[-1])));
          break;
        case OP_WORDEND:
          bGoOn = !regisword(chIn);
          break;
        case OP_ALT: {
          if (next == nullptr || regopcode(next) != OP_ALT) {
            // The only alternative: no choice, no frame.
            node = regoperand(node);
            continue;
          }
          const std::size_t nOffset = static_cast<std::size_t>(pIn - m_pSubjectStart);
          if (regmemoenter(node, nOffset, false)) {
            bGoOn = false;
            break;
          }
          regpush(SFrame{node, nOffset, regpackchoice(node)});
          node = regoperand(node);
          continue;
        }
        case OP_REPEAT0:
        case OP_REPEAT1: {
          const std::size_t nSave = static_cast<std::size_t>(pIn - m_pSubjectStart);
          if (regmemoenter(node, nSave, false)) {
            bGoOn = false;
            break;
          }
          const std::size_t nErrorsAtEntry = m_nErrors;
          const int nLookAhead =
              (next != nullptr && regopcode(next) == OP_LITERAL) ? static_cast<int>(regoperand(next)[0]) : -1;
          const std::size_t nLowest = nSave + (chOp == OP_REPEAT1 ? 1 : 0);
          std::size_t nRunEnd = NO_OFFSET;
          std::size_t nTop = NO_OFFSET;
          // The record is used only while no error has been raised, so that
          // every continuation it skips raised none.
          SRepeatRecord* pRecord = m_nErrors == 0 ? regrecord(node) : nullptr;
          if (pRecord != nullptr && pRecord->bValid && nSave <= pRecord->nRunEnd) {
            if (nSave >= pRecord->nLow) {
              nRunEnd = pRecord->nRunEnd;
            } else {
              // Scan up to the known part of the run: when it is reached, the
              // run is the same one and ends at the same place.
              std::size_t k = nSave;
              while (k < pRecord->nLow && ((pRecord->itemBits[pSubject[k] / 64] >> (pSubject[k] % 64)) & 1) != 0) ++k;
              m_nWork += k - nSave;
              if (k == pRecord->nLow) {
                nRunEnd = pRecord->nRunEnd;
                pRecord->nLow = nSave;
              } else {
                nRunEnd = k;
              }
            }
            nTop = nRunEnd;
            if (nRunEnd == pRecord->nRunEnd && pRecord->nFailedFrom <= nTop) {
              // Continuations from nFailedFrom up are known to fail.
              nTop = pRecord->nFailedFrom == 0 ? NO_OFFSET : pRecord->nFailedFrom - 1;
            }
          } else {
            m_pInput = pIn;
            nRunEnd = nSave + regrepeat(regoperand(node));
            nTop = nRunEnd;
            m_nWork += nRunEnd - nSave;  // the run was scanned
          }
          if (nRunEnd < nLowest) {
            regmemoleave(node, nSave, nErrorsAtEntry);
            bGoOn = false;
            break;
          }
          const std::size_t nFirst = regnextcontinuation(nTop, nLowest, nLookAhead);
          if (nFirst == NO_OFFSET) {
            regnotefailed(node, nSave, nRunEnd, nLowest);
            regmemoleave(node, nSave, nErrorsAtEntry);
            bGoOn = false;
            break;
          }
          regpush(SFrame{node, nSave, nFirst});
          regpush(SFrame{nullptr, nRunEnd, nErrorsAtEntry});
          pIn = m_pSubjectStart + nFirst;
          break;  // go on with next at the chosen count
        }
        default:
          if (regisgroupopen(chOp)) {
            m_nGroupsSeen |= std::uint32_t{1} << (chOp - OP_GROUPOPEN);
            break;
          }
          if (regisgroupclose(chOp)) {
            // The alternatives of a group meet here: a join point, memoized.
            m_nGroupsSeen |= std::uint32_t{1} << (chOp - OP_GROUPCLOSE);
            if (regmemoenter(node, static_cast<std::size_t>(pIn - m_pSubjectStart), true)) bGoOn = false;
            break;
          }
          regraise(REG_ERR_CORRUPTION);
          bGoOn = false;
          break;
      }
      if (!bGoOn) break;
      if (next == nullptr) {
        regraise(REG_ERR_BAD_POINTER);
        break;
      }
      node = next;
    }

    // Backtrack: resume the newest choice point that has an option left.
    for (;;) {
      if (m_nFrames == nBase || m_bOverBudget) {
        m_nFrames = nBase;
        m_pInput = pIn;
        return false;
      }
      ++steps.n;
      ++m_nWork;
      if (!m_bBacktracked) {
        // Steps from here on count as work (see regscanned).
        m_bBacktracked = true;
        m_nPlainSteps = m_nSteps + steps.n - 1;
      }
      SFrame& top = m_pFrames[m_nFrames - 1];
      if (top.pNode != nullptr) {
        // A choice between alternatives.
        const unsigned char* pAlt = regfollow(top.pNode);
        if (pAlt == nullptr || regopcode(pAlt) != OP_ALT) {
          const std::size_t nChoice = top.nB & CHOICE_NODE_MASK;
          if (nChoice != CHOICE_NODE_MASK) regmemoleave(m_pProgram + nChoice, top.nA, top.nB >> CHOICE_NODE_BITS);
          --m_nFrames;
          continue;
        }
        top.pNode = pAlt;
        pIn = m_pSubjectStart + top.nA;
        node = regoperand(pAlt);
        break;
      }
      // A repetition: the continuation at frame.nB failed, and so had every
      // one above it up to the run end.
      SFrame& frame = m_pFrames[m_nFrames - 2];
      const std::size_t nRunEnd = top.nA;
      const std::size_t nErrorsAtEntry = top.nB;
      const unsigned char* pRepeat = frame.pNode;
      const unsigned char* next = regfollow(pRepeat);
      const std::size_t nLowest = frame.nA + (regopcode(pRepeat) == OP_REPEAT1 ? 1 : 0);
      // (Entries of the same repetition made meanwhile lie deeper on the path,
      // at higher offsets, so the record knows nothing below frame.nB.)
      regnotefailed(pRepeat, frame.nA, nRunEnd, frame.nB);
      const std::size_t nTop = frame.nB == 0 ? NO_OFFSET : frame.nB - 1;
      const int nLookAhead =
          (next != nullptr && regopcode(next) == OP_LITERAL) ? static_cast<int>(regoperand(next)[0]) : -1;
      const std::size_t nNext = regnextcontinuation(nTop, nLowest, nLookAhead);
      if (nNext == NO_OFFSET) {
        regnotefailed(pRepeat, frame.nA, nRunEnd, nLowest);
        regmemoleave(pRepeat, frame.nA, nErrorsAtEntry);
        m_nFrames -= 2;
        continue;
      }
      frame.nB = nNext;
      pIn = m_pSubjectStart + nNext;
      node = next;  // none: going on raises error 4 at the top of the walk
      break;
    }
  }
}

// Writes the group slots for the successful path. Recording them while a
// recursive walk unwinds (deepest first, only into empty slots) gives every
// group its last open and its last close on the path. The walk is
// deterministic between choice points, and the frames from nBase on hold, in
// path order, the alternative or count taken at each; so the path is made of
// segments, each starting at a frame's continuation (the first at pNode) and
// ending at the next choice point. The segments are visited newest first,
// each forward, and a slot takes the segment's last event for it only while
// it is still none. The visit stops as soon as every group seen in this
// attempt has both slots: no older event could change them.
void CRegMatcher::regreplay(const unsigned char* pNode, const char* pStart, std::size_t nBase) {
  int nNeeded = 2 * std::popcount(m_nGroupsSeen);
  std::size_t nFrame = m_nFrames;
  for (;;) {
    const unsigned char* node;
    const char* pIn;
    const bool bFirst = nFrame == nBase;
    if (bFirst) {
      node = pNode;
      pIn = pStart;
    } else if (m_pFrames[nFrame - 1].pNode == nullptr) {
      const SFrame& repeat = m_pFrames[nFrame - 2];
      node = regfollow(repeat.pNode);
      pIn = m_pSubjectStart + repeat.nB;
      nFrame -= 2;
    } else {
      const SFrame& choice = m_pFrames[nFrame - 1];
      node = regoperand(choice.pNode);
      pIn = m_pSubjectStart + choice.nA;
      nFrame -= 1;
    }
    // This segment's last event per slot.
    const char* segmentStart[REG_NSLOTS];
    const char* segmentEnd[REG_NSLOTS];
    std::uint64_t nTouched = 0;  // bit n: start n, bit 32 + n: end n
    for (bool bEnd = false; !bEnd && node != nullptr;) {
      const unsigned char chOp = regopcode(node);
      const unsigned char* next = regfollow(node);
      switch (chOp) {
        case OP_END:
        case OP_REPEAT0:
        case OP_REPEAT1:
          bEnd = true;
          break;
        case OP_ANYCHAR:
        case OP_INSET:
        case OP_NOTINSET:
          ++pIn;
          break;
        case OP_LITERAL:
          pIn += std::strlen(reinterpret_cast<const char*>(regoperand(node)));
          break;
        case OP_ALT:
          if (next != nullptr && regopcode(next) == OP_ALT) {
            bEnd = true;  // a choice: the next frame's
          } else {
            next = regoperand(node);
          }
          break;
        default:
          if (regisgroupopen(chOp)) {
            segmentStart[chOp - OP_GROUPOPEN] = pIn;
            nTouched |= std::uint64_t{1} << (chOp - OP_GROUPOPEN);
          } else if (regisgroupclose(chOp)) {
            segmentEnd[chOp - OP_GROUPCLOSE] = pIn;
            nTouched |= std::uint64_t{1} << (32 + chOp - OP_GROUPCLOSE);
          }
          break;
      }
      node = next;
    }
    for (; nTouched != 0; nTouched &= nTouched - 1) {
      const int nBit = std::countr_zero(nTouched);
      const char** pSlot = nBit < 32 ? &m_pCaptureStart[nBit] : &m_pCaptureEnd[nBit - 32];
      if (*pSlot == nullptr) {
        *pSlot = nBit < 32 ? segmentStart[nBit] : segmentEnd[nBit - 32];
        --nNeeded;
      }
    }
    if (bFirst || nNeeded <= 0) return;
  }
}
