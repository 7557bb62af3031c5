// The literal prefilter of a large list: the literals every match of each
// expression must hold, in their order, and the scan that finds the
// expressions a line holds all the literals of, in an order a match can
// have them (its candidates). A line with no candidate cannot match any
// expression of the list: the set matcher answers "no" for it at the cost
// of the scan, without a walk of its shards; one with few is decided by the
// candidates alone (RegSetSubset.h).
//
// Entry points: regrequiredliterals (the literals of one program),
// CRegLiteralFilter::regadd / regfinish (once per program, while the set is
// built) and CRegLiteralFilter::regscan / regskips (per line). Cost: regadd
// is linear in the program; regfinish linear in the literals (one sort);
// regscan reads the line once, a table look-up and a bit test a byte, and
// at a byte where some literal's 4-byte key ends, compares the at most
// REG_SET_PREFILTER_BUCKET_LITERALS literals of that key not yet seen on
// the line (each at most REG_SET_PREFILTER_LITERAL_BYTES bytes); then,
// once per literal seen, checks the expressions it triggers (each the
// literals of one expression); a line with candidates of two literals or
// more is read once more from its end, as the first time.
//
// Invariant relied on by the set matcher: for every expression kept, every
// match of it holds each of its literals (folded: ASCII letters in lower
// case, on the line's folded bytes; every other byte as it is), each one
// beginning no earlier than one byte before the end of the one before it.
// A literal is taken only from the expression's main sequence, before any
// choice or loop of more than one byte: consecutive items that each consume
// one known byte (a literal byte, or a set of a letter in both cases); x+
// ends one run with its first x and begins the next with it, the one byte
// two literals can share. Folding and cutting a literal to a prefix only
// weaken it, and a line ends at its first NUL for the search while the scan
// reads past it: both can only let a line through, never keep back one
// that matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "RegBudgets.h"
#include "RegRequired.h"

// The literals of at least REG_SET_PREFILTER_MIN_LITERAL_BYTES bytes that
// every match of the program (REG_MAGIC first, nSize bytes) holds, folded,
// each cut to REG_SET_PREFILTER_LITERAL_BYTES, in the order the program has
// them; appended to `literals`. False when the program cannot be read as
// the compiler writes programs (then nothing is claimed).
bool regrequiredliterals(const unsigned char* pProgram, int nSize, std::vector<std::string>& literals);

class CRegLiteralFilter {
 public:
  // nMinPatterns: fewer expressions than this get no filter (their walk
  // costs less than the scan); 0 builds it for any list and asks it of
  // every line (tests).
  explicit CRegLiteralFilter(std::size_t nMinPatterns = REG_SET_PREFILTER_MIN_PATTERNS);
  CRegLiteralFilter(const CRegLiteralFilter&) = delete;
  CRegLiteralFilter& operator=(const CRegLiteralFilter&) = delete;

  // Adds the next expression of the set. An expression without a literal,
  // a list past REG_SET_PREFILTER_MAX_PATTERNS, or memory that runs out
  // drops the filter (it holds nothing more from then on). Its program is
  // kept too while the list's programs fit REG_SET_SUBSET_PROGRAM_BYTES
  // (regprogram). Throws nothing.
  void regadd(const unsigned char* pProgram, int nSize) noexcept;
  // Ends the adding: true when the filter is kept (the list is large
  // enough, every expression has literals, and no key has more than
  // REG_SET_PREFILTER_BUCKET_LITERALS literals). Throws nothing.
  bool regfinish() noexcept;
  bool regactive() const { return m_bActive; }

  // Scans the line for the expressions that it holds every literal of (the
  // candidates: only they may match it). They are left in regcandidates(),
  // numbered as added, in no order; the scan stops once it has more than
  // nMax of them (nMax at most REG_SET_SUBSET_MAX_PATTERNS). Throws nothing.
  void regscan(const unsigned char* p, std::size_t nLength, std::size_t nMax);
  const std::vector<std::uint32_t>& regcandidates() const { return m_candidates; }
  // True when the line holds every literal of some expression (it may then
  // match); false when no expression can match it.
  bool regpossible(const unsigned char* p, std::size_t nLength) {
    regscan(p, nLength, 0);
    return !m_candidates.empty();
  }
  // Whether the set matcher should ask the filter now: as the required-byte
  // test judges itself (RegRequired.h), over windows of
  // REG_SET_PREFILTER_WINDOW lines, sampled while it lets too few lines skip.
  bool regwanted();
  // Scans the line as regscan does and counts in the window whether it
  // skips the list (no candidate); true when it does.
  bool regskips(const unsigned char* p, std::size_t nLength, std::size_t nMax = 0);

  // The program of expression k (REG_MAGIC first, nSize bytes), when the
  // list's programs were kept; else null.
  const unsigned char* regprogram(std::uint32_t k, int& nSize) const;
  bool reghasprograms() const { return m_bActive && !m_programAt.empty(); }

  std::size_t regpatterns() const { return m_need.size(); }
  std::size_t regliterals() const { return m_lits.size(); }
  std::size_t regmemorybytes() const;
  // Times the expressions were given new trigger literals (tests).
  std::size_t regdesignations() const { return m_nDesignations; }

 private:
  // A literal: its folded bytes in m_pool, and where its key (the 4 bytes
  // the scan finds it by) stands in it; the line it was last seen on, the
  // lines it was seen on (since the triggers were last chosen), and
  // whether it alone is all of some expression's literals.
  // For the order of an expression's literals: where the literal first
  // begins on the line (nFirstAt, from the forward scan) and where it last
  // begins (nLastAt, from the backward scan of a line with candidates, that
  // stamps nBackSeen).
  struct SLiteral {
    std::uint32_t nOffset;
    std::uint16_t nLength;
    std::uint8_t nKeyAt;
    std::uint8_t bAlone;
    std::uint32_t nSeen;
    std::uint32_t nLines;
    std::uint32_t nFirstAt;
    std::uint32_t nBackSeen;
    std::uint32_t nLastAt;
  };
  // A key's literals; once all of them were seen on a line, the key is
  // passed over on the rest of it without looking at them.
  struct SBucket {
    std::uint32_t nKey;
    std::uint32_t nFirst;  // first literal of the key; the bucket's literals follow
    std::uint32_t nSeenLine;
    std::uint16_t nCount;      // 0: an empty slot
    std::uint16_t nSeenCount;  // of its literals, seen on line nSeenLine
    std::uint32_t nBackLine;   // the same for the backward scan
    std::uint32_t nBackCount;
  };
  void regdrop() noexcept;
  std::uint32_t reginternliteral(const std::string& strLiteral);
  SBucket* regbucket(std::uint32_t nKey);
  bool regliteralat(const SLiteral& lit, const unsigned char* p, std::size_t nLength, std::size_t nKeyStart,
                    std::size_t& nStart) const;
  // The scan's work where a key may end at byte i (RegLiterals.cpp); kept
  // out of the scan's loop so that the loop keeps its few values in
  // registers.
  [[gnu::noinline]] bool regkeyat(const unsigned char* p, std::size_t nLength, std::size_t i, std::uint32_t nWindow,
                                  std::uint32_t h, std::size_t nMax);
  // Gives each expression its trigger: of its literals, the one seen on the
  // fewest lines so far (the first of its longest ones before any line),
  // and builds the lists of the expressions each literal triggers.
  void regdesignate();
  // The line's checks, after the scan: every expression triggered by a
  // literal seen on the line is a candidate when all its literals were seen.
  void regcheck(std::size_t nMax);
  // The backward scan of a line whose candidates are all found: where each
  // literal seen last begins; then the candidates whose literals cannot
  // stand in their order on the line are dropped.
  void regscanback(const unsigned char* p, std::size_t nLength);
  [[gnu::noinline]] void regbackkeyat(const unsigned char* p, std::size_t nLength, std::size_t nKeyStart,
                                      std::uint32_t nWindow, std::uint32_t h);
  void regkeeporder();

  std::size_t m_nMinPatterns;
  bool m_bDropped = false;
  bool m_bActive = false;
  // Built: the literals, grouped by key; per expression its distinct
  // literals (m_patLits[m_patFirst[k] .. m_patFirst[k + 1]), m_need[k] of
  // them, in the order a match holds them); per literal the expressions it
  // triggers
  // (m_trigPatterns[m_trigFirst[l] .. m_trigFirst[l + 1])).
  std::vector<unsigned char> m_pool;
  std::vector<SLiteral> m_lits;
  std::vector<std::uint32_t> m_patFirst;
  std::vector<std::uint32_t> m_patLits;
  std::vector<std::uint8_t> m_need;
  std::vector<std::uint32_t> m_trigFirst;
  std::vector<std::uint32_t> m_trigPatterns;
  // The keys: a bit per hash for the byte-by-byte test (m_keyBits as built,
  // m_liveBits the scan's copy, from which the hash of a key whose literals
  // were all seen on the line is cleared until the line ends), the hashes
  // that more than one key has (never cleared), then the buckets (open
  // addressing by the same hash).
  std::vector<std::uint64_t> m_keyBits;
  std::vector<std::uint64_t> m_liveBits;
  std::vector<std::uint64_t> m_sharedBits;
  std::vector<std::uint32_t> m_cleared;
  std::vector<SBucket> m_buckets;
  unsigned m_nKeyShift = 32;
  unsigned m_nBucketShift = 32;
  // While adding: the table that makes one literal of equal ones.
  std::vector<std::uint32_t> m_intern;
  std::vector<std::string> m_literals;  // one program's, reused
  std::vector<std::uint32_t> m_order;   // their order by length, reused
  // The programs, one after the other in blocks, where each stands and its
  // size; empty when they pass REG_SET_SUBSET_PROGRAM_BYTES.
  std::vector<std::vector<unsigned char>> m_programBlocks;
  std::vector<std::uint64_t> m_programAt;  // block << 32 | offset in it
  std::vector<std::uint32_t> m_programSize;
  std::size_t m_nProgramBytes = 0;
  bool m_bProgramsDropped = false;
  // Per line: the line's number stamps what was seen on it; the literals
  // seen on it; the candidates found.
  std::uint32_t m_nLine = 0;
  std::vector<std::uint32_t> m_seen;
  std::vector<std::uint32_t> m_candidates;
  // The checks' work since the triggers were last chosen: past
  // REG_SET_PREFILTER_DESIGNATE_WORK times the expressions' literals, they
  // are chosen again from the lines seen (a choice costs about that).
  std::size_t m_nCheckWork = 0;
  std::size_t m_nDesignations = 0;
  // Whether the filter pays, judged as the required-byte test is.
  CRegSkipJudge<REG_SET_PREFILTER_WINDOW, REG_SET_PREFILTER_MIN_SKIP, REG_SET_PREFILTER_SAMPLE> m_judge;
};
