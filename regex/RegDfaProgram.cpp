// Translating one node program into the states of a shard's NFA
// (SRegDfaBuild::regaddprogram). A program's simple beginning, the nodes met
// from the start in one order along one path, is walked into the trie of
// beginnings straight from its bytes (CProgramReader::regreadbeginning); the
// rest is translated into a small NFA of its own (regtranslate) and then hung
// into the trie (RegDfaTrie.cpp).
//
// Entry point: SRegDfaBuild::regaddprogram. Cost: linear in the program's
// bytes (every node is visited once, from a work list without recursion, so
// long programs need no deep stack), plus one trie look-up per step of the
// beginning.
//
// Invariant: the states accept exactly the paths regexec could take through
// the program. A link that leaves the program, or a node that the matcher
// would reject, leads to the dead state.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "RegDfa.h"
#include "RegDfaBuild.h"
#include "RegPattern.h"
#include "RegProgram.h"

namespace {

using SNfaState = CRegDfa::SNfaState;

// One program as the build reads it: its nodes, the byte sets of its items,
// and the states its nodes become.
class CProgramReader {
 public:
  CProgramReader(SRegDfaBuild& build, const unsigned char* pProgram, int nSize)
      : m_build(build), m_pProgram(pProgram), m_nSize(nSize) {}

  // Walks the simple beginning: nodes that consume one item, assert, or pass
  // (empty, group marks, a choice of one), each linked forward to the next.
  // Its trie steps (keys, see SRegDfaBuild::TrieKey) are left in
  // build.steps; returns the first node after it (-1: the path dies).
  long regreadbeginning();
  // Translates the nodes from nFrom on into build.prog; returns the state of
  // nFrom.
  std::int32_t regtranslate(long nFrom);
  unsigned char regopcode(long nOffset) const { return m_pProgram[nOffset]; }

 private:
  bool regvalidnode(long nOffset) const { return nOffset >= 1 && nOffset + REG_NODE_HEADER <= m_nSize; }
  // The offset of the next node, or -1.
  long regnext(long nOffset) const {
    const int nLink = CRegProgramAccessor::reglinkvalue(m_pProgram + nOffset);
    if (nLink == 0) return -1;
    const long nNext = m_pProgram[nOffset] == OP_LOOPBACK ? nOffset - nLink : nOffset + nLink;
    return regvalidnode(nNext) ? nNext : -1;
  }
  // The length of a NUL-terminated operand at nOffset + 3, or -1 if it runs
  // off the program.
  int regoperandlength(long nOffset) const {
    // Most operands are a byte or two: a plain loop beats a call.
    for (long i = nOffset + REG_NODE_HEADER; i < m_nSize; ++i) {
      if (m_pProgram[i] == 0) return static_cast<int>(i - nOffset - REG_NODE_HEADER);
    }
    return -1;
  }
  // The state that stands for "about to run the node at nOffset".
  std::int32_t regstateof(long nOffset) {
    if (nOffset < 0 || !regvalidnode(nOffset)) return 0;
    std::int32_t& nState = m_build.nodeState[static_cast<std::size_t>(nOffset)];
    if (nState < 0) {
      nState = m_build.progstate(CRegDfa::NFA_DEAD);
      m_build.nodeWork.push_back(static_cast<int>(nOffset));
    }
    return nState;
  }
  // The byte set that an item node matches; -1 when the node is no item of
  // a repeat.
  std::int32_t regitemset(long nOffset);
  SNfaState& regprogstate(std::int32_t nState) { return m_build.prog[static_cast<std::size_t>(nState)]; }
  void regsetsplit(std::int32_t nState, std::initializer_list<std::int32_t> targets) {
    SNfaState& st = regprogstate(nState);
    st.nKind = CRegDfa::NFA_SPLIT;
    st.nA = static_cast<std::int32_t>(m_build.progSplits.size());
    m_build.progSplits.insert(m_build.progSplits.end(), targets);
    st.nB = static_cast<std::int32_t>(m_build.progSplits.size());
  }
  void regsetconsume(std::int32_t nState, std::int32_t nTarget, std::int32_t nSet) {
    SNfaState& st = regprogstate(nState);
    st.nKind = CRegDfa::NFA_CONSUME;
    st.nA = nTarget;
    st.nB = nSet;
  }

  SRegDfaBuild& m_build;
  const unsigned char* const m_pProgram;
  const int m_nSize;
};

std::int32_t CProgramReader::regitemset(long nOffset) {
  const unsigned char op = m_pProgram[nOffset];
  std::uint64_t bits[4] = {};
  if (op == OP_ANYCHAR) {
    bits[0] = ~std::uint64_t{1};  // NUL is the end, never a byte to match
    bits[1] = bits[2] = bits[3] = ~std::uint64_t{0};
    return m_build.regbyteset(bits);
  }
  if (op != OP_INSET && op != OP_NOTINSET && op != OP_LITERAL) return -1;
  const unsigned char* pOperand = m_pProgram + nOffset + REG_NODE_HEADER;
  // A letter in both cases, as case folding writes it: found by the letter.
  const unsigned char chLower =
      op == OP_INSET && nOffset + REG_NODE_HEADER + 2 < m_nSize ? regfoldedletter(pOperand) : 0;
  const bool bFold = chLower != 0;
  if (bFold && m_build.foldByteSet[chLower - 'a'] >= 0) return m_build.foldByteSet[chLower - 'a'];
  const int nLength = regoperandlength(nOffset);
  if (nLength < 1) return -1;
  if (op == OP_LITERAL || (op == OP_INSET && nLength == 1)) return m_build.regbytesetof(pOperand[0]);
  for (int i = 0; i < nLength; ++i) regsetbit(bits, pOperand[i]);
  if (op == OP_NOTINSET) {
    for (int w = 0; w < 4; ++w) bits[w] = ~bits[w];
    bits[0] &= ~std::uint64_t{1};
  }
  const std::int32_t nSet = m_build.regbyteset(bits);
  if (bFold) m_build.foldByteSet[chLower - 'a'] = nSet;
  return nSet;
}

// From the start the nodes of the simple beginning are met only in this
// order, one path: so they are walked into the trie as they stand, and only
// the rest is translated, from the first other node on. A link of the rest
// that leads back into the beginning gets translated states of its own: a
// copy of what the trie holds for that path, which accepts the same bytes.
long CProgramReader::regreadbeginning() {
  std::vector<std::int32_t>& steps = m_build.steps;
  steps.clear();
  long nRest = 1;
  for (;;) {
    if (!regvalidnode(nRest)) return -1;
    const unsigned char op = m_pProgram[nRest];
    if (op == OP_ALT) {
      // A choice of one (as every program begins): on to its one branch.
      const long nNext = regnext(nRest);
      if (nNext >= 0 && m_pProgram[nNext] == OP_ALT) break;
      nRest += REG_NODE_HEADER;
      continue;
    }
    const std::size_t nStepsBefore = steps.size();
    if (op == OP_LITERAL) {
      if (regoperandlength(nRest) < 1) break;
      for (const unsigned char* pByte = m_pProgram + nRest + REG_NODE_HEADER; *pByte != 0; ++pByte) {
        steps.push_back(m_build.regbytesetof(*pByte));
      }
    } else if (op == OP_INSET || op == OP_NOTINSET || op == OP_ANYCHAR) {
      const std::int32_t nSet = regitemset(nRest);
      if (nSet < 0) break;
      steps.push_back(nSet);
    } else if (op == OP_LINESTART || op == OP_LINEEND || op == OP_WORDSTART || op == OP_WORDEND) {
      steps.push_back(SRegDfaBuild::TrieKey(CRegDfa::NFA_ASSERT, op));
    } else if (op != OP_EMPTY && !regisgroupopen(op) && !regisgroupclose(op)) {
      break;
    }
    const long nNext = regnext(nRest);
    if (nNext >= 0 && nNext <= nRest) {
      // Not forward: this node the general way.
      steps.resize(nStepsBefore);
      break;
    }
    nRest = nNext;
    if (nRest < 0) break;
  }
  return nRest;
}

std::int32_t CProgramReader::regtranslate(long nFrom) {
  std::vector<SNfaState>& prog = m_build.prog;
  std::vector<int>& work = m_build.nodeWork;
  prog.clear();
  m_build.progSplits.clear();
  m_build.progstate(CRegDfa::NFA_DEAD);
  m_build.nodeState.assign(static_cast<std::size_t>(m_nSize), -1);
  work.clear();
  const std::int32_t nStart = regstateof(nFrom);
  while (!work.empty()) {
    const int nOffset = work.back();
    work.pop_back();
    const std::int32_t nState = m_build.nodeState[static_cast<std::size_t>(nOffset)];
    const unsigned char op = m_pProgram[nOffset];
    const long nNext = regnext(nOffset);
    // prog may grow while this node is handled: index it afresh each time.
    switch (op) {
      case OP_END:
        regprogstate(nState).nKind = CRegDfa::NFA_MATCH;
        break;
      case OP_LINESTART:
      case OP_LINEEND:
      case OP_WORDSTART:
      case OP_WORDEND: {
        const std::int32_t nTarget = regstateof(nNext);
        SNfaState& st = regprogstate(nState);
        st.nKind = CRegDfa::NFA_ASSERT;
        st.nAssert = op;
        st.nA = nTarget;
        break;
      }
      case OP_ANYCHAR:
      case OP_INSET:
      case OP_NOTINSET: {
        const std::int32_t nSet = regitemset(nOffset);
        if (nSet < 0) break;  // stays dead
        regsetconsume(nState, regstateof(nNext), nSet);
        break;
      }
      case OP_LITERAL: {
        const int nLength = regoperandlength(nOffset);
        if (nLength < 1) break;  // stays dead
        const std::int32_t nTarget = regstateof(nNext);
        // One state per byte: nState for the first, new ones for the rest,
        // each leading to the next, the last to the following node.
        std::int32_t nCurrent = nState;
        const unsigned char* pOperand = m_pProgram + nOffset + REG_NODE_HEADER;
        for (int i = 0; i < nLength; ++i) {
          const std::int32_t nSet = m_build.regbytesetof(pOperand[i]);
          const std::int32_t nAfter = i + 1 < nLength ? m_build.progstate(CRegDfa::NFA_DEAD) : nTarget;
          regsetconsume(nCurrent, nAfter, nSet);
          nCurrent = nAfter;
        }
        break;
      }
      case OP_ALT: {
        const std::int32_t nFirst = regstateof(nOffset + REG_NODE_HEADER);
        if (nNext >= 0 && m_pProgram[nNext] == OP_ALT) {
          regsetsplit(nState, {nFirst, regstateof(nNext)});
        } else {
          regsetsplit(nState, {nFirst});
        }
        break;
      }
      case OP_REPEAT0:
      case OP_REPEAT1: {
        // REPEAT0 is the loop state L = choice of (item -> L) and the next
        // node; REPEAT1 is the item -> L. An item that regrepeat rejects
        // counts 0: REPEAT0 goes on at once, REPEAT1 fails.
        const std::int32_t nTarget = regstateof(nNext);
        const int nItem = nOffset + REG_NODE_HEADER;
        const std::int32_t nSet = regvalidnode(nItem) ? regitemset(nItem) : -1;
        if (nSet < 0) {
          if (op == OP_REPEAT0) regsetsplit(nState, {nTarget});
          break;
        }
        const std::int32_t nItemState = op == OP_REPEAT1 ? nState : m_build.progstate(CRegDfa::NFA_DEAD);
        const std::int32_t nLoop = op == OP_REPEAT0 ? nState : m_build.progstate(CRegDfa::NFA_DEAD);
        regsetconsume(nItemState, nLoop, nSet);
        regsetsplit(nLoop, {nItemState, nTarget});
        break;
      }
      case OP_LOOPBACK:
      case OP_EMPTY:
        regsetsplit(nState, {regstateof(nNext)});
        break;
      default:
        if (regisgroupopen(op) || regisgroupclose(op)) {
          regsetsplit(nState, {regstateof(nNext)});
        }
        break;  // any other opcode: the walk fails there
    }
  }
  return nStart;
}

}  // namespace

void SRegDfaBuild::regaddprogram(const unsigned char* pProgram, int nSize) {
  if (nSize < 1 + REG_NODE_HEADER || pProgram[0] != REG_MAGIC) return;
  CProgramReader reader(*this, pProgram, nSize);
  const long nRest = reader.regreadbeginning();
  std::int32_t nNode = TRIE_ROOT;
  for (const std::int32_t nKey : steps) nNode = child(nNode, nKey);
  if (nRest < 0) return;  // the path dies: nothing more hangs there
  if (reader.regopcode(nRest) == OP_END) {
    addmatch(nNode);
  } else {
    regaddtrie(nNode, reader.regtranslate(nRest));
  }
}
