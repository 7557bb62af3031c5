// The trie of the programs' beginnings, into which a shard's NFA grows
// (SRegDfaBuild, RegDfaBuild.h): finding or making a node's child, hanging a
// translated program on a node, and closing the trie into NFA states once
// every program is in.
//
// Entry points: SRegDfaBuild::child, regaddtrie, regclosetrie. Cost: linear
// in the states of the program hung in, plus one look-up per trie step (a
// scan of at most REG_TRIE_SCAN_CHILDREN children, or a hash probe past
// that); closing is one pass over the trie nodes.
//
// Invariant: a state of a program whose one incoming edge comes from the
// trie node it hangs on is live exactly when that node is, so it may become
// (or join) the node's child; every other state is copied in as it is. The
// trie therefore accepts the same paths as the programs do.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RegBudgets.h"
#include "RegDfaBuild.h"

void SRegDfaBuild::wideinsert(std::int64_t nKey, std::int32_t nChild) {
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
std::int32_t SRegDfaBuild::child(std::int32_t nNode, std::int32_t nKey) {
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
  const std::int32_t nState = newstate(nKey >= 0 ? NFA_CONSUME : NFA_ASSERT);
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

// Hangs the program in prog (start state nStart) into the trie, on
// trie node nNode: see SRegDfaBuild. Nothing in prog leads to nStart
// from outside it but that node. An absorbed state's one incoming edge comes from a state
// absorbed before it (or it is the start, with none), so no state that is
// copied leads to an absorbed one.
void SRegDfaBuild::regaddtrie(std::int32_t nNode, std::int32_t nStart) {
  const std::size_t nStates = prog.size();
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
  remap.assign(nStates, -1);
  pending.clear();
  kept.clear();
  pending.push_back({nNode, nStart, incoming[static_cast<std::size_t>(nStart)] == 0});
  while (!pending.empty()) {
    SPending item = pending.back();
    pending.pop_back();
    // Along a chain of consume states and assertions without the stack.
    for (;;) {
      const SNfaState& st = prog[static_cast<std::size_t>(item.nState)];
      if (st.nKind == NFA_MATCH) {
        addmatch(item.nNode);  // one match state stands for all
      } else if (st.nKind == NFA_DEAD) {
        // Leads nowhere.
      } else if (!item.bOnlyFromNode) {
        kept.push_back(item);
      } else if (st.nKind == NFA_SPLIT) {
        remap[static_cast<std::size_t>(item.nState)] = STATE_ABSORBED;
        for (std::int32_t k = st.nB; k-- > st.nA;) {
          const std::int32_t t = progSplits[static_cast<std::size_t>(k)];
          pending.push_back({item.nNode, t, incoming[static_cast<std::size_t>(t)] == 1});
        }
      } else {
        remap[static_cast<std::size_t>(item.nState)] = STATE_ABSORBED;
        item.nNode = child(item.nNode, TrieKey(st.nKind, st.nKind == NFA_CONSUME ? st.nB : st.nAssert));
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
    if (remap[x] == STATE_ABSORBED) continue;
    const std::uint8_t nKind = prog[x].nKind;
    remap[x] = nKind == NFA_DEAD ? 0 : nKind == NFA_MATCH ? matchstate() : newstate(nKind);
  }
  remap[0] = 0;
  for (std::size_t x = 1; x < nStates; ++x) {
    const std::int32_t nNew = remap[x];
    const SNfaState& st = prog[x];
    if (nNew <= 0 || st.nKind == NFA_MATCH) continue;
    SNfaState& out = nfa[static_cast<std::size_t>(nNew)];
    out.nAssert = st.nAssert;
    if (st.nKind == NFA_SPLIT) {
      out.nA = static_cast<std::int32_t>(splits.size());
      for (std::int32_t k = st.nA; k < st.nB; ++k) {
        splits.push_back(remap[static_cast<std::size_t>(progSplits[static_cast<std::size_t>(k)])]);
      }
      nfa[static_cast<std::size_t>(nNew)].nB = static_cast<std::int32_t>(splits.size());
    } else {
      out.nA = remap[static_cast<std::size_t>(st.nA)];
      out.nB = st.nB;
    }
  }
  for (const SPending& item : kept) {
    addmember(item.nNode, remap[static_cast<std::size_t>(item.nState)], -1, 0);
  }
}

// Closes the trie: every trie node leads to what hangs on it (the dead
// state when nothing does, the one state, or a split of them), and the
// root's members become the start states. One pass over the nodes in the
// order they were made, which is mostly the order of their states.
void SRegDfaBuild::regclosetrie(std::vector<std::int32_t>& startStates) {
  std::vector<std::int32_t> targets;
  auto collect = [&](const STrieNode& node) {
    targets.clear();
    for (std::int32_t k = node.nOtherHead; k >= 0; k = members[static_cast<std::size_t>(k)].nNext) {
      targets.push_back(members[static_cast<std::size_t>(k)].nItem);
    }
    for (std::int32_t k = node.nChildHead; k >= 0; k = members[static_cast<std::size_t>(k)].nNext) {
      targets.push_back(trie[static_cast<std::size_t>(members[static_cast<std::size_t>(k)].nItem)].nState);
    }
  };
  const std::size_t nNodes = trie.size();
  for (std::size_t x = 1; x < nNodes; ++x) {
    const STrieNode& node = trie[x];
    std::int32_t nNext = 0;
    if (node.nMembers == 1) {
      nNext = node.nChildHead >= 0 ? trie[static_cast<std::size_t>(node.nHeadChild)].nState
                                   : members[static_cast<std::size_t>(node.nOtherHead)].nItem;
    } else if (node.nMembers > 1) {
      collect(node);
      SNfaState split;
      split.nKind = NFA_SPLIT;
      split.nA = static_cast<std::int32_t>(splits.size());
      splits.insert(splits.end(), targets.begin(), targets.end());
      split.nB = static_cast<std::int32_t>(splits.size());
      nNext = static_cast<std::int32_t>(nfa.size());
      nfa.push_back(split);
    }
    nfa[static_cast<std::size_t>(node.nState)].nA = nNext;
  }
  collect(trie[TRIE_ROOT]);
  startStates.assign(targets.begin(), targets.end());
}

// Splits the 256 byte values into classes that no byte set, and not the word
// test, tells apart; NUL gets a class of its own (the end of the subject).
// Each set splits the classes it cuts into their part inside it and the
// rest, touching only its members (most sets hold a byte or two); at the
