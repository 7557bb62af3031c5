// CRegSetMatcher: lazily built DFAs (CRegDfa, one per shard) over the union
// of a list of compiled expressions, answering "does any of them match this
// subject".
//
// Entry point: CRegSetMatcher::regsetmatch(subject, length), or
// regsetmatchbatch for several subjects at once. Cost per subject: per
// shard, one table look-up per byte once the states it passes are cached;
// each state or transition not yet cached costs one epsilon closure, linear
// in the shard's NFA. A list gets several shards only when its NFA passes
// the bounds of RegBudgets.h; each shard is one pass. A batch walks up to
// REG_SET_LANES subjects in lock step, so that their look-ups overlap. When
// a subject's walk empties the cache (at most REG_SET_MAX_CLEARS_PER_LINE + 1
// times per subject), the other lanes walk again what they had walked: still
// linear in the batch.
//
// Invariants relied on below:
// - A set matches exactly when one of its shards does; which shard holds an
//   expression changes no answer.
// - Expressions that begin alike share their first NFA states
//   (regmergeprefixes); the merged NFA accepts the same paths.
// - The NFA is read straight from the node programs: a node offset is a state
//   (a literal of n bytes is n states), OP_ALT chains are choices, the repeats
//   loop over their item, OP_LOOPBACK, OP_EMPTY and the group nodes are
//   epsilon moves, OP_END is acceptance. A program written by regcomp has no
//   epsilon cycle (every loop body consumes a byte), but the closure keeps a
//   visited mark anyway, so a damaged program cannot hang it.
// - A DFA state is (flags, sorted set of NFA states reached by the last byte).
//   The program start states are added to every closure: the search is
//   unanchored, a match may begin at every position. What they contribute
//   depends only on the flags and the next byte's class, so it is worked out
//   once per pair. When every start needs ^ and no other NFA state is live,
//   no match can follow: the subject is decided false at once.
// - Assertions are resolved during the closure, when the next byte (or the end
//   of the subject) is known: ^ needs FLAG_AT_START, $ the end, \< a word byte
//   next and no word byte before, \> no word byte next (the end counts as a
//   non-word byte). The byte before is kept in FLAG_PREV_WORD.
// - The NUL byte is a class of its own and stands for the end of the subject,
//   as it does for regexec; so a subject ends at its first NUL.
// - Reaching OP_END in any closure means some start position and some path
//   reach OP_END: the answer is true at once.
// - The cache's contents stay under m_nCacheLimit bytes (vector growth may
//   hold up to twice that). When a new state does not fit, the cache is
//   emptied and the search goes on from the same NFA set; a subject that
//   empties it more than REG_SET_MAX_CLEARS_PER_LINE times, or that meets a
//   new state on most of its bytes (over REG_SET_THRASH_STATES of them), is
//   finished by a plain NFA simulation that caches nothing (still linear in
//   the subject).
// - A batch answers as the one-subject walk on each subject: the lock-step
//   walk passes cached transitions only, exactly as the one-subject hot loop
//   would, and everything else (a decision, a new state, the end) is left
//   to that walk from where the lane stands. A state offset names a state
//   only until the cache is emptied (m_nCacheEpoch counts the times); a lane
//   whose offset is older begins its subject again.
#include "RegSet.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "RegProgram.h"

namespace {

constexpr std::uint8_t FLAG_AT_START = 1;   // the position is the subject start
constexpr std::uint8_t FLAG_PREV_WORD = 2;  // the byte before is a word byte

constexpr std::int32_t TRANS_UNKNOWN = -1;  // not computed yet
constexpr std::int32_t TRANS_MATCH = -2;    // some program reaches OP_END
constexpr std::int32_t TRANS_NOMATCH = -3;  // the subject ends (or can no longer match)

enum { STEP_MATCH, STEP_NOMATCH, STEP_STATE };

void SetBit(std::uint64_t* pBits, unsigned n) { pBits[n >> 6] |= std::uint64_t{1} << (n & 63); }
bool TestBit(const std::uint64_t* pBits, unsigned n) { return (pBits[n >> 6] >> (n & 63)) & 1; }

}  // namespace

CRegDfa::CRegDfa(const std::vector<const unsigned char*>& programBytes, const std::vector<int>& programSizes,
                 std::size_t nCacheLimit, SRegDfaScratch* pScratch)
    : m_nCacheLimit(nCacheLimit),
      m_pOwnScratch(pScratch == nullptr ? std::make_unique<SRegDfaScratch>() : nullptr),
      m_scratch(pScratch == nullptr ? *m_pOwnScratch : *pScratch) {
  regbuild(programBytes, programSizes);
}

void CRegDfa::regbuild(const std::vector<const unsigned char*>& programBytes,
                              const std::vector<int>& programSizes) {
  // State 0 is the one dead state: every missing node leads there.
  regnewstate(NFA_DEAD);
  std::fill(std::begin(m_singleByteSet), std::end(m_singleByteSet), -1);
  // A program has at most one state per byte: room for all at once, so that
  // the vectors are not copied as they grow.
  std::size_t nBytes = 1;
  for (const int nSize : programSizes) nBytes += static_cast<std::size_t>(nSize);
  m_nfa.reserve(nBytes);
  m_splitTargets.reserve(nBytes / 2);
  for (std::size_t i = 0; i < programBytes.size(); ++i) regaddprogram(programBytes[i], programSizes[i]);
  std::vector<std::int32_t>().swap(m_nodeState);
  std::vector<int>().swap(m_nodeWork);
  if (m_startStates.size() > 1) regmergeprefixes();
  regbuildclasses();
  // The byte sets are needed again only as class sets.
  std::vector<std::int32_t>().swap(m_byteSetSlots);
  std::vector<std::uint64_t>().swap(m_byteSetBits);
  // Most programs take far fewer states than bytes: the room reserved above
  // is given back, for the next shard to build in.
  m_nfa.shrink_to_fit();
  m_splitTargets.shrink_to_fit();

  // Do the start states die once the position is past the start? Only when
  // every path from them passes a ^ before anything else.
  // The marks only grow: marks left by another DFA are never equal to a
  // generation still to come, and a fresh array starts its generation anew.
  if (m_visited.size() < m_nfa.size()) {
    m_visited.assign(m_nfa.size(), 0);
    m_nGeneration = 1;
  }
  m_nTargetWords = (m_nfa.size() + 63) / 64;
  if (m_targetBits.size() < m_nTargetWords) m_targetBits.assign(m_nTargetWords, 0);
  if (m_targetMark.size() < m_nfa.size()) m_targetMark.assign(m_nfa.size(), 0);
  // (Every assertion but ^ is taken as passable: a safe over-estimate.)
  bool bConsumes = false;
  const bool bMatches = regepsilonwalk(
      m_startStates.data(), m_startStates.size(), [](std::uint8_t nAssert) { return nAssert != OP_LINESTART; },
      [&](const SNfaState&) { bConsumes = true; });
  m_bStartsNeedLineStart = !bConsumes && !bMatches;
  m_startKnown.assign(4 * static_cast<std::size_t>(m_nClasses), 0);
  m_startTargets.assign(4 * static_cast<std::size_t>(m_nClasses), {});
}

int CRegDfa::regnewstate(std::uint8_t nKind) {
  SNfaState st;
  st.nKind = nKind;
  m_nfa.push_back(st);
  return static_cast<int>(m_nfa.size()) - 1;
}

namespace {

std::uint64_t HashByteSet(const std::uint64_t* pBits) {
  std::uint64_t h = (pBits[0] * 0x9E3779B97F4A7C15ull) ^ (pBits[1] * 0xC2B2AE3D27D4EB4Full) ^
                    (pBits[2] * 0x165667B19E3779F9ull) ^ (pBits[3] * 0x27D4EB2F165667C5ull);
  return h ^ (h >> 31);
}

}  // namespace

int CRegDfa::regbyteset(const std::uint64_t* pBits) {
  // A set of one byte (a literal byte) is looked up by its byte, any other
  // by its bits: a list of thousands of patterns has few distinct sets.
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
  if (bSingle && m_singleByteSet[nByte] >= 0) return m_singleByteSet[nByte];
  std::size_t nMask = m_byteSetSlots.size() - 1;
  std::size_t i = HashByteSet(pBits) & nMask;
  if (!m_byteSetSlots.empty()) {
    for (;; i = (i + 1) & nMask) {
      const std::int32_t nSlot = m_byteSetSlots[i];
      if (nSlot == 0) break;
      if (std::memcmp(&m_byteSetBits[static_cast<std::size_t>(nSlot - 1) * 4], pBits, 4 * sizeof(std::uint64_t)) == 0) {
        return nSlot - 1;
      }
    }
  }
  const int nSet = static_cast<int>(m_byteSetBits.size() / 4);
  if (2 * (static_cast<std::size_t>(nSet) + 1) > m_byteSetSlots.size()) {
    // Grown aside, then swapped in: a failed allocation leaves the index whole.
    std::vector<std::int32_t> slots(m_byteSetSlots.empty() ? 64 : 2 * m_byteSetSlots.size(), 0);
    nMask = slots.size() - 1;
    for (int k = 0; k < nSet; ++k) {
      std::size_t j = HashByteSet(&m_byteSetBits[static_cast<std::size_t>(k) * 4]) & nMask;
      while (slots[j] != 0) j = (j + 1) & nMask;
      slots[j] = k + 1;
    }
    m_byteSetBits.reserve(m_byteSetBits.size() + 4);
    m_byteSetSlots.swap(slots);
    i = HashByteSet(pBits) & nMask;
    while (m_byteSetSlots[i] != 0) i = (i + 1) & nMask;
  }
  m_byteSetBits.insert(m_byteSetBits.end(), pBits, pBits + 4);
  m_byteSetSlots[i] = nSet + 1;
  if (bSingle) m_singleByteSet[nByte] = nSet;
  return nSet;
}

// Translates one node program into NFA states. Every node is visited once
// (a work list, no recursion, so long programs need no deep stack); a link
// that leaves the program, or a node that the matcher would reject, leads to
// the dead state.
void CRegDfa::regaddprogram(const unsigned char* pProgram, int nSize) {
  if (nSize < 1 + REG_NODE_HEADER || pProgram[0] != REG_MAGIC) return;
  // Scratch vectors of the matcher, reused from program to program.
  std::vector<std::int32_t>& nodeState = m_nodeState;
  nodeState.assign(static_cast<std::size_t>(nSize), -1);
  std::vector<int>& work = m_nodeWork;
  work.clear();

  auto validNode = [&](long nOffset) { return nOffset >= 1 && nOffset + REG_NODE_HEADER <= nSize; };
  // The offset of the next node, or -1.
  auto follow = [&](int nOffset) -> long {
    const int nLink = CRegProgramAccessor::reglinkvalue(pProgram + nOffset);
    if (nLink == 0) return -1;
    const long nNext = pProgram[nOffset] == OP_LOOPBACK ? long{nOffset} - nLink : long{nOffset} + nLink;
    return validNode(nNext) ? nNext : -1;
  };
  // The length of a NUL-terminated operand at nOffset + 3, or -1 if it runs
  // off the program.
  auto operandLength = [&](int nOffset) -> int {
    for (int i = nOffset + REG_NODE_HEADER; i < nSize; ++i) {
      if (pProgram[i] == 0) return i - nOffset - REG_NODE_HEADER;
    }
    return -1;
  };
  // The state that stands for "about to run the node at nOffset".
  auto stateOf = [&](long nOffset) -> std::int32_t {
    if (nOffset < 0 || !validNode(nOffset)) return 0;
    std::int32_t& nState = nodeState[static_cast<std::size_t>(nOffset)];
    if (nState < 0) {
      nState = regnewstate(NFA_DEAD);
      work.push_back(static_cast<int>(nOffset));
    }
    return nState;
  };
  // The byte set that an item node matches, as a mask; false when the node
  // is no item of a repeat.
  auto itemSet = [&](int nOffset, std::uint64_t* pBits) -> bool {
    std::memset(pBits, 0, 4 * sizeof(std::uint64_t));
    const unsigned char op = pProgram[nOffset];
    if (op == OP_ANYCHAR) {
      for (unsigned b = 1; b < 256; ++b) SetBit(pBits, b);
      return true;
    }
    if (op != OP_INSET && op != OP_NOTINSET && op != OP_LITERAL) return false;
    const int nLength = operandLength(nOffset);
    if (nLength < 1) return false;
    const unsigned char* pOperand = pProgram + nOffset + REG_NODE_HEADER;
    if (op == OP_LITERAL) {
      SetBit(pBits, pOperand[0]);
      return true;
    }
    for (int i = 0; i < nLength; ++i) SetBit(pBits, pOperand[i]);
    if (op == OP_NOTINSET) {
      for (int w = 0; w < 4; ++w) pBits[w] = ~pBits[w];
      pBits[0] &= ~std::uint64_t{1};  // NUL is the end, never a byte to match
    }
    return true;
  };
  auto setSplit = [&](std::int32_t nState, std::initializer_list<std::int32_t> targets) {
    SNfaState& st = m_nfa[static_cast<std::size_t>(nState)];
    st.nKind = NFA_SPLIT;
    st.nA = static_cast<std::int32_t>(m_splitTargets.size());
    m_splitTargets.insert(m_splitTargets.end(), targets);
    st.nB = static_cast<std::int32_t>(m_splitTargets.size());
  };

  m_startStates.push_back(stateOf(1));
  std::uint64_t bits[4];
  while (!work.empty()) {
    const int nOffset = work.back();
    work.pop_back();
    const std::int32_t nState = nodeState[static_cast<std::size_t>(nOffset)];
    const unsigned char op = pProgram[nOffset];
    const long nNext = follow(nOffset);
    // m_nfa may grow while this node is handled: index it afresh each time.
    switch (op) {
      case OP_END:
        m_nfa[nState].nKind = NFA_MATCH;
        break;
      case OP_LINESTART:
      case OP_LINEEND:
      case OP_WORDSTART:
      case OP_WORDEND: {
        const std::int32_t nTarget = stateOf(nNext);
        m_nfa[nState].nKind = NFA_ASSERT;
        m_nfa[nState].nAssert = op;
        m_nfa[nState].nA = nTarget;
        break;
      }
      case OP_ANYCHAR:
      case OP_INSET:
      case OP_NOTINSET: {
        if (!itemSet(nOffset, bits)) break;  // stays dead
        const std::int32_t nTarget = stateOf(nNext);
        m_nfa[nState].nKind = NFA_CONSUME;
        m_nfa[nState].nA = nTarget;
        m_nfa[nState].nB = regbyteset(bits);
        break;
      }
      case OP_LITERAL: {
        const int nLength = operandLength(nOffset);
        if (nLength < 1) break;  // stays dead
        const std::int32_t nTarget = stateOf(nNext);
        // One state per byte: nState for the first, new ones for the rest,
        // each leading to the next, the last to the following node.
        std::int32_t nCurrent = nState;
        for (int i = 0; i < nLength; ++i) {
          std::memset(bits, 0, sizeof bits);
          SetBit(bits, pProgram[nOffset + REG_NODE_HEADER + i]);
          const std::int32_t nSet = regbyteset(bits);
          const std::int32_t nAfter = i + 1 < nLength ? regnewstate(NFA_DEAD) : nTarget;
          m_nfa[nCurrent].nKind = NFA_CONSUME;
          m_nfa[nCurrent].nA = nAfter;
          m_nfa[nCurrent].nB = nSet;
          nCurrent = nAfter;
        }
        break;
      }
      case OP_ALT: {
        const std::int32_t nFirst = stateOf(nOffset + REG_NODE_HEADER);
        if (nNext >= 0 && pProgram[nNext] == OP_ALT) {
          setSplit(nState, {nFirst, stateOf(nNext)});
        } else {
          setSplit(nState, {nFirst});
        }
        break;
      }
      case OP_REPEAT0:
      case OP_REPEAT1: {
        // REPEAT0 is the loop state L = choice of (item -> L) and the next
        // node; REPEAT1 is the item -> L. An item that regrepeat rejects
        // counts 0: REPEAT0 goes on at once, REPEAT1 fails.
        const std::int32_t nTarget = stateOf(nNext);
        const int nItem = nOffset + REG_NODE_HEADER;
        if (!validNode(nItem) || !itemSet(nItem, bits)) {
          if (op == OP_REPEAT0) setSplit(nState, {nTarget});
          break;
        }
        const std::int32_t nSet = regbyteset(bits);
        const std::int32_t nItemState = op == OP_REPEAT1 ? nState : regnewstate(NFA_DEAD);
        const std::int32_t nLoop = op == OP_REPEAT0 ? nState : regnewstate(NFA_DEAD);
        m_nfa[nItemState].nKind = NFA_CONSUME;
        m_nfa[nItemState].nA = nLoop;
        m_nfa[nItemState].nB = nSet;
        setSplit(nLoop, {nItemState, nTarget});
        break;
      }
      case OP_LOOPBACK:
      case OP_EMPTY:
        setSplit(nState, {stateOf(nNext)});
        break;
      default:
        if (regisgroupopen(op) || regisgroupclose(op)) {
          setSplit(nState, {stateOf(nNext)});
        }
        break;  // any other opcode: the walk fails there
    }
  }
}

// Shares the beginnings of the programs, as a trie does. A state whose one
// incoming edge leads from a group of states that are always live together
// is live exactly when that group is: such states form a group of their own.
// The start states (live at every position) are the first group. Within a
// group, consume states on the same byte set go on to the same next group,
// so they become one consume state whose target stands for the union of
// their targets; assertions of the same kind likewise become one; a split is
// replaced by its targets; any other member (a state with other incoming
// edges, a match, a dead end) is kept as it is. A group of several results
// becomes one split state. The language of every path is unchanged, and so
// is every answer; but a list of expressions that begin alike (200 variants
// of "a...........1") keeps one live state per shared prefix instead of one
// per expression, in every closure. Cost: linear in the NFA.
void CRegDfa::regmergeprefixes() {
  const std::size_t nStates = m_nfa.size();
  std::vector<std::uint32_t> incoming(nStates, 0);
  auto count = [&](std::int32_t x) {
    if (x >= 0 && static_cast<std::size_t>(x) < nStates && incoming[x] < 2) ++incoming[x];
  };
  for (std::size_t x = 0; x < nStates; ++x) {
    const SNfaState& st = m_nfa[x];
    if (st.nKind == NFA_CONSUME || st.nKind == NFA_ASSERT) count(st.nA);
    if (st.nKind == NFA_SPLIT) {
      for (std::int32_t k = st.nA; k < st.nB; ++k) count(m_splitTargets[k]);
    }
  }
  // A group to merge: its members (memberPool[nBegin, nEnd)), and where the
  // state standing for it goes (a state's nA, or, for nState -1, the one new
  // start state). The pool only grows: every state is a member of at most
  // one group, so it holds no more than the NFA's states.
  struct SGroup {
    std::size_t nBegin;
    std::size_t nEnd;
    std::int32_t nState;
  };
  std::vector<std::int32_t> memberPool;
  std::vector<SGroup> work;
  std::vector<std::int32_t> keptStarts;
  for (const std::int32_t x : m_startStates) {
    // Start states that something leads back to stay as they are.
    (incoming[x] == 0 ? memberPool : keptStarts).push_back(x);
  }
  if (memberPool.size() < 2) return;
  work.push_back({0, memberPool.size(), -1});
  std::int32_t nNewStart = -1;
  // Scratch of one group, reused from group to group: members reached only
  // from the group (their splits flattened), (state, reached only from the
  // group), (byte set, state), (opcode, state), and the states standing for
  // the group.
  std::vector<std::int32_t> kept;
  std::vector<std::pair<std::int32_t, bool>> pending;
  std::vector<std::pair<std::int32_t, std::int32_t>> consumes;
  std::vector<std::pair<std::int32_t, std::int32_t>> asserts;
  std::vector<std::int32_t> results;
  while (!work.empty()) {
    const SGroup group = work.back();
    work.pop_back();
    kept.clear();
    pending.clear();
    consumes.clear();
    asserts.clear();
    for (std::size_t k = group.nBegin; k < group.nEnd; ++k) {
      const std::int32_t x = memberPool[k];
      pending.emplace_back(x, incoming[x] == (group.nState < 0 ? 0u : 1u));
    }
    bool bMatch = false;
    while (!pending.empty()) {
      const auto [x, bOnlyFromGroup] = pending.back();
      pending.pop_back();
      const SNfaState st = m_nfa[static_cast<std::size_t>(x)];
      if (st.nKind == NFA_MATCH) {
        bMatch = true;  // one match state stands for all
      } else if (!bOnlyFromGroup || st.nKind == NFA_DEAD) {
        if (st.nKind != NFA_DEAD) kept.push_back(x);
      } else if (st.nKind == NFA_SPLIT) {
        for (std::int32_t k = st.nB; k-- > st.nA;) {
          const std::int32_t t = m_splitTargets[k];
          pending.emplace_back(t, incoming[t] == 1);
        }
      } else if (st.nKind == NFA_CONSUME) {
        consumes.emplace_back(st.nB, x);
      } else {
        asserts.emplace_back(st.nAssert, x);
      }
    }
    results.clear();
    if (bMatch) results.push_back(regnewstate(NFA_MATCH));
    results.insert(results.end(), kept.begin(), kept.end());
    // Members of one kind and byte set (or assertion) become one state whose
    // next group is their targets.
    for (auto* pList : {&consumes, &asserts}) {
      // In place (no temporary buffer): by byte set or opcode, then state.
      std::sort(pList->begin(), pList->end());
      for (std::size_t i = 0; i < pList->size();) {
        std::size_t j = i;
        while (j < pList->size() && (*pList)[j].first == (*pList)[i].first) ++j;
        if (j - i == 1) {
          results.push_back((*pList)[i].second);
        } else {
          const bool bConsume = pList == &consumes;
          const std::int32_t nMerged = regnewstate(bConsume ? NFA_CONSUME : NFA_ASSERT);
          SNfaState& merged = m_nfa[static_cast<std::size_t>(nMerged)];
          if (bConsume) {
            merged.nB = (*pList)[i].first;
          } else {
            merged.nAssert = static_cast<std::uint8_t>((*pList)[i].first);
          }
          const std::size_t nBegin = memberPool.size();
          for (std::size_t k = i; k < j; ++k) memberPool.push_back(m_nfa[static_cast<std::size_t>((*pList)[k].second)].nA);
          work.push_back({nBegin, memberPool.size(), nMerged});
          results.push_back(nMerged);
        }
        i = j;
      }
    }
    std::int32_t nResult;
    if (results.size() == 1) {
      nResult = results[0];
    } else {
      nResult = regnewstate(NFA_SPLIT);
      SNfaState& split = m_nfa[static_cast<std::size_t>(nResult)];
      split.nA = static_cast<std::int32_t>(m_splitTargets.size());
      m_splitTargets.insert(m_splitTargets.end(), results.begin(), results.end());
      m_nfa[static_cast<std::size_t>(nResult)].nB = static_cast<std::int32_t>(m_splitTargets.size());
    }
    if (group.nState < 0) {
      nNewStart = nResult;
    } else {
      m_nfa[static_cast<std::size_t>(group.nState)].nA = nResult;
    }
  }
  keptStarts.push_back(nNewStart);
  m_startStates.swap(keptStarts);
}

// Splits the 256 byte values into classes that no byte set, and not the word
// test, tells apart; NUL gets a class of its own (the end of the subject).
void CRegDfa::regbuildclasses() {
  std::uint8_t classOf[256];
  for (unsigned b = 0; b < 256; ++b) classOf[b] = b == 0 ? 0 : (regisword(static_cast<unsigned char>(b)) ? 1 : 2);
  int nClasses = 3;
  const std::size_t nSets = m_byteSetBits.size() / 4;
  for (std::size_t s = 0; s < nSets; ++s) {
    const std::uint64_t* pBits = &m_byteSetBits[s * 4];
    // New class of (old class, member or not).
    std::int16_t remap[256][2];
    for (auto& pair : remap) pair[0] = pair[1] = -1;
    int nNew = 0;
    for (unsigned b = 0; b < 256; ++b) {
      std::int16_t& nSlot = remap[classOf[b]][TestBit(pBits, b) ? 1 : 0];
      if (nSlot < 0) nSlot = static_cast<std::int16_t>(nNew++);
      classOf[b] = static_cast<std::uint8_t>(nSlot);
    }
    nClasses = nNew;
  }
  // Renumber so that a class number is small and NUL's class is known.
  std::memcpy(m_classOf, classOf, sizeof classOf);
  m_nClasses = nClasses;
  m_nEndClass = m_classOf[0];
  m_classIsWord.assign(static_cast<std::size_t>(m_nClasses), 0);
  for (unsigned b = 0; b < 256; ++b) {
    if (regisword(static_cast<unsigned char>(b))) m_classIsWord[m_classOf[b]] = 1;
  }
  m_classSetBits.assign(nSets * 4, 0);
  for (std::size_t s = 0; s < nSets; ++s) {
    for (unsigned b = 0; b < 256; ++b) {
      if (TestBit(&m_byteSetBits[s * 4], b)) SetBit(&m_classSetBits[s * 4], m_classOf[b]);
    }
  }
}

// Depth-first over the epsilon moves, with a visited mark per epsilon state
// (split, assertion). A consume state needs none: the caller's consume sees
// it as often as it is met. The states of the set, mostly consume states, are
// handled before anything is pushed.
template <typename FHolds, typename FConsume>
bool CRegDfa::regepsilonwalk(const std::int32_t* pSet, std::size_t nSet, FHolds holds, FConsume consume) {
  if (++m_nGeneration == 0) {
    std::fill(m_visited.begin(), m_visited.end(), 0);
    m_nGeneration = 1;
  }
  const SNfaState* const pNfa = m_nfa.data();
  m_stack.clear();
  for (std::size_t i = 0; i < nSet; ++i) {
    const SNfaState& st = pNfa[pSet[i]];
    if (st.nKind == NFA_CONSUME) {
      consume(st);
    } else {
      m_stack.push_back(pSet[i]);
    }
  }
  while (!m_stack.empty()) {
    const std::int32_t x = m_stack.back();
    m_stack.pop_back();
    const SNfaState& st = pNfa[x];
    if (st.nKind == NFA_CONSUME) {
      consume(st);
      continue;
    }
    if (m_visited[x] == m_nGeneration) continue;
    m_visited[x] = m_nGeneration;
    switch (st.nKind) {
      case NFA_MATCH:
        m_stack.clear();
        return true;
      case NFA_SPLIT:
        for (std::int32_t k = st.nA; k < st.nB; ++k) m_stack.push_back(m_splitTargets[k]);
        break;
      case NFA_ASSERT:
        if (holds(st.nAssert)) m_stack.push_back(st.nA);
        break;
      default:
        break;
    }
  }
  return false;
}

// Meeting a consume state twice adds its target once, by the target mark.
bool CRegDfa::regclosure(const std::int32_t* pSet, std::size_t nSet, std::uint8_t nFlags, int nClass) {
  const bool bEnd = nClass == m_nEndClass;
  const bool bNextWord = !bEnd && m_classIsWord[static_cast<std::size_t>(nClass)];
  const bool bPrevWord = (nFlags & FLAG_PREV_WORD) != 0;
  const bool bAtStart = (nFlags & FLAG_AT_START) != 0;
  const std::uint64_t* const pClassSets = m_classSetBits.data() + (static_cast<unsigned>(nClass) >> 6);
  const std::uint64_t nClassBit = std::uint64_t{1} << (static_cast<unsigned>(nClass) & 63);
  std::uint32_t* const pTargetMark = m_targetMark.data();
  const std::uint32_t nTargetGeneration = m_nTargetGeneration;
  auto holds = [&](std::uint8_t nAssert) {
    switch (nAssert) {
      case OP_LINESTART: return bAtStart;
      case OP_LINEEND: return bEnd;
      case OP_WORDSTART: return bNextWord && !bPrevWord;
      case OP_WORDEND: return !bNextWord;
      default: return false;
    }
  };
  auto consume = [&](const SNfaState& st) {
    if (!bEnd && (pClassSets[static_cast<std::size_t>(st.nB) * 4] & nClassBit) != 0 &&
        pTargetMark[st.nA] != nTargetGeneration) {
      pTargetMark[st.nA] = nTargetGeneration;
      m_scratchSet.push_back(st.nA);
    }
  };
  return regepsilonwalk(pSet, nSet, holds, consume);
}

void CRegDfa::regnexttargets() {
  m_scratchSet.clear();
  if (++m_nTargetGeneration == 0) {
    std::fill(m_targetMark.begin(), m_targetMark.end(), 0);
    m_nTargetGeneration = 1;
  }
}

CRegDfa::SStepResult CRegDfa::regstep(const std::int32_t* pSet, std::size_t nSet,
                                                    std::uint8_t nFlags, int nClass, bool bCanonical) {
  // What the start states contribute depends only on the flags and the class:
  // worked out once per pair and kept.
  const std::size_t nStartKey = static_cast<std::size_t>(nFlags) * static_cast<std::size_t>(m_nClasses) +
                                static_cast<std::size_t>(nClass);
  if (m_startKnown[nStartKey] == 0) {
    regnexttargets();
    const bool bMatch = regclosure(m_startStates.data(), m_startStates.size(), nFlags, nClass);
    // Marked known only once its targets are stored: a failed copy leaves
    // the pair unknown, to be worked out again.
    std::vector<std::int32_t> targets(m_scratchSet);
    m_startTargets[nStartKey].swap(targets);
    m_startKnown[nStartKey] = bMatch ? 2 : 1;
    m_nStartTargetBytes += m_scratchSet.size() * sizeof(std::int32_t);
  }
  if (m_startKnown[nStartKey] == 2) return {STEP_MATCH, 0};
  regnexttargets();
  if (regclosure(pSet, nSet, nFlags, nClass)) return {STEP_MATCH, 0};
  if (nClass == m_nEndClass) return {STEP_NOMATCH, 0};
  const std::vector<std::int32_t>& startTargets = m_startTargets[nStartKey];
  for (const std::int32_t x : startTargets) {
    if (m_targetMark[x] != m_nTargetGeneration) {
      m_targetMark[x] = m_nTargetGeneration;
      m_scratchSet.push_back(x);
    }
  }
  // Sorted (there are no duplicates): through a bitmap over the words the
  // set spans when that costs no more than about a sort would (a word read
  // per few elements' log), else by sorting.
  const std::size_t nTargets = m_scratchSet.size();
  if (!bCanonical || nTargets < 2) {
    // Left as they are.
  } else {
    std::int32_t nLow = m_scratchSet[0];
    std::int32_t nHigh = nLow;
    for (const std::int32_t x : m_scratchSet) {
      nLow = std::min(nLow, x);
      nHigh = std::max(nHigh, x);
    }
    const std::size_t nFirstWord = static_cast<std::size_t>(nLow) >> 6;
    const std::size_t nEndWord = (static_cast<std::size_t>(nHigh) >> 6) + 1;
    if (nEndWord - nFirstWord <= 16 * nTargets) {
      std::uint64_t* const pBits = m_targetBits.data();
      for (const std::int32_t x : m_scratchSet) SetBit(pBits, static_cast<unsigned>(x));
      m_scratchSet.clear();
      for (std::size_t w = nFirstWord; w < nEndWord; ++w) {
        for (std::uint64_t nBits = pBits[w]; nBits != 0; nBits &= nBits - 1) {
          m_scratchSet.push_back(static_cast<std::int32_t>(w * 64 + static_cast<unsigned>(std::countr_zero(nBits))));
        }
        pBits[w] = 0;
      }
    } else {
      std::sort(m_scratchSet.begin(), m_scratchSet.end());
    }
  }
  if (m_scratchSet.empty() && m_bStartsNeedLineStart) return {STEP_NOMATCH, 0};
  return {STEP_STATE, static_cast<std::uint8_t>(m_classIsWord[static_cast<std::size_t>(nClass)] ? FLAG_PREV_WORD : 0)};
}

std::size_t CRegDfa::regcachebytes() const {
  return m_nStartTargetBytes + m_transitions.size() * sizeof(std::int32_t) + m_setPool.size() * sizeof(std::int32_t) +
         m_stateFlags.size() * (2 * sizeof(std::int32_t) + 1) + m_hashSlots.size() * sizeof(std::int32_t);
}

namespace {

std::uint64_t HashState(std::uint8_t nFlags, const std::int32_t* pSet, std::size_t nSet) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ nFlags;
  for (std::size_t i = 0; i < nSet; ++i) {
    h ^= static_cast<std::uint32_t>(pSet[i]);
    h *= 0x100000001b3ull;
  }
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  return h;
}

// Room for nMore further elements, grown as push_back grows (by doubling),
// so that appending them cannot throw.
template <typename T>
void ReserveMore(std::vector<T>& v, std::size_t nMore) {
  if (v.capacity() - v.size() >= nMore) return;
  v.reserve(std::max(v.size() + nMore, 2 * v.capacity()));
}

}  // namespace

std::int32_t CRegDfa::reginternstate(std::uint8_t nFlags) {
  const std::size_t nSet = m_scratchSet.size();
  const std::int32_t* pSet = m_scratchSet.data();
  const std::uint64_t h = HashState(nFlags, pSet, nSet);
  std::size_t nMask = m_hashSlots.size() - 1;
  if (!m_hashSlots.empty()) {
    for (std::size_t i = h & nMask;; i = (i + 1) & nMask) {
      const std::int32_t nSlot = m_hashSlots[i];
      if (nSlot == 0) break;
      const std::size_t nIndex = static_cast<std::size_t>(nSlot - 1);
      if (m_stateFlags[nIndex] == nFlags && static_cast<std::size_t>(m_stateSetSize[nIndex]) == nSet &&
          std::equal(pSet, pSet + nSet, m_setPool.begin() + m_stateSetBegin[nIndex])) {
        return static_cast<std::int32_t>(nIndex) * m_nClasses;
      }
    }
  }
  // A new state: does it fit?
  const std::size_t nStates = m_stateFlags.size();
  std::size_t nHashSize = m_hashSlots.size();
  while (nHashSize < 2 * (nStates + 1)) nHashSize = nHashSize == 0 ? 64 : nHashSize * 2;
  const std::size_t nAfter = regcachebytes() + static_cast<std::size_t>(m_nClasses) * sizeof(std::int32_t) +
                             nSet * sizeof(std::int32_t) + 2 * sizeof(std::int32_t) + 1 +
                             (nHashSize - m_hashSlots.size()) * sizeof(std::int32_t);
  if (nAfter > m_nCacheLimit) return -1;

  // Invariant: the state vectors (flags, set begin and size) have one entry
  // per state, m_transitions one row per state, and every hash slot names an
  // existing state; the next search relies on it even after a failed
  // allocation. So everything that may allocate happens first (a grown hash
  // table built aside, room reserved in every vector) and the state is added
  // only once nothing can fail: a std::bad_alloc leaves the cache as it was.
  std::vector<std::int32_t> hashSlots;
  if (nHashSize != m_hashSlots.size()) {
    hashSlots.assign(nHashSize, 0);
    nMask = nHashSize - 1;
    for (std::size_t nIndex = 0; nIndex < nStates; ++nIndex) {
      const std::uint64_t hOld = HashState(m_stateFlags[nIndex], m_setPool.data() + m_stateSetBegin[nIndex],
                                           static_cast<std::size_t>(m_stateSetSize[nIndex]));
      std::size_t i = hOld & nMask;
      while (hashSlots[i] != 0) i = (i + 1) & nMask;
      hashSlots[i] = static_cast<std::int32_t>(nIndex + 1);
    }
  }
  ReserveMore(m_stateSetBegin, 1);
  ReserveMore(m_stateSetSize, 1);
  ReserveMore(m_stateFlags, 1);
  ReserveMore(m_setPool, nSet);
  ReserveMore(m_transitions, static_cast<std::size_t>(m_nClasses));
  // Nothing below allocates.
  if (!hashSlots.empty()) m_hashSlots.swap(hashSlots);
  std::size_t i = h & nMask;
  while (m_hashSlots[i] != 0) i = (i + 1) & nMask;
  m_hashSlots[i] = static_cast<std::int32_t>(nStates + 1);
  m_stateSetBegin.push_back(static_cast<std::int32_t>(m_setPool.size()));
  m_stateSetSize.push_back(static_cast<std::int32_t>(nSet));
  m_stateFlags.push_back(nFlags);
  m_setPool.insert(m_setPool.end(), pSet, pSet + nSet);
  m_transitions.resize(m_transitions.size() + static_cast<std::size_t>(m_nClasses), TRANS_UNKNOWN);
  return static_cast<std::int32_t>(nStates) * m_nClasses;
}

void CRegDfa::regclearcache() {
  m_transitions.clear();
  m_setPool.clear();
  m_stateSetBegin.clear();
  m_stateSetSize.clear();
  m_stateFlags.clear();
  m_hashSlots.clear();
  m_nInitialState = -1;
  std::fill(m_startKnown.begin(), m_startKnown.end(), 0);
  for (std::vector<std::int32_t>& targets : m_startTargets) std::vector<std::int32_t>().swap(targets);
  m_nStartTargetBytes = 0;
  ++m_nCacheEpoch;
  ++m_nCacheClears;
}

// Shortest distances to a match, backwards from the match states over the
// reversed NFA: a consume edge weighs one byte, every other edge none (a
// breadth-first walk with a double-ended queue). O(states + edges).
void CRegDfa::regcomputemintomatch() {
  const std::size_t nStates = m_nfa.size();
  constexpr std::int32_t FAR = INT32_MAX;
  // The reversed edges, grouped by their target: (source, weight).
  std::vector<std::uint32_t> firstEdge(nStates + 1, 0);
  auto forEachEdge = [&](auto onEdge) {
    for (std::size_t x = 0; x < nStates; ++x) {
      const SNfaState& st = m_nfa[x];
      if (st.nKind == NFA_CONSUME) onEdge(st.nA, x, 1);
      if (st.nKind == NFA_ASSERT) onEdge(st.nA, x, 0);
      if (st.nKind == NFA_SPLIT) {
        for (std::int32_t k = st.nA; k < st.nB; ++k) onEdge(m_splitTargets[static_cast<std::size_t>(k)], x, 0);
      }
    }
  };
  forEachEdge([&](std::int32_t y, std::size_t, int) { ++firstEdge[static_cast<std::size_t>(y) + 1]; });
  for (std::size_t x = 0; x < nStates; ++x) firstEdge[x + 1] += firstEdge[x];
  std::vector<std::uint32_t> edges(firstEdge[nStates]);
  {
    std::vector<std::uint32_t> fill(firstEdge.begin(), firstEdge.end() - 1);
    forEachEdge([&](std::int32_t y, std::size_t x, int nWeight) {
      edges[fill[static_cast<std::size_t>(y)]++] = static_cast<std::uint32_t>(x << 1) | static_cast<std::uint32_t>(nWeight);
    });
  }
  std::vector<std::int32_t> dist(nStates, FAR);
  // The double-ended queue as a ring of nStates + 1 slots: a state is queued
  // at most once per improvement, and with 0/1 weights it holds at most the
  // states of two distances at once, never more than every state.
  std::vector<std::uint32_t> ring(nStates + 1);
  std::size_t nHead = 0;
  std::size_t nTail = 0;
  const std::size_t nRing = ring.size();
  for (std::size_t x = 0; x < nStates; ++x) {
    if (m_nfa[x].nKind != NFA_MATCH) continue;
    dist[x] = 0;
    ring[nTail] = static_cast<std::uint32_t>(x);
    nTail = (nTail + 1) % nRing;
  }
  while (nHead != nTail) {
    const std::uint32_t y = ring[nHead];
    nHead = (nHead + 1) % nRing;
    for (std::uint32_t e = firstEdge[y]; e < firstEdge[y + 1]; ++e) {
      const std::uint32_t x = edges[e] >> 1;
      const std::int32_t nWeight = static_cast<std::int32_t>(edges[e] & 1);
      if (dist[y] + nWeight >= dist[x]) continue;
      dist[x] = dist[y] + nWeight;
      if (nWeight == 0) {
        nHead = (nHead + nRing - 1) % nRing;
        ring[nHead] = x;
      } else {
        ring[nTail] = x;
        nTail = (nTail + 1) % nRing;
      }
    }
  }
  std::int32_t nStartMin = FAR;
  for (const std::int32_t x : m_startStates) nStartMin = std::min(nStartMin, dist[static_cast<std::size_t>(x)]);
  m_minToMatch.swap(dist);
  m_nStartMinToMatch = nStartMin;
}

void CRegDfa::regprunefar(std::vector<std::int32_t>& set, std::size_t nLeft) const {
  const std::int32_t* const pMin = m_minToMatch.data();
  std::size_t nKept = 0;
  for (const std::int32_t x : set) {
    if (static_cast<std::size_t>(pMin[x]) <= nLeft) set[nKept++] = x;
  }
  set.resize(nKept);
}

// Without the cache the work per byte is the number of live NFA states; a
// state that can no longer reach a match before the subject's end (its
// distance to a match exceeds the bytes left) is dropped, and once none is
// live and the start states need more bytes than are left, the answer is
// false. Neither changes an answer: a match needs a path that consumes at
// least that many bytes. The subject may end earlier, at a NUL: the bytes
// left to pEnd are then an over-estimate, which only keeps more states.
bool CRegDfa::regmatchuncached(const unsigned char* p, const unsigned char* pEnd,
                                      std::vector<std::int32_t> set, std::uint8_t nFlags) {
  ++m_nUncachedLines;
  if (m_minToMatch.size() != m_nfa.size()) regcomputemintomatch();
  regprunefar(set, static_cast<std::size_t>(pEnd - p));
  for (;; ++p) {
    if (set.empty() && static_cast<std::size_t>(m_nStartMinToMatch) > static_cast<std::size_t>(pEnd - p)) {
      return false;
    }
    const int nClass = p < pEnd ? m_classOf[*p] : m_nEndClass;
    const SStepResult r = regstep(set.data(), set.size(), nFlags, nClass, false);
    if (r.nKind == STEP_MATCH) return true;
    if (r.nKind == STEP_NOMATCH) return false;
    set.swap(m_scratchSet);
    regprunefar(set, static_cast<std::size_t>(pEnd - p - 1));
    nFlags = r.nFlags;
  }
}

bool CRegDfa::regstartstate() {
  if (m_nInitialState >= 0) return true;
  m_scratchSet.clear();
  m_nInitialState = reginternstate(FLAG_AT_START);
  return m_nInitialState >= 0;
}

bool CRegDfa::regsetmatch(const char* pSubject, std::size_t nLength) {
  const unsigned char* const p = reinterpret_cast<const unsigned char*>(pSubject);
  const unsigned char* const pEnd = p + nLength;
  if (!regstartstate()) return regmatchuncached(p, pEnd, {}, FLAG_AT_START);
  return regsetmatchfrom(p, p, pEnd, m_nInitialState);
}

// The walk from any cached state: the hot loop while transitions are known,
// the closure where one is not. Entered at the subject's start with the
// line-start state, or by regsetmatchbatch where a lane stopped (its walk so
// far passed only cached transitions, which neither add states nor empty the
// cache, so the counts below start at 0 just as for the one-subject walk).
bool CRegDfa::regsetmatchfrom(const unsigned char* const pBegin, const unsigned char* p,
                              const unsigned char* const pEnd, std::int32_t nState) {
  const unsigned char* const pClassOf = m_classOf;
  const int nEndClass = m_nEndClass;
  const std::int32_t* pTable = m_transitions.data();
  int nClears = 0;
  std::size_t nNewStates = 0;
  for (;;) {
    // The hot loop: one look-up per byte while the states are cached. Read
    // as unsigned, the markers (all negative) are the values from 2^31 up,
    // and the index needs no sign extension.
    {
      const std::uint32_t* const pRows = reinterpret_cast<const std::uint32_t*>(pTable);
      std::uint32_t nAt = static_cast<std::uint32_t>(nState);
      while (p < pEnd) {
        const std::uint32_t nNext = pRows[nAt + pClassOf[*p]];
        if (nNext >= 0x80000000u) break;
        nAt = nNext;
        ++p;
      }
      nState = static_cast<std::int32_t>(nAt);
    }
    const int nClass = p < pEnd ? pClassOf[*p] : nEndClass;
    const std::int32_t nNext = pTable[nState + nClass];
    if (nNext == TRANS_MATCH) return true;
    if (nNext == TRANS_NOMATCH) return false;
    // Not computed yet: run the closure from this state's NFA set.
    const std::size_t nIndex = static_cast<std::size_t>(nState / m_nClasses);
    const SStepResult r = regstep(m_setPool.data() + m_stateSetBegin[nIndex],
                                  static_cast<std::size_t>(m_stateSetSize[nIndex]), m_stateFlags[nIndex], nClass, true);
    if (r.nKind != STEP_STATE) {
      const bool bMatch = r.nKind == STEP_MATCH;
      m_transitions[static_cast<std::size_t>(nState + nClass)] = bMatch ? TRANS_MATCH : TRANS_NOMATCH;
      return bMatch;
    }
    const std::size_t nStatesBefore = m_stateFlags.size();
    std::int32_t nTarget = reginternstate(r.nFlags);
    if (nTarget >= 0) {
      m_transitions[static_cast<std::size_t>(nState + nClass)] = nTarget;
      // A subject that keeps meeting new states gains nothing from caching
      // them: it is finished without the cache.
      if (m_stateFlags.size() != nStatesBefore && ++nNewStates > REG_SET_THRASH_STATES &&
          2 * nNewStates > static_cast<std::size_t>(p - pBegin)) {
        return regmatchuncached(p + 1, pEnd, m_scratchSet, r.nFlags);
      }
    } else {
      // The cache is full: empty it and go on from the new set, or, when this
      // subject keeps filling it, finish without caching.
      if (++nClears > REG_SET_MAX_CLEARS_PER_LINE) {
        return regmatchuncached(p + 1, pEnd, m_scratchSet, r.nFlags);
      }
      regclearcache();
      nTarget = reginternstate(r.nFlags);
      if (nTarget < 0) return regmatchuncached(p + 1, pEnd, m_scratchSet, r.nFlags);
    }
    pTable = m_transitions.data();
    nState = nTarget;
    ++p;
  }
}

// ---- Several subjects at once ------------------------------------------------

namespace {

// One subject of a batch on its way through the DFA: where it began and
// ends, the next byte to read and the cached state it stands in.
struct SLane {
  const unsigned char* pBegin;
  const unsigned char* p;
  const unsigned char* pEnd;
  std::uint32_t nAt;
  std::size_t nSubject;
};

// Advances K lanes in lock step, one byte each per round, while every one of
// them stands before its end and its next transition is cached; stops in
// the round where one of them needs more. The K look-ups of a round do not
// depend on each other, so they overlap. Returns the lanes that stopped, one
// bit each (lane k: bit k): those at their end or before a marker. Invariant:
// every lane's nAt is an offset of a cached state in pRows, and stays one.
template <int K>
unsigned WalkLanes(const std::uint32_t* const pRows, const unsigned char* const pClassOf, SLane* const pLanes) {
  std::size_t nSteps = static_cast<std::size_t>(pLanes[0].pEnd - pLanes[0].p);
  for (int k = 1; k < K; ++k) nSteps = std::min(nSteps, static_cast<std::size_t>(pLanes[k].pEnd - pLanes[k].p));
  std::uint32_t nAt[K];
  const unsigned char* q[K];
  for (int k = 0; k < K; ++k) {
    nAt[k] = pLanes[k].nAt;
    q[k] = pLanes[k].p;
  }
  std::uint32_t nNext[K];
  std::size_t i = 0;
  for (; i < nSteps; ++i) {
    std::uint32_t nAny = 0;
    for (int k = 0; k < K; ++k) {
      nNext[k] = pRows[nAt[k] + pClassOf[q[k][i]]];
      nAny |= nNext[k];
    }
    // A marker (TRANS_*, negative) in any lane: that lane needs more.
    if (nAny >= 0x80000000u) break;
    for (int k = 0; k < K; ++k) nAt[k] = nNext[k];
  }
  unsigned nStopped = 0;
  for (int k = 0; k < K; ++k) {
    pLanes[k].p = q[k] + i;
    pLanes[k].nAt = nAt[k];
    const bool bStopped = i == nSteps ? pLanes[k].p == pLanes[k].pEnd : nNext[k] >= 0x80000000u;
    nStopped |= static_cast<unsigned>(bStopped) << k;
  }
  return nStopped;
}

// WalkLanes over the first nActive lanes (1 to K).
template <int K>
unsigned WalkActiveLanes(int nActive, const std::uint32_t* const pRows, const unsigned char* const pClassOf,
                         SLane* const pLanes) {
  if constexpr (K > 1) {
    if (nActive < K) return WalkActiveLanes<K - 1>(nActive, pRows, pClassOf, pLanes);
  }
  return WalkLanes<K>(pRows, pClassOf, pLanes);
}

}  // namespace

// The lanes run in lock step (WalkLanes) as long as their transitions are
// cached. A lane that stops (a marker, or its end) is finished by
// regsetmatchfrom from where it stands, which is exactly the rest of the
// one-subject walk: the part walked in lock step passed cached transitions
// only, as the one-subject walk would have. Its lane then takes the next
// subject. When finishing a lane empties the cache, the state offsets of
// the other lanes name nothing any more: they begin again at their
// subjects' starts (each emptying finishes a subject, so this stays linear).
void CRegDfa::regsetmatchbatch(const char* const* ppSubjects, const std::size_t* pLengths, std::size_t nCount,
                               bool* pResults) {
  SLane lanes[REG_SET_LANES];
  int nActive = 0;
  std::size_t nNext = 0;
  // The subject that memory running out is put down to: the one whose walk
  // (or whose start) was under way.
  std::size_t nWorking = 0;
  // Without room for the line-start state the one-subject walk finishes
  // every subject without the cache.
  auto finishAlone = [&]() {
    for (int k = 0; k < nActive; ++k) {
      nWorking = lanes[k].nSubject;
      pResults[nWorking] = regsetmatch(reinterpret_cast<const char*>(lanes[k].pBegin),
                                       static_cast<std::size_t>(lanes[k].pEnd - lanes[k].pBegin));
    }
    for (; nNext < nCount; ++nNext) {
      nWorking = nNext;
      pResults[nNext] = regsetmatch(ppSubjects[nNext], pLengths[nNext]);
    }
  };
  // A lane takes the next subject, at the line-start state.
  auto takeNext = [&](SLane& lane) {
    lane.pBegin = lane.p = reinterpret_cast<const unsigned char*>(ppSubjects[nNext]);
    lane.pEnd = lane.p + pLengths[nNext];
    lane.nAt = static_cast<std::uint32_t>(m_nInitialState);
    lane.nSubject = nNext++;
  };
  try {
    if (!regstartstate()) {
      finishAlone();
      return;
    }
    for (;;) {
      // Every lane holds a subject while subjects are left.
      while (nActive < REG_SET_LANES && nNext < nCount) takeNext(lanes[nActive++]);
      if (nActive == 0) return;
      // The table moves when a state is added: read again after each finish.
      const std::uint32_t* pRows = reinterpret_cast<const std::uint32_t*>(m_transitions.data());
      unsigned nStopped = WalkActiveLanes<REG_SET_LANES>(nActive, pRows, m_classOf, lanes);
      // Finish the lanes that stopped, the highest first: a lane that leaves
      // takes the place of the last one, which is then done with (finished
      // and given a new subject) or did not stop. A decision already cached
      // is taken here; anything else is left to the one-subject walk.
      while (nStopped != 0) {
        const int k = static_cast<int>(std::bit_width(nStopped)) - 1;
        nStopped &= ~(1u << k);
        SLane& lane = lanes[k];
        const int nClass = lane.p < lane.pEnd ? m_classOf[*lane.p] : m_nEndClass;
        const std::uint32_t nStep = pRows[lane.nAt + static_cast<std::uint32_t>(nClass)];
        const std::uint64_t nEpoch = m_nCacheEpoch;
        nWorking = lane.nSubject;
        if (nStep == static_cast<std::uint32_t>(TRANS_MATCH) || nStep == static_cast<std::uint32_t>(TRANS_NOMATCH)) {
          pResults[nWorking] = nStep == static_cast<std::uint32_t>(TRANS_MATCH);
        } else {
          pResults[nWorking] = regsetmatchfrom(lane.pBegin, lane.p, lane.pEnd, static_cast<std::int32_t>(lane.nAt));
          pRows = reinterpret_cast<const std::uint32_t*>(m_transitions.data());
        }
        // The lane takes the next subject, or the last lane's place.
        if (nNext < nCount) {
          takeNext(lane);
        } else {
          lane = lanes[--nActive];
        }
        if (nEpoch == m_nCacheEpoch) continue;
        // The cache was emptied: every lane begins again.
        if (nActive > 0) nWorking = lanes[0].nSubject;
        if (!regstartstate()) {
          finishAlone();
          return;
        }
        for (int j = 0; j < nActive; ++j) {
          lanes[j].p = lanes[j].pBegin;
          lanes[j].nAt = static_cast<std::uint32_t>(m_nInitialState);
        }
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    m_nBatchFailure = nWorking;
    throw;
  }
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
// program byte). Which shard a program lands in changes no answer: the set
// matches when any shard does.
void CRegSetMatcher::regbuild(const std::vector<SRegSetProgram>& programList, std::size_t nCacheLimit,
                              std::size_t nShardStates) {
  std::vector<const SRegSetProgram*> groups[2];  // anchored, others
  std::size_t nTotal = 0;
  for (const SRegSetProgram& program : programList) {
    if (program.pProgram == nullptr || program.nSize < 1) continue;
    nTotal += static_cast<std::size_t>(program.nSize);
    groups[program.bAnchored ? 0 : 1].push_back(&program);
  }
  if (nTotal <= REG_SET_SPLIT_NFA_STATES) {
    groups[1].insert(groups[1].begin(), groups[0].begin(), groups[0].end());
    groups[0].clear();
  }
  if (nCacheLimit == REG_SET_CACHE_AUTO) {
    nCacheLimit = std::clamp(nTotal * REG_SET_CACHE_BYTES_PER_NFA_STATE, REG_SET_CACHE_BYTES, REG_SET_CACHE_BYTES_MAX);
  }
  for (const std::vector<const SRegSetProgram*>& group : groups) {
    std::vector<const unsigned char*> programBytes;
    std::vector<int> programSizes;
    std::size_t nShardSize = 0;
    for (std::size_t i = 0; i <= group.size(); ++i) {
      const std::size_t nSize = i < group.size() ? static_cast<std::size_t>(group[i]->nSize) : 0;
      if (!programBytes.empty() && (i == group.size() || nShardSize + nSize > nShardStates)) {
        // Each shard's cache is its share of the whole, by size.
        const std::size_t nShare = static_cast<std::size_t>(
            static_cast<double>(nCacheLimit) * static_cast<double>(nShardSize) / static_cast<double>(nTotal));
        if (!m_pScratch) m_pScratch = std::make_unique<SRegDfaScratch>();
        m_shards.push_back(std::make_unique<CRegDfa>(programBytes, programSizes, nShare, m_pScratch.get()));
        programBytes.clear();
        programSizes.clear();
        nShardSize = 0;
      }
      if (i == group.size()) break;
      programBytes.push_back(group[i]->pProgram);
      programSizes.push_back(group[i]->nSize);
      nShardSize += nSize;
    }
  }
}

bool CRegSetMatcher::regsetmatch(const char* pSubject, std::size_t nLength) {
  for (const std::unique_ptr<CRegDfa>& pShard : m_shards) {
    if (pShard->regsetmatch(pSubject, nLength)) return true;
  }
  return false;
}

void CRegSetMatcher::regsetmatchbatch(const char* const* ppSubjects, const std::size_t* pLengths,
                                      std::size_t nCount, bool* pResults) {
  if (m_shards.size() == 1) {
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
  // Each shard is asked about the subjects no shard before it has matched.
  // The scratch is grown before anything is decided, so that memory running
  // out leaves no answer half given.
  if (m_nBatchResults < nCount) {
    m_pBatchResults = std::make_unique<bool[]>(nCount);
    m_nBatchResults = nCount;
  }
  m_batchSubjects.reserve(nCount);
  m_batchLengths.reserve(nCount);
  m_batchIndex.reserve(nCount);
  for (const std::unique_ptr<CRegDfa>& pShard : m_shards) {
    m_batchSubjects.clear();
    m_batchLengths.clear();
    m_batchIndex.clear();
    for (std::size_t i = 0; i < nCount; ++i) {
      if (pResults[i]) continue;
      m_batchSubjects.push_back(ppSubjects[i]);
      m_batchLengths.push_back(pLengths[i]);
      m_batchIndex.push_back(i);
    }
    if (m_batchIndex.empty()) return;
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
