// The literal prefilter of a large list: the literals every match of each
// expression must hold, and the scan that tells whether a line holds all
// the literals of at least one expression. A line that holds them for none
// cannot match any expression of the list: the set matcher answers "no"
// for it at the cost of the scan, without a walk of its shards.
//
// Entry points: regrequiredliterals (the literals of one program),
// CRegLiteralFilter::regadd / regfinish (once per program, while the set is
// built) and CRegLiteralFilter::regskips (per line). Cost: regadd is linear
// in the program; regfinish linear in the literals (one sort);
// regpossible reads the line once, a table look-up and a bit test a byte,
// and at a byte where some literal's 4-byte key ends, compares the at most
// REG_SET_PREFILTER_BUCKET_LITERALS literals of that key (each at most
// REG_SET_PREFILTER_LITERAL_BYTES bytes), and, the first time a literal is
// seen on the line, counts it for the expressions that need it.
//
// Invariant relied on by the set matcher: for every expression kept, every
// match of it holds each of its literals (folded: ASCII letters in lower
// case, on the line's folded bytes; every other byte as it is). A literal
// is taken only from the expression's main sequence, before any choice or
// loop of more than one byte: consecutive items that each consume one known
// byte (a literal byte, or a set of a letter in both cases). Folding and
// cutting a literal to a prefix only weaken it, and a line ends at its
// first NUL for the search while the scan reads past it: both can only let
// a line through, never keep back one that matches.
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
  // drops the filter (it holds nothing more from then on). Throws nothing.
  void regadd(const unsigned char* pProgram, int nSize) noexcept;
  // Ends the adding: true when the filter is kept (the list is large
  // enough, every expression has literals, and no key has more than
  // REG_SET_PREFILTER_BUCKET_LITERALS literals). Throws nothing.
  bool regfinish() noexcept;
  bool regactive() const { return m_bActive; }

  // True when the line holds every literal of some expression (it may then
  // match); false when no expression can match it.
  bool regpossible(const unsigned char* p, std::size_t nLength);
  // Whether the set matcher should ask the filter now: as the required-byte
  // test judges itself (RegRequired.h), over windows of
  // REG_SET_PREFILTER_WINDOW lines, sampled while it lets too few lines skip.
  bool regwanted();
  // True when the line skips the list; counted in the window.
  bool regskips(const unsigned char* p, std::size_t nLength);

  std::size_t regpatterns() const { return m_bActive ? m_patterns.size() : m_need.size(); }
  std::size_t regliterals() const { return m_lits.size(); }
  std::size_t regmemorybytes() const;

 private:
  // A literal: its folded bytes in m_pool, and where its key (the 4 bytes
  // the scan finds it by) stands in it.
  // The line it was last seen on sits beside it: one cache line per
  // literal looked at.
  struct SLiteral {
    std::uint32_t nOffset;
    std::uint16_t nLength;
    std::uint16_t nKeyAt;
    std::uint32_t nSeen;
  };
  // A key's literals; once all of them were seen on a line, the key is
  // passed over on the rest of it without looking at them.
  struct SBucket {
    std::uint32_t nKey;
    std::uint32_t nFirst;  // first literal of the key; the bucket's literals follow
    std::uint32_t nSeenLine;
    std::uint16_t nCount;      // 0: an empty slot
    std::uint16_t nSeenCount;  // of its literals, seen on line nSeenLine
  };
  // An expression: the line it was last counted on, its literals seen
  // there, and its distinct literals.
  struct SPattern {
    std::uint32_t nSeen;
    std::uint8_t nCount;
    std::uint8_t nNeed;
  };
  void regdrop() noexcept;
  std::uint32_t reginternliteral(const std::string& strLiteral);
  SBucket* regbucket(std::uint32_t nKey);
  // The first sighting of literal nLiteral on this line: true when an
  // expression now has all its literals.
  bool regcount(std::uint32_t nLiteral);

  std::size_t m_nMinPatterns;
  bool m_bDropped = false;
  bool m_bActive = false;
  // Built: the literals, grouped by key; per literal the expressions that
  // need it (m_patternsOf[m_firstPattern[l] .. m_firstPattern[l + 1]));
  // per expression (m_need while adding, m_patterns once built) the number
  // of its distinct literals.
  std::vector<unsigned char> m_pool;
  std::vector<SLiteral> m_lits;
  std::vector<std::uint32_t> m_firstPattern;
  std::vector<std::uint32_t> m_patternsOf;
  std::vector<std::uint8_t> m_need;
  // The keys: a bit per hash for the byte-by-byte test, then the buckets
  // (open addressing by the same hash).
  std::vector<std::uint64_t> m_keyBits;
  std::vector<SBucket> m_buckets;
  unsigned m_nKeyShift = 32;
  unsigned m_nBucketShift = 32;
  // While adding: the pattern-literal pairs, and the table that makes one
  // literal of equal ones.
  std::vector<std::uint32_t> m_pairLiteral;
  std::vector<std::uint32_t> m_pairPattern;
  std::vector<std::uint32_t> m_intern;
  std::vector<std::string> m_literals;  // one program's, reused
  // Per line: the line's number stamps what was seen on it.
  std::uint32_t m_nLine = 0;
  std::vector<SPattern> m_patterns;
  // Whether the filter pays, judged as the required-byte test is.
  CRegSkipJudge<REG_SET_PREFILTER_WINDOW, REG_SET_PREFILTER_MIN_SKIP, REG_SET_PREFILTER_SAMPLE> m_judge;
};
