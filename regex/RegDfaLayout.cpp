// Laying a shard's finished NFA out as byte code, and reading an instruction
// of it back: the form in which a built shard keeps its NFA (the encoding is
// described at CRegDfa::SNfaCode in RegDfa.h).
//
// Entry points: CRegDfa::reglayout once per shard, CRegDfa::regdecode.
// Cost: linear in the NFA's states and split targets; the code is about one
// byte per state on lists of literal-like patterns, where the states of the
// build take 12 bytes and their split targets 4 more.
//
// Invariants relied on:
// - A state's number is its offset; a set, a mark or a distance is indexed
//   by it. Offsets that are no instruction's start are never named, so their
//   marks stay unused.
// - Only states reachable from the start states are laid out: the others
//   could never be live.
// - A match or dead state may be laid out more than once (a copy right
//   after each consume state that leads to it): every copy does what the
//   one state did, so no answer changes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RegDfa.h"
#include "RegDfaBuild.h"

namespace {

void Append32(std::vector<unsigned char>& code, std::int32_t n) {
  unsigned char bytes[4];
  std::memcpy(bytes, &n, sizeof bytes);
  code.insert(code.end(), bytes, bytes + 4);
}

void AppendCount(std::vector<unsigned char>& code, std::size_t n) {
  if (n < 255) {
    code.push_back(static_cast<unsigned char>(n));
  } else {
    code.push_back(255);
    Append32(code, static_cast<std::int32_t>(n));
  }
}

// A state's offset in nBytes bytes (2 or 4), in the machine's order.
void PutState(unsigned char* p, std::int32_t nOffset, std::uint8_t nBytes) {
  const std::uint32_t n = static_cast<std::uint32_t>(nOffset);
  if (nBytes == 2) {
    const std::uint16_t nShort = static_cast<std::uint16_t>(n);
    std::memcpy(p, &nShort, sizeof nShort);
  } else {
    std::memcpy(p, &n, sizeof n);
  }
}

}  // namespace

CRegDfa::SNfaCode CRegDfa::regdecode(std::int32_t x) const {
  const unsigned char* p = m_code.data() + x;
  const std::int32_t nWidth = m_nOffsetBytes;
  SNfaCode in;
  if (regconsumeat(m_code.data(), x, in.nSet, in.nNext)) {
    in.nKind = NFA_CONSUME;
    in.nEnd = x + (*p < CODE_SHORT_SETS ? 1 : *p == CODE_CONSUME ? 5 : 5 + nWidth);
    return in;
  }
  switch (*p) {
    case CODE_MATCH:
      in.nKind = NFA_MATCH;
      in.nEnd = x + 1;
      break;
    case CODE_ASSERT:
      in.nKind = NFA_ASSERT;
      in.nAssert = p[1];
      in.nNext = regreadstate(p + 2);
      in.nEnd = x + 2 + nWidth;
      break;
    case CODE_SPLIT:
    case CODE_SPLIT_ON: {
      in.nKind = NFA_SPLIT;
      std::int32_t nHead = 2;
      in.nTargets = p[1];
      if (p[1] == 255) {
        in.nTargets = static_cast<std::uint32_t>(regread32(p + 2));
        nHead = 6;
      }
      in.pTargets = p + nHead;
      in.nEnd = x + nHead + nWidth * static_cast<std::int32_t>(in.nTargets);
      if (*p == CODE_SPLIT_ON) in.nNext = in.nEnd;
      break;
    }
    default:
      in.nKind = NFA_DEAD;
      in.nEnd = x + 1;
      break;
  }
  return in;
}

// States named in 2 bytes when the code fits below 64 KiB that way (most
// shards), else in 4: the layout is then made once more, linear again.
void CRegDfa::reglayout(SRegDfaBuild& build, const std::vector<std::int32_t>& startStates) {
  if (!reglayoutwith(build, startStates, 2)) reglayoutwith(build, startStates, 4);
  m_startStates.clear();
  m_startStates.reserve(startStates.size());
  for (const std::int32_t s : startStates) m_startStates.push_back(build.layoutAt[static_cast<std::size_t>(s)]);
  // Copied out at their size: the build's vectors stay for the next shard.
  m_code.assign(build.layoutCode.begin(), build.layoutCode.end());
}

// Depth first from the start states, each state placed where the one before
// it leads (a consume state's next, an assertion's next, a split's first
// target not placed yet) while that one is not placed yet; a state met again
// is named by its offset, and every field naming a state is filled at the
// end.
bool CRegDfa::reglayoutwith(SRegDfaBuild& build, const std::vector<std::int32_t>& startStates,
                            std::uint8_t nOffsetBytes) {
  const std::vector<SNfaState>& nfa = build.nfa;
  std::vector<std::int32_t>& at = build.layoutAt;
  std::vector<std::pair<std::uint32_t, std::int32_t>>& fixups = build.layoutFixups;
  std::vector<std::int32_t>& work = build.layoutWork;
  std::vector<unsigned char>& code = build.layoutCode;
  at.assign(nfa.size(), -1);
  fixups.clear();
  work.clear();
  code.clear();
  const auto IsEnd = [&](std::int32_t s) {
    const std::uint8_t nKind = nfa[static_cast<std::size_t>(s)].nKind;
    return nKind == NFA_MATCH || nKind == NFA_DEAD;
  };
  const auto Here = [&] { return static_cast<std::int32_t>(code.size()); };
  // A field naming state s (filled at the end).
  const auto Refer = [&](std::int32_t s) {
    fixups.emplace_back(static_cast<std::uint32_t>(code.size()), s);
    code.resize(code.size() + nOffsetBytes);
    if (at[static_cast<std::size_t>(s)] < 0) work.push_back(s);
  };
  for (std::size_t i = startStates.size(); i-- > 0;) work.push_back(startStates[i]);
  while (!work.empty()) {
    std::int32_t s = work.back();
    work.pop_back();
    while (s >= 0 && at[static_cast<std::size_t>(s)] < 0) {
      const SNfaState& st = nfa[static_cast<std::size_t>(s)];
      at[static_cast<std::size_t>(s)] = Here();
      s = -1;
      switch (st.nKind) {
        case NFA_MATCH: code.push_back(CODE_MATCH); break;
        case NFA_CONSUME: {
          const std::int32_t nNext = st.nA;
          const bool bPlaced = at[static_cast<std::size_t>(nNext)] >= 0;
          if (bPlaced && !IsEnd(nNext)) {
            code.push_back(CODE_CONSUME_JUMP);
            Append32(code, st.nB);
            Refer(nNext);
            break;
          }
          if (st.nB < CODE_SHORT_SETS) {
            code.push_back(static_cast<unsigned char>(st.nB));
          } else {
            code.push_back(CODE_CONSUME);
            Append32(code, st.nB);
          }
          if (bPlaced) {
            // A match or dead state placed already: a copy follows.
            code.push_back(nfa[static_cast<std::size_t>(nNext)].nKind == NFA_MATCH ? CODE_MATCH : CODE_DEAD);
          } else {
            s = nNext;
          }
          break;
        }
        case NFA_ASSERT:
          code.push_back(CODE_ASSERT);
          code.push_back(st.nAssert);
          if (at[static_cast<std::size_t>(st.nA)] < 0) s = st.nA;  // placed next
          Refer(st.nA);
          break;
        case NFA_SPLIT: {
          const std::int32_t* pTargets = build.splits.data() + st.nA;
          const std::size_t nTargets = static_cast<std::size_t>(st.nB - st.nA);
          // The first target not placed yet follows the split.
          std::size_t nOn = nTargets;
          for (std::size_t k = 0; k < nTargets && nOn == nTargets; ++k) {
            if (at[static_cast<std::size_t>(pTargets[k])] < 0) nOn = k;
          }
          const bool bOn = nOn < nTargets;
          code.push_back(bOn ? CODE_SPLIT_ON : CODE_SPLIT);
          AppendCount(code, bOn ? nTargets - 1 : nTargets);
          // Pushed last to first, so that they are placed in order.
          const std::size_t nWork = work.size();
          for (std::size_t k = 0; k < nTargets; ++k) {
            if (k != nOn) Refer(pTargets[k]);
          }
          std::reverse(work.begin() + static_cast<std::ptrdiff_t>(nWork), work.end());
          if (bOn) s = pTargets[nOn];
          break;
        }
        default: code.push_back(CODE_DEAD); break;
      }
    }
  }
  if (nOffsetBytes == 2 && code.size() > 0xFFFF) return false;
  for (const auto& [nWhere, nState] : fixups) {
    PutState(code.data() + nWhere, at[static_cast<std::size_t>(nState)], nOffsetBytes);
  }
  code.insert(code.end(), CODE_PADDING, 0);
  m_nOffsetBytes = nOffsetBytes;
  return true;
}
