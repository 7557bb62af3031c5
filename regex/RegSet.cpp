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
// - Expressions that begin alike share their first NFA states: the NFA is
//   built as a trie of their beginnings (SRegDfaBuild), and accepts the same
//   paths as the programs do.
// - The NFA is read straight from the node programs: a node is a state (a
//   literal of n bytes is n states; a node met both along a program's simple
//   beginning and through a link back into it may be two states, one in the
//   trie and a copy), OP_ALT chains are choices, the repeats loop over their
//   item, OP_LOOPBACK, OP_EMPTY and the group nodes are epsilon moves,
//   OP_END is acceptance; one match state stands for every OP_END. A program written by regcomp has no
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

// Asks for the cache line at p ahead of its use; no effect on any answer.
inline void PrefetchRead(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

}  // namespace

// What the build of one DFA's NFA holds while it runs; CRegSetMatcher keeps
// one for all its shards, so that the memory is taken (and first touched)
// once, not once per shard. Nothing in it is needed once a shard is built.
//
// The NFA grows as a trie. A program's simple beginning (a run of items
// and assertions, one path) is walked into the trie of the shard straight
// from its bytes (regaddprogram); the rest is translated on its own into
// prog (a small NFA that the caches hold), and then its beginning is walked
// on into the trie (regaddtrie): a state of the program whose one incoming edge
// comes from the trie node it hangs on (the start states hang on the root,
// with no incoming edge) is live exactly when that node is, so a consume
// state or an assertion there becomes the node's child of the same byte set
// or opcode (shared with every program that began alike), a split is
// replaced by its targets, and a match is the one match state. What is left
// (a state with other incoming edges, and all it leads to) is copied in as
// it is and hangs on the node. When all programs are in, every trie node
// leads to a split of what hangs on it (or straight to it, when that is one
// state). The language of every path is the one of the programs, and a
// list of expressions that begin alike keeps one live state per shared
// beginning instead of one per expression, in every closure.
// Cost: linear in the program bytes, plus one look-up per trie step (a scan
// of at most REG_TRIE_SCAN_CHILDREN children (RegBudgets.h), or a hash
// probe past that).
struct SRegDfaBuild {
  using SNfaState = CRegDfa::SNfaState;

  // Trie node 0 is the root (the start states); it stands for no state.
  static constexpr std::int32_t TRIE_ROOT = 0;
  // remap: a program state absorbed into the trie, or one not yet numbered.
  static constexpr std::int32_t STATE_ABSORBED = -2;

  enum : std::uint8_t { TRIE_HAS_MATCH = 1 };
  // A trie node: the consume state or assertion it stands for, and what
  // hangs on it. Only trie nodes have one: the states copied in as they are
  // need none.
  struct STrieNode {
    std::int32_t nState = 0;
    std::int32_t nChildHead = -1;  // into members: the children (trie nodes)
    std::int32_t nOtherHead = -1;  // into members: every other state that hangs here
    // The child added last and its key, so that the next program that
    // begins alike takes it without a look at the list.
    std::int32_t nHeadChild = 0;
    std::int32_t nHeadKey = 0;
    std::uint16_t nChildren = 0;  // counts up to REG_TRIE_SCAN_CHILDREN + 2
    std::uint8_t nMembers = 0;    // children and others, counts up to 2
    std::uint8_t nFlags = 0;
  };
  struct SMember {
    std::int32_t nItem;  // a child's trie node, or a state
    std::int32_t nNext;  // -1 ends the list
    std::int32_t nKey;   // of a child (see TrieKey)
  };
  struct SWideSlot {
    std::int64_t nKey = -1;  // (parent, key); -1: empty
    std::int32_t nChild = 0;
  };
  struct SPending {
    std::int32_t nNode;  // trie node the state hangs on
    std::int32_t nState;  // program state
    bool bOnlyFromNode;   // its one incoming edge comes from there
  };

  // The shard's NFA and split targets as they grow, and the trie nodes.
  std::vector<SNfaState> nfa;
  std::vector<std::int32_t> splits;
  std::vector<STrieNode> trie;
  std::vector<SMember> members;
  // Children of trie nodes with more than REG_TRIE_SCAN_CHILDREN of them,
  // open-addressed, the size a power of two, at most half full.
  std::vector<SWideSlot> wide;
  std::size_t nWide = 0;
  std::int32_t nMatchState = -1;  // the one match state, once needed

  // One program's NFA (state 0 dead), its split targets, per node its state
  // and the work list of the translation; then per state its incoming edges
  // (0, 1 or 2 for more) and its number in the shard's NFA.
  std::vector<SNfaState> prog;
  std::vector<std::int32_t> progSplits;
  std::vector<std::int32_t> nodeState;
  std::vector<int> nodeWork;
  std::vector<std::int32_t> steps;  // trie keys of the program's simple beginning
  std::vector<std::uint8_t> incoming;
  std::vector<std::int32_t> remap;
  std::vector<SPending> pending;
  std::vector<SPending> kept;

  // Byte sets of the shard: 4 words per set, found by their one byte, by
  // their letter (a set of a letter in both cases, as case folding writes
  // most letters), or by their bits (open-addressed: set index + 1 per slot,
  // 0 = empty; the size a power of two, at most half full).
  std::vector<std::uint64_t> byteSetBits;
  std::vector<std::int32_t> byteSetSlots;
  std::int32_t singleByteSet[256];
  std::int32_t foldByteSet[26];

  // Makes it ready for a new shard; the memory stays.
  void reset() {
    nfa.clear();
    splits.clear();
    trie.clear();
    trie.emplace_back();  // the root
    members.clear();
    if (nWide != 0) std::fill(wide.begin(), wide.end(), SWideSlot{});
    nWide = 0;
    nMatchState = -1;
    byteSetBits.clear();
    std::fill(byteSetSlots.begin(), byteSetSlots.end(), 0);
    std::fill(std::begin(singleByteSet), std::end(singleByteSet), -1);
    std::fill(std::begin(foldByteSet), std::end(foldByteSet), -1);
  }

  std::int32_t newstate(std::uint8_t nKind) {
    SNfaState st;
    st.nKind = nKind;
    nfa.push_back(st);
    return static_cast<std::int32_t>(nfa.size()) - 1;
  }
  std::int32_t matchstate() {
    if (nMatchState < 0) nMatchState = newstate(CRegDfa::NFA_MATCH);
    return nMatchState;
  }
  // The match state hangs on trie node nNode (once).
  void addmatch(std::int32_t nNode) {
    if ((trie[static_cast<std::size_t>(nNode)].nFlags & TRIE_HAS_MATCH) != 0) return;
    addmember(nNode, matchstate(), -1, 0);
    trie[static_cast<std::size_t>(nNode)].nFlags |= TRIE_HAS_MATCH;
  }
  std::int32_t progstate(std::uint8_t nKind) {
    SNfaState st;
    st.nKind = nKind;
    prog.push_back(st);
    return static_cast<std::int32_t>(prog.size()) - 1;
  }
  // Hangs state nState on trie node nNode: as its child nChild (a trie
  // node, key nKey), or, for nChild -1, as another member.
  void addmember(std::int32_t nNode, std::int32_t nState, std::int32_t nChild, std::int32_t nKey) {
    STrieNode& node = trie[static_cast<std::size_t>(nNode)];
    std::int32_t& nHead = nChild >= 0 ? node.nChildHead : node.nOtherHead;
    members.push_back({nChild >= 0 ? nChild : nState, nHead, nKey});
    nHead = static_cast<std::int32_t>(members.size()) - 1;
    if (node.nMembers < 2) ++node.nMembers;
  }

  // A child's key: its byte set index (never negative) for a consume
  // state, the complement of its opcode for an assertion.
  static std::int32_t TrieKey(std::uint8_t nKind, std::int32_t nValue) {
    return nKind == CRegDfa::NFA_CONSUME ? nValue : ~nValue;
  }
  static std::int64_t WideKey(std::int32_t nNode, std::int32_t nKey) {
    return (static_cast<std::int64_t>(nNode) << 32) | static_cast<std::uint32_t>(nKey);
  }
  static std::size_t WideHash(std::int64_t nKey) {
    std::uint64_t h = static_cast<std::uint64_t>(nKey) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
  void wideinsert(std::int64_t nKey, std::int32_t nChild) {
    if (2 * (nWide + 1) > wide.size()) {
      std::vector<SWideSlot> slots(wide.empty() ? 256 : 2 * wide.size());
      const std::size_t nMask = slots.size() - 1;
      for (const SWideSlot& slot : wide) {
        if (slot.nKey < 0) continue;
        std::size_t i = WideHash(slot.nKey) & nMask;
        while (slots[i].nKey >= 0) i = (i + 1) & nMask;
        slots[i] = slot;
      }
      wide.swap(slots);
    }
    const std::size_t nMask = wide.size() - 1;
    std::size_t i = WideHash(nKey) & nMask;
    while (wide[i].nKey >= 0) i = (i + 1) & nMask;
    wide[i] = {nKey, nChild};
    ++nWide;
  }

  // The child of trie node nNode with key nKey (see TrieKey): a consume
  // state on a byte set or an assertion; made when it is not there yet.
  std::int32_t child(std::int32_t nNode, std::int32_t nKey) {
    {
      const STrieNode& node = trie[static_cast<std::size_t>(nNode)];
      if (node.nChildren == 0) {
        // A new node: nothing to look for.
      } else if (node.nHeadKey == nKey) {
        return node.nHeadChild;
      } else if (node.nChildren > REG_TRIE_SCAN_CHILDREN) {
        const std::int64_t nWideKey = WideKey(nNode, nKey);
        const std::size_t nMask = wide.size() - 1;
        for (std::size_t i = WideHash(nWideKey) & nMask; wide[i].nKey >= 0; i = (i + 1) & nMask) {
          if (wide[i].nKey == nWideKey) return wide[i].nChild;
        }
      } else {
        for (std::int32_t k = node.nChildHead; k >= 0;) {
          const SMember& m = members[static_cast<std::size_t>(k)];
          if (m.nKey == nKey) return m.nItem;
          k = m.nNext;
        }
      }
    }
    const std::int32_t nState = newstate(nKey >= 0 ? CRegDfa::NFA_CONSUME : CRegDfa::NFA_ASSERT);
    if (nKey >= 0) {
      nfa[static_cast<std::size_t>(nState)].nB = nKey;
    } else {
      nfa[static_cast<std::size_t>(nState)].nAssert = static_cast<std::uint8_t>(~nKey);
    }
    const std::int32_t nChild = static_cast<std::int32_t>(trie.size());
    trie.emplace_back().nState = nState;
    addmember(nNode, nState, nChild, nKey);
    STrieNode& node = trie[static_cast<std::size_t>(nNode)];
    node.nHeadChild = nChild;
    node.nHeadKey = nKey;
    if (node.nChildren <= REG_TRIE_SCAN_CHILDREN + 1) ++node.nChildren;
    if (node.nChildren == REG_TRIE_SCAN_CHILDREN + 1) {
      // The node turns wide: all its children go into the index.
      for (std::int32_t k = node.nChildHead; k >= 0; k = members[static_cast<std::size_t>(k)].nNext) {
        wideinsert(WideKey(nNode, members[static_cast<std::size_t>(k)].nKey), members[static_cast<std::size_t>(k)].nItem);
      }
      ++node.nChildren;  // from now on every child goes into the index
    } else if (node.nChildren > REG_TRIE_SCAN_CHILDREN + 1) {
      wideinsert(WideKey(nNode, nKey), nChild);
    }
    return nChild;
  }
};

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
    regaddprogram(build, programBytes[i], programSizes[i]);
  }
  regclosetrie(build);
  regbuildclasses(build);
  // Copied out at their size: the build's vectors stay for the next shard.
  m_nfa.assign(build.nfa.begin(), build.nfa.end());
  m_splitTargets.assign(build.splits.begin(), build.splits.end());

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

namespace {

std::uint64_t HashByteSet(const std::uint64_t* pBits) {
  std::uint64_t h = (pBits[0] * 0x9E3779B97F4A7C15ull) ^ (pBits[1] * 0xC2B2AE3D27D4EB4Full) ^
                    (pBits[2] * 0x165667B19E3779F9ull) ^ (pBits[3] * 0x27D4EB2F165667C5ull);
  return h ^ (h >> 31);
}

}  // namespace

int CRegDfa::regbyteset(SRegDfaBuild& build, const std::uint64_t* pBits) {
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
  if (bSingle && build.singleByteSet[nByte] >= 0) return build.singleByteSet[nByte];
  std::vector<std::int32_t>& slots = build.byteSetSlots;
  std::vector<std::uint64_t>& setBits = build.byteSetBits;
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
  if (bSingle) build.singleByteSet[nByte] = nSet;
  return nSet;
}

// Translates one node program into a small NFA of its own (build.prog), then
// hangs it into the shard's trie (regaddtrie). Every node is visited once
// (a work list, no recursion, so long programs need no deep stack); a link
// that leaves the program, or a node that the matcher would reject, leads to
// the dead state.
void CRegDfa::regaddprogram(SRegDfaBuild& build, const unsigned char* pProgram, int nSize) {
  if (nSize < 1 + REG_NODE_HEADER || pProgram[0] != REG_MAGIC) return;
  std::vector<SNfaState>& prog = build.prog;
  std::vector<std::int32_t>& nodeState = build.nodeState;
  std::vector<int>& work = build.nodeWork;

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
  auto operandLength = [&](long nOffset) -> int {
    // Most operands are a byte or two: a plain loop beats a call.
    for (long i = nOffset + REG_NODE_HEADER; i < nSize; ++i) {
      if (pProgram[i] == 0) return static_cast<int>(i - nOffset - REG_NODE_HEADER);
    }
    return -1;
  };
  // The state that stands for "about to run the node at nOffset".
  auto stateOf = [&](long nOffset) -> std::int32_t {
    if (nOffset < 0 || !validNode(nOffset)) return 0;
    std::int32_t& nState = nodeState[static_cast<std::size_t>(nOffset)];
    if (nState < 0) {
      nState = build.progstate(NFA_DEAD);
      work.push_back(static_cast<int>(nOffset));
    }
    return nState;
  };
  // The byte set of one byte.
  auto byteSet = [&](unsigned char ch) -> std::int32_t {
    if (build.singleByteSet[ch] >= 0) return build.singleByteSet[ch];
    std::uint64_t bits[4] = {};
    SetBit(bits, ch);
    return regbyteset(build, bits);
  };
  // The byte set that an item node matches; -1 when the node is no item of
  // a repeat.
  auto itemSet = [&](long nOffset) -> std::int32_t {
    const unsigned char op = pProgram[nOffset];
    std::uint64_t bits[4] = {};
    if (op == OP_ANYCHAR) {
      bits[0] = ~std::uint64_t{1};  // NUL is the end, never a byte to match
      bits[1] = bits[2] = bits[3] = ~std::uint64_t{0};
      return regbyteset(build, bits);
    }
    if (op != OP_INSET && op != OP_NOTINSET && op != OP_LITERAL) return -1;
    const unsigned char* pOperand = pProgram + nOffset + REG_NODE_HEADER;
    // A letter in both cases, as case folding writes it: found by the letter.
    const unsigned nLower = pOperand[0] | 0x20u;
    const bool bFold = op == OP_INSET && nOffset + REG_NODE_HEADER + 2 < nSize && pOperand[0] != 0 &&
                       pOperand[2] == 0 && (pOperand[1] | 0x20u) == nLower && pOperand[0] != pOperand[1] &&
                       nLower >= 'a' && nLower <= 'z';
    if (bFold && build.foldByteSet[nLower - 'a'] >= 0) return build.foldByteSet[nLower - 'a'];
    const int nLength = operandLength(nOffset);
    if (nLength < 1) return -1;
    if (op == OP_LITERAL || (op == OP_INSET && nLength == 1)) return byteSet(pOperand[0]);
    for (int i = 0; i < nLength; ++i) SetBit(bits, pOperand[i]);
    if (op == OP_NOTINSET) {
      for (int w = 0; w < 4; ++w) bits[w] = ~bits[w];
      bits[0] &= ~std::uint64_t{1};
    }
    const std::int32_t nSet = regbyteset(build, bits);
    if (bFold) build.foldByteSet[nLower - 'a'] = nSet;
    return nSet;
  };
  auto setSplit = [&](std::int32_t nState, std::initializer_list<std::int32_t> targets) {
    SNfaState& st = prog[static_cast<std::size_t>(nState)];
    st.nKind = NFA_SPLIT;
    st.nA = static_cast<std::int32_t>(build.progSplits.size());
    build.progSplits.insert(build.progSplits.end(), targets);
    st.nB = static_cast<std::int32_t>(build.progSplits.size());
  };
  auto setConsume = [&](std::int32_t nState, std::int32_t nTarget, std::int32_t nSet) {
    SNfaState& st = prog[static_cast<std::size_t>(nState)];
    st.nKind = NFA_CONSUME;
    st.nA = nTarget;
    st.nB = nSet;
  };

  // Translates the nodes from nFrom on into build.prog; returns the state
  // of nFrom.
  auto translate = [&](long nFrom) -> std::int32_t {
    prog.clear();
    build.progSplits.clear();
    build.progstate(NFA_DEAD);
    nodeState.assign(static_cast<std::size_t>(nSize), -1);
    work.clear();
    const std::int32_t nStart = stateOf(nFrom);
    while (!work.empty()) {
      const int nOffset = work.back();
      work.pop_back();
      const std::int32_t nState = nodeState[static_cast<std::size_t>(nOffset)];
      const unsigned char op = pProgram[nOffset];
      const long nNext = follow(nOffset);
      // prog may grow while this node is handled: index it afresh each time.
      switch (op) {
        case OP_END:
          prog[nState].nKind = NFA_MATCH;
          break;
        case OP_LINESTART:
        case OP_LINEEND:
        case OP_WORDSTART:
        case OP_WORDEND: {
          const std::int32_t nTarget = stateOf(nNext);
          prog[nState].nKind = NFA_ASSERT;
          prog[nState].nAssert = op;
          prog[nState].nA = nTarget;
          break;
        }
        case OP_ANYCHAR:
        case OP_INSET:
        case OP_NOTINSET: {
          const std::int32_t nSet = itemSet(nOffset);
          if (nSet < 0) break;  // stays dead
          setConsume(nState, stateOf(nNext), nSet);
          break;
        }
        case OP_LITERAL: {
          const int nLength = operandLength(nOffset);
          if (nLength < 1) break;  // stays dead
          const std::int32_t nTarget = stateOf(nNext);
          // One state per byte: nState for the first, new ones for the rest,
          // each leading to the next, the last to the following node.
          std::int32_t nCurrent = nState;
          const unsigned char* pOperand = pProgram + nOffset + REG_NODE_HEADER;
          for (int i = 0; i < nLength; ++i) {
            const std::int32_t nSet = byteSet(pOperand[i]);
            const std::int32_t nAfter = i + 1 < nLength ? build.progstate(NFA_DEAD) : nTarget;
            setConsume(nCurrent, nAfter, nSet);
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
          const std::int32_t nSet = validNode(nItem) ? itemSet(nItem) : -1;
          if (nSet < 0) {
            if (op == OP_REPEAT0) setSplit(nState, {nTarget});
            break;
          }
          const std::int32_t nItemState = op == OP_REPEAT1 ? nState : build.progstate(NFA_DEAD);
          const std::int32_t nLoop = op == OP_REPEAT0 ? nState : build.progstate(NFA_DEAD);
          setConsume(nItemState, nLoop, nSet);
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
    return nStart;
  };

  // The simple beginning: nodes that consume one item, assert, or pass
  // (empty, group marks, a choice of one), each linked forward to the next.
  // From the start they are met only in this order, one path: so they are
  // walked into the trie as they stand, and only the rest is translated,
  // from the first other node on. A link of the rest that leads back into
  // the beginning gets translated states of its own: a copy of what the
  // trie holds for that path, which accepts the same bytes.
  // Its trie steps (keys, see SRegDfaBuild::TrieKey) are taken as it is
  // read; nRest is the first node after it (-1: the path dies).
  std::vector<std::int32_t>& steps = build.steps;
  steps.clear();
  long nRest = 1;
  for (;;) {
    if (!validNode(nRest)) {
      nRest = -1;
      break;
    }
    const unsigned char op = pProgram[nRest];
    if (op == OP_ALT) {
      // A choice of one (as every program begins): on to its one branch.
      const long nNext = follow(static_cast<int>(nRest));
      if (nNext >= 0 && pProgram[nNext] == OP_ALT) break;
      nRest += REG_NODE_HEADER;
      continue;
    }
    const std::size_t nStepsBefore = steps.size();
    if (op == OP_LITERAL) {
      if (operandLength(nRest) < 1) break;
      for (const unsigned char* pByte = pProgram + nRest + REG_NODE_HEADER; *pByte != 0; ++pByte) {
        steps.push_back(byteSet(*pByte));
      }
    } else if (op == OP_INSET || op == OP_NOTINSET || op == OP_ANYCHAR) {
      const std::int32_t nSet = itemSet(nRest);
      if (nSet < 0) break;
      steps.push_back(nSet);
    } else if (op == OP_LINESTART || op == OP_LINEEND || op == OP_WORDSTART || op == OP_WORDEND) {
      steps.push_back(SRegDfaBuild::TrieKey(NFA_ASSERT, op));
    } else if (op != OP_EMPTY && !regisgroupopen(op) && !regisgroupclose(op)) {
      break;
    }
    const long nNext = follow(static_cast<int>(nRest));
    if (nNext >= 0 && nNext <= nRest) {
      // Not forward: this node the general way.
      steps.resize(nStepsBefore);
      break;
    }
    nRest = nNext;
    if (nRest < 0) break;
  }
  std::int32_t nNode = SRegDfaBuild::TRIE_ROOT;
  for (const std::int32_t nKey : steps) nNode = build.child(nNode, nKey);
  if (nRest < 0) return;  // the path dies: nothing more hangs there
  if (pProgram[nRest] == OP_END) {
    build.addmatch(nNode);
  } else {
    regaddtrie(build, nNode, translate(nRest));
  }
}

// Hangs the program in build.prog (start state nStart) into the trie, on
// trie node nNode: see SRegDfaBuild. Nothing in build.prog leads to nStart
// from outside it but that node. An absorbed state's one incoming edge comes from a state
// absorbed before it (or it is the start, with none), so no state that is
// copied leads to an absorbed one.
void CRegDfa::regaddtrie(SRegDfaBuild& build, std::int32_t nNode, std::int32_t nStart) {
  const std::vector<SNfaState>& prog = build.prog;
  const std::vector<std::int32_t>& progSplits = build.progSplits;
  const std::size_t nStates = prog.size();
  std::vector<std::uint8_t>& incoming = build.incoming;
  incoming.assign(nStates, 0);
  auto count = [&](std::int32_t x) {
    if (incoming[static_cast<std::size_t>(x)] < 2) ++incoming[static_cast<std::size_t>(x)];
  };
  for (const SNfaState& st : prog) {
    if (st.nKind == NFA_CONSUME || st.nKind == NFA_ASSERT) count(st.nA);
    if (st.nKind == NFA_SPLIT) {
      for (std::int32_t k = st.nA; k < st.nB; ++k) count(progSplits[static_cast<std::size_t>(k)]);
    }
  }
  std::vector<std::int32_t>& remap = build.remap;
  remap.assign(nStates, -1);
  std::vector<SRegDfaBuild::SPending>& pending = build.pending;
  std::vector<SRegDfaBuild::SPending>& kept = build.kept;
  pending.clear();
  kept.clear();
  pending.push_back({nNode, nStart, incoming[static_cast<std::size_t>(nStart)] == 0});
  while (!pending.empty()) {
    SRegDfaBuild::SPending item = pending.back();
    pending.pop_back();
    // Along a chain of consume states and assertions without the stack.
    for (;;) {
      const SNfaState& st = prog[static_cast<std::size_t>(item.nState)];
      if (st.nKind == NFA_MATCH) {
        build.addmatch(item.nNode);  // one match state stands for all
      } else if (st.nKind == NFA_DEAD) {
        // Leads nowhere.
      } else if (!item.bOnlyFromNode) {
        kept.push_back(item);
      } else if (st.nKind == NFA_SPLIT) {
        remap[static_cast<std::size_t>(item.nState)] = SRegDfaBuild::STATE_ABSORBED;
        for (std::int32_t k = st.nB; k-- > st.nA;) {
          const std::int32_t t = progSplits[static_cast<std::size_t>(k)];
          pending.push_back({item.nNode, t, incoming[static_cast<std::size_t>(t)] == 1});
        }
      } else {
        remap[static_cast<std::size_t>(item.nState)] = SRegDfaBuild::STATE_ABSORBED;
        item.nNode = build.child(item.nNode, SRegDfaBuild::TrieKey(st.nKind, st.nKind == NFA_CONSUME ? st.nB : st.nAssert));
        item.nState = st.nA;
        item.bOnlyFromNode = incoming[static_cast<std::size_t>(st.nA)] == 1;
        continue;
      }
      break;
    }
  }
  if (kept.empty()) return;
  // The rest is copied in as it is: numbered first (dead states are the
  // dead state, match states the match state), then filled in.
  for (std::size_t x = 1; x < nStates; ++x) {
    if (remap[x] == SRegDfaBuild::STATE_ABSORBED) continue;
    const std::uint8_t nKind = prog[x].nKind;
    remap[x] = nKind == NFA_DEAD ? 0 : nKind == NFA_MATCH ? build.matchstate() : build.newstate(nKind);
  }
  remap[0] = 0;
  for (std::size_t x = 1; x < nStates; ++x) {
    const std::int32_t nNew = remap[x];
    const SNfaState& st = prog[x];
    if (nNew <= 0 || st.nKind == NFA_MATCH) continue;
    SNfaState& out = build.nfa[static_cast<std::size_t>(nNew)];
    out.nAssert = st.nAssert;
    if (st.nKind == NFA_SPLIT) {
      out.nA = static_cast<std::int32_t>(build.splits.size());
      for (std::int32_t k = st.nA; k < st.nB; ++k) {
        build.splits.push_back(remap[static_cast<std::size_t>(progSplits[static_cast<std::size_t>(k)])]);
      }
      build.nfa[static_cast<std::size_t>(nNew)].nB = static_cast<std::int32_t>(build.splits.size());
    } else {
      out.nA = remap[static_cast<std::size_t>(st.nA)];
      out.nB = st.nB;
    }
  }
  for (const SRegDfaBuild::SPending& item : kept) {
    build.addmember(item.nNode, remap[static_cast<std::size_t>(item.nState)], -1, 0);
  }
}

// Closes the trie: every trie node leads to what hangs on it (the dead
// state when nothing does, the one state, or a split of them), and the
// root's members become the start states. One pass over the nodes in the
// order they were made, which is mostly the order of their states.
void CRegDfa::regclosetrie(SRegDfaBuild& build) {
  std::vector<std::int32_t> targets;
  auto collect = [&](const SRegDfaBuild::STrieNode& node) {
    targets.clear();
    for (std::int32_t k = node.nOtherHead; k >= 0; k = build.members[static_cast<std::size_t>(k)].nNext) {
      targets.push_back(build.members[static_cast<std::size_t>(k)].nItem);
    }
    for (std::int32_t k = node.nChildHead; k >= 0; k = build.members[static_cast<std::size_t>(k)].nNext) {
      targets.push_back(build.trie[static_cast<std::size_t>(build.members[static_cast<std::size_t>(k)].nItem)].nState);
    }
  };
  const std::size_t nNodes = build.trie.size();
  for (std::size_t x = 1; x < nNodes; ++x) {
    const SRegDfaBuild::STrieNode& node = build.trie[x];
    std::int32_t nNext = 0;
    if (node.nMembers == 1) {
      nNext = node.nChildHead >= 0 ? build.trie[static_cast<std::size_t>(node.nHeadChild)].nState
                                   : build.members[static_cast<std::size_t>(node.nOtherHead)].nItem;
    } else if (node.nMembers > 1) {
      collect(node);
      SNfaState split;
      split.nKind = NFA_SPLIT;
      split.nA = static_cast<std::int32_t>(build.splits.size());
      build.splits.insert(build.splits.end(), targets.begin(), targets.end());
      split.nB = static_cast<std::int32_t>(build.splits.size());
      nNext = static_cast<std::int32_t>(build.nfa.size());
      build.nfa.push_back(split);
    }
    build.nfa[static_cast<std::size_t>(node.nState)].nA = nNext;
  }
  collect(build.trie[SRegDfaBuild::TRIE_ROOT]);
  m_startStates.assign(targets.begin(), targets.end());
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
  m_classSetBits.assign(nSets * 4, 0);
  for (std::size_t s = 0; s < nSets; ++s) {
    forEachMember(&setBits[s * 4], [&](unsigned b) { SetBit(&m_classSetBits[s * 4], m_classOf[b]); });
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
  // One build's memory for all shards, given back once they stand.
  std::unique_ptr<SRegDfaBuild> pBuild;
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
        if (!pBuild) pBuild = std::make_unique<SRegDfaBuild>();
        m_shards.push_back(
            std::make_unique<CRegDfa>(programBytes, programSizes, nShare, m_pScratch.get(), pBuild.get()));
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
