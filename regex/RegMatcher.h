// The matcher: decides whether a compiled node program matches anywhere in a
// NUL-terminated subject and records where the match and its groups lie.
//
// Entry point: regexec (declared in RegProgram.h), which builds one
// CRegMatcher per search. The search is a backtracking walk: start positions
// from left to right, alternatives in program order, simple repetitions from
// the longest count down; the first path that reaches OP_END is the match.
//
// The walk keeps its choice points on a heap stack of its own (never on the
// C++ call stack), so the depth of a match is limited by memory only. Cost:
// once a search has done more work than a small multiple of the line length,
// it remembers every (branch node, position) pair that it enters and never
// explores one again; every search of a program that regcomp wrote then ends
// in O(program size x line length) steps (see REG_MEMO_WORK_FACTOR).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "RegBudgets.h"
#include "RegProgram.h"

// Work budget. A search counts its work: one per byte that a repetition
// scans for its run or for its look-ahead byte, and, from the moment the
// search first backtracks, one per node visited and one per backtrack (before
// that the walk is one path, on which no (node, position) pair repeats, so
// it is bounded by O(program size x line length) steps by itself). While the
// count stays below
//   REG_MEMO_WORK_FACTOR * (line length + 1) + REG_MEMO_WORK_SLACK
// it walks plainly. From then on it keeps a memo: for each branch node that
// it meets (a choice between alternatives, a simple repetition, a group's
// closing boundary, where the group's alternatives meet) a row of two bits
// per position, entered and finished. Within one search the walk from a
// given node at a given position always ends the same way, so a pair entered
// before either failed or lies on the current path (a loop that came back
// without moving, which cannot match): a second entry fails at once, and
// raises again the last error that the first one raised, so that the error
// text ends as a plain walk leaves it. The memo is kept across the start
// positions of the search. Each pair is then explored at most twice (once
// before the memo, once after), and between two memoized nodes the walk
// follows a chain without choices, so the whole search is bounded by
// O(program size x line length) steps. Simple repetitions add one record per
// node (SRepeatRecord) so that entries inside one run of the item do not each
// back off over the rest of that run.
// The budget's figures, REG_MEMO_WORK_FACTOR and REG_MEMO_WORK_SLACK, and the
// memo's and the choice-point stack's bounds, REG_MEMO_MAX_BYTES and
// REG_FRAME_MAX_BYTES, are named in RegBudgets.h.
// Passed as a threshold: never build the memo.
inline constexpr std::size_t REG_MEMO_NEVER = SIZE_MAX;

// regexec with the memo built once the search has done nMemoThreshold of
// work (0: from the first branch node on; REG_MEMO_NEVER: never). The answer,
// the slots and the error text do not depend on it; tests compare the
// settings. regexec itself uses the work budget above.
bool regexec(const char* pszSubject, CRegProgram& program, std::size_t nMemoThreshold);

// The state of one search. Built by regexec after the prefilter; lives until
// regexec returns. Owns only its error text (and its scratch memory).
class CRegMatcher : public CRegProgramAccessor {
 public:
  // Ready to search pszSubject (not null) with program (which has a node
  // program that starts with REG_MAGIC); the error text is empty and the
  // memo threshold is the work budget for this subject.
  CRegMatcher(const char* pszSubject, CRegProgram& program);
  CRegMatcher(const CRegMatcher&) = delete;
  CRegMatcher& operator=(const CRegMatcher&) = delete;
  ~CRegMatcher();

  // The search after the prefilter: the anchored single attempt, the
  // first-byte hint loop or every position. A non-empty error text is handed
  // on to the program before it returns.
  bool regsearch();
  // Whether a match begins exactly at p; on true slot 0 and the group slots
  // describe it. Clears all 60 slots first.
  bool regattempt(const char* p);
  // Whether the subject from m_pInput on matches the program from pNode to
  // OP_END (pNode may be null: error 4). On true m_pInput stands at the end of
  // the match and the group slots are written for the path taken.
  bool regwalk(const unsigned char* pNode);
  // How often the item node matches in a row from m_pInput (error 5 and 0 for
  // a node that is not a simple item). Does not move m_pInput.
  std::size_t regrepeat(const unsigned char* pNode);

  // Members in the order of the record of a search.
  const char* m_pInput = nullptr;        // where the walk stands
  const char* m_pSubjectStart;           // first position of the subject
  const char** m_pCaptureStart;          // the program's 30 start slots
  const char** m_pCaptureEnd;            // the program's 30 end slots
  CRegProgram* m_pRegProgram;            // the program searched

  // Counters for tests and measurements. None is written inside the walk's
  // loops: attempts are added once per regsearch, steps once per walk, and
  // the bytes scanned are what the work count holds besides the steps.
  std::size_t m_nAttempts = 0;  // start positions regsearch tried
  std::size_t m_nSteps = 0;     // walk steps: nodes visited plus backtracks
  // Bytes that repetitions scanned for their runs and look-ahead bytes, once
  // the search has ended: every unit of m_nWork that is not a step.
  std::size_t regscanned() const { return m_nWork - (m_bBacktracked ? m_nSteps - m_nPlainSteps : 0); }
  bool m_bMemoBuilt = false;    // the work budget was exceeded
  // The walk needed more choice points or memo rows than their budgets
  // (REG_FRAME_MAX_BYTES, REG_MEMO_MAX_BYTES) allow: it stops at once and
  // answers false, and regexec decides the subject with the set matcher.
  bool m_bOverBudget = false;
  std::size_t m_nMemoThreshold;  // work after which the memo is built

 private:
  // A choice point of the walk, one or two slots of the stack.
  // A choice between alternatives takes one slot: pNode is the OP_ALT of the
  // alternative being tried, nA the input offset of the choice, nB the
  // program offset of the choice's first OP_ALT and the error count when it
  // was entered (regpackchoice).
  // A repetition takes two: first {the OP_REPEAT0/1 node, offset where it was
  // entered, continuation offset being tried}, then {null, offset where the
  // item's run ends, error count when it was entered}.
  struct SFrame {
    const unsigned char* pNode;
    std::size_t nA;
    std::size_t nB;
  };
  // What is known about one simple repetition node: the bytes from nLow up to
  // nRunEnd all match its item, the byte at nRunEnd does not (or is the end),
  // and the walk from the node after the repetition has failed at every
  // offset from nFailedFrom to nRunEnd. Runs of one item never overlap, so an
  // entry at any offset in [nLow, nRunEnd] has the same run end, and its
  // continuations at or above nFailedFrom need not be tried again.
  struct SRepeatRecord {
    bool bValid = false;
    std::size_t nLow = 0;
    std::size_t nRunEnd = 0;
    std::size_t nFailedFrom = 0;
    std::uint64_t itemBits[4] = {};  // bytes that the item matches
  };

  void regraise(int nCode);
  // Memo: the row of a branch node (built on first use), -1 when none.
  int regmemorow(const unsigned char* pNode);
  void regbuildmemo();
  // True when the pair was entered before and may be skipped (re-raising the
  // last error its first entry raised); marks it entered. bGroup: a group's
  // close, which has no frame and so is never marked finished.
  bool regmemoenter(const unsigned char* pNode, std::size_t nOffset, bool bGroup);
  // The choice point entered at the pair failed: marks it finished and keeps
  // the last error raised since nErrorsAtEntry.
  void regmemoleave(const unsigned char* pNode, std::size_t nOffset, std::size_t nErrorsAtEntry);
  SRepeatRecord* regrecord(const unsigned char* pNode);
  void regnotefailed(const unsigned char* pNode, std::size_t nSave, std::size_t nRunEnd, std::size_t nFailedFrom);
  // Highest continuation offset in [nLowest, nTop] that the look-ahead lets
  // through, or SIZE_MAX when none. The bytes it looks at count as work.
  std::size_t regnextcontinuation(std::size_t nTop, std::size_t nLowest, int nLookAhead);
  // Writes the group slots for the path that the frames from nBase on
  // describe, starting at pNode and pStart.
  void regreplay(const unsigned char* pNode, const char* pStart, std::size_t nBase);
  void regpush(const SFrame& frame);
  std::size_t regpackchoice(const unsigned char* pNode) const;

  std::size_t m_nLength;            // subject length in bytes
  const unsigned char* m_pProgram;  // the node program's first byte
  std::uint32_t m_nGroupsSeen = 0;  // bit n: a node of group n was passed in this attempt
  // The work budget's count: every byte a repetition scans, and every step
  // from the first backtrack on (regscanned relies on nothing else adding).
  std::size_t m_nWork = 0;
  bool m_bBacktracked = false;      // the search has backtracked
  std::size_t m_nPlainSteps = 0;    // steps before the first backtrack
  bool m_bSlotsClear = false;       // all 60 slots are none
  std::size_t m_nErrors = 0;        // errors raised in this search
  int m_nLastError = 0;             // code of the last one

  // Choice-point stack: inline for small searches, heap beyond.
  SFrame m_inlineFrames[REG_MATCH_INLINE_FRAMES];
  SFrame* m_pFrames = m_inlineFrames;
  std::size_t m_nFrames = 0;
  std::size_t m_nFrameCapacity = REG_MATCH_INLINE_FRAMES;
  std::unique_ptr<SFrame[]> m_heapFrames;

  // Memo (see REG_MEMO_WORK_FACTOR). Each branch node met after the memo is
  // built gets a row of two bits per offset: entered, and finished (its
  // choice point failed). Errors raised inside finished entries are kept by
  // (row, offset) so that skipping one leaves the same error text as walking
  // it again would.
  std::size_t m_nMemoWords = 0;                        // 64-bit words per bit row
  std::vector<int> m_rowOfOffset;                      // per program offset; -2: no room
  std::vector<std::unique_ptr<std::uint64_t[]>> m_rows;  // entered bits, then finished bits
  std::vector<std::unique_ptr<SRepeatRecord>> m_records;  // per row, repeats only
  std::unordered_map<std::uint64_t, int> m_errorOfEntry;
};
