// The records of building one shard's NFA (SRegDfaBuild), shared by the
// files that build it: RegDfaTrie.cpp (the trie of beginnings),
// RegDfaProgram.cpp (translating a program), RegDfaByteSets.cpp (byte sets)
// and RegSet.cpp (a shard from its programs). Internal to the set matcher.
//
// Entry point: SRegDfaBuild::regaddprogram per program, then regclosetrie.
// Cost: linear in the program bytes, plus one look-up per trie step.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "RegBudgets.h"
#include "RegDfa.h"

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
  static constexpr std::uint8_t NFA_MATCH = CRegDfa::NFA_MATCH;
  static constexpr std::uint8_t NFA_DEAD = CRegDfa::NFA_DEAD;
  static constexpr std::uint8_t NFA_CONSUME = CRegDfa::NFA_CONSUME;
  static constexpr std::uint8_t NFA_SPLIT = CRegDfa::NFA_SPLIT;
  static constexpr std::uint8_t NFA_ASSERT = CRegDfa::NFA_ASSERT;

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

  // Laying the finished NFA out as code (RegDfaLayout.cpp): per state its
  // offset once placed (-1 before), the state fields still to be filled
  // (where, and the state they name), the states still to be placed, and
  // the code as it grows.
  std::vector<std::int32_t> layoutAt;
  std::vector<std::pair<std::uint32_t, std::int32_t>> layoutFixups;
  std::vector<std::int32_t> layoutWork;
  std::vector<unsigned char> layoutCode;

  // The work of the required-byte search and of the distances to a match.
  SRegRequiredGraph requiredGraph;
  SRegMinToMatchWork minToMatch;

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
    if (nMatchState < 0) nMatchState = newstate(NFA_MATCH);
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
    return nKind == NFA_CONSUME ? nValue : ~nValue;
  }
  static std::int64_t WideKey(std::int32_t nNode, std::int32_t nKey) {
    return (static_cast<std::int64_t>(nNode) << 32) | static_cast<std::uint32_t>(nKey);
  }
  static std::size_t WideHash(std::int64_t nKey) {
    std::uint64_t h = static_cast<std::uint64_t>(nKey) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
  // Indexes the child nChild under its (parent, key) in wide.
  void wideinsert(std::int64_t nKey, std::int32_t nChild);
  // The child of trie node nNode with key nKey (see TrieKey): a consume
  // state on a byte set or an assertion; made when it is not there yet
  // (RegDfaTrie.cpp).
  std::int32_t child(std::int32_t nNode, std::int32_t nKey);

  // Translates one node program and hangs it into the trie
  // (RegDfaProgram.cpp).
  void regaddprogram(const unsigned char* pProgram, int nSize);
  // Hangs the program in prog (start state nStart) into the trie on node
  // nNode (RegDfaTrie.cpp).
  void regaddtrie(std::int32_t nNode, std::int32_t nStart);
  // Closes the trie once every program is in; startStates becomes the
  // root's members (RegDfaTrie.cpp).
  void regclosetrie(std::vector<std::int32_t>& startStates);
  // The index of a byte set (4 words), interned; and of the set of one byte
  // (RegDfaByteSets.cpp).
  std::int32_t regbyteset(const std::uint64_t* pBits);
  std::int32_t regbytesetof(unsigned char ch) {
    if (singleByteSet[ch] >= 0) return singleByteSet[ch];
    std::uint64_t bits[4] = {};
    regsetbit(bits, ch);
    return regbyteset(bits);
  }
};
