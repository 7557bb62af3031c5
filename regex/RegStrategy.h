// How a question is decided: the one place that chooses the engine.
//
// - One expression on one subject (regexec, RegStrategy.cpp): the
//   backtracking walk (RegMatcher.h), which finds the group positions, within
//   its work budget (the memo) and its memory budgets (REG_MEMO_MAX_BYTES,
//   REG_FRAME_MAX_BYTES); a search that would pass them is finished by the set
//   matcher over that one program (REG_FALLBACK_CACHE_BYTES): same answer, no
//   group positions, memory that does not grow with the line.
// - A list on a line (CRegListEngine): the set matcher over the whole list
//   (RegSet.h), one pass per shard, several lines in lock step; when memory
//   ran out while it was built, the expressions are asked in turn (the
//   caller's in-turn path, one regexec each): slower, same answers. A line
//   that memory runs out for in a batch is asked alone.
// - The entries of a list that match a line, for diagnostics
//   (reglistasksinturn): a run of at most REG_RUN_LEAF_EXPRESSIONS
//   expressions, or one without a set matcher, is asked expression by
//   expression; a longer run asks its own set matcher first and its parts
//   only when that matches.
//
// Inside the set matcher a line that keeps filling the state cache is
// finished by an uncached walk of the same NFA (RegDfaWalk.cpp): that is the
// set matcher keeping its own linear bound, not another engine.
// Nor is its literal prefilter (RegLiterals.h), which the set matcher builds
// for a large list whose expressions all have literals: it answers "no" for
// a line on which no expression has all its literals, and leaves every
// other line to the set.
//
// Cost: the choice is a test of a flag or a size; each engine states its
// own bound.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "RegBudgets.h"

class CRegSetBuilder;
class CRegSetMatcher;
struct SRegSetProgram;

// A list's answer for one line of a batch.
enum : unsigned char { REG_LIST_NO_MATCH, REG_LIST_MATCH, REG_LIST_UNDECIDED };

// The in-turn path of a list: asks the list's expressions one after the
// other; true when one matches the line (NUL-terminated at nLength).
using FRegAskInTurn = bool (*)(void* pContext, const char* pszLine, std::size_t nLength);

// Decides the lines of one list with the engine chosen for it.
class CRegListEngine {
 public:
  CRegListEngine();
  ~CRegListEngine();
  CRegListEngine(const CRegListEngine&) = delete;
  CRegListEngine& operator=(const CRegListEngine&) = delete;

  // Builds the set matcher over the programs (the list's compiled
  // expressions, in list order). Memory that runs out leaves the list asked
  // in turn.
  void regbuild(const std::vector<SRegSetProgram>& programs);
  // The same, a program at a time, so that the caller holds one program and
  // the set holds only the programs of the shards not yet built: regbegin,
  // then regadd for each program in list order (its bytes may go once it
  // returns), then regfinish. Memory that runs out on the way leaves the
  // list asked in turn (the rest of the programs are then ignored). Throw
  // nothing.
  void regbegin() noexcept;
  void regadd(const unsigned char* pProgram, int nSize, bool bAnchored) noexcept;
  void regfinish() noexcept;
  // True when lines are decided by the set matcher (false only when memory
  // ran out for it).
  bool regusesset() const { return m_pSet != nullptr; }
  // The set matcher over the whole list; null when the list is asked in turn.
  CRegSetMatcher* regset() const { return m_pSet.get(); }

  // True when the line (NUL-terminated at nLength, no NUL inside) matches
  // an expression of the list. std::bad_alloc may leave it; the engine then
  // still answers every later line as before.
  bool regmatch(const char* pszLine, std::size_t nLength, FRegAskInTurn askInTurn, void* pContext);
  // Decides nCount lines at once (each NUL-terminated at its length, as for
  // regmatch): pAnswers[i] becomes REG_LIST_MATCH or
  // REG_LIST_NO_MATCH as regmatch answers on line i, or REG_LIST_UNDECIDED
  // for a line that memory ran out for. Throws nothing.
  void regmatchbatch(const char* const* ppszLines, const std::size_t* pLengths, std::size_t nCount,
                     unsigned char* pAnswers, FRegAskInTurn askInTurn, void* pContext);

 private:
  std::unique_ptr<CRegSetMatcher> m_pSet;
  // The set being built, between regbegin and regfinish; null once memory
  // ran out for it.
  std::unique_ptr<CRegSetBuilder> m_pBuilder;
  // The set matcher's answers to a batch of lines (grown to the largest).
  std::unique_ptr<bool[]> m_pBatchMatches;
  std::size_t m_nBatchMatches = 0;
};

// For diagnostics: true when a run of nExpressions expressions is asked
// expression by expression (short, or without a set matcher of its own),
// false when its set matcher is asked first.
bool reglistasksinturn(std::size_t nExpressions, bool bHasSet);
