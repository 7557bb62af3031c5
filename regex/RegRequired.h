// The bytes a shard of the set matcher needs: a few bytes of which every
// match consumes at least one, found on the shard's NFA, and the scan that
// tells whether a line holds any of them. A line that holds none cannot
// match in that shard: the shard is skipped for it at the cost of the scan.
//
// Entry points: CRegRequiredBytes::regfind (once per shard, when it is
// built) and CRegRequiredBytes::regcontains (per line). Cost: regfind is at
// most REG_SET_REQUIRED_ROUNDS breadth-first walks over the NFA's states and
// edges; regcontains reads the line once, 16 bytes per step where SSE2 is
// there (a byte per step elsewhere), and stops at the first needle.
//
// Invariant relied on by the set matcher: when regfind returns true, every
// path from a start state to a match state takes at least one consume edge
// whose byte set lies inside the needles' bytes. Assertions are taken as
// passable (so the paths considered are a superset of those a search can
// take), and a match consumes its bytes from the line, so a line in which
// regcontains finds no needle has no match in the shard. A line that ends
// early at a NUL is scanned past it: that can only find a needle the search
// never reaches, which costs the walk, never an answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "RegBudgets.h"

// Whether a test that lets lines skip a walk pays for itself: it is asked
// of every line while at least one line in nMinSkip of a window of nWindow
// skips, else of every nSample-th line until a window of those shows that
// it pays again. One kept on (regkeepon) is always wanted.
template <std::size_t nWindow, std::size_t nMinSkip, std::size_t nSample>
class CRegSkipJudge {
 public:
  void regkeepon() { m_bKeepOn = true; }
  bool regwanted() {
    if (m_bPays || m_bKeepOn) return true;
    if (++m_nUnasked < nSample) return false;
    m_nUnasked = 0;
    return true;
  }
  // Counts one answer of the test in the window; returns it.
  bool regcount(bool bSkips) {
    m_nSkipped += bSkips ? std::size_t{1} : std::size_t{0};
    if (++m_nAsked == nWindow) {
      m_bPays = m_nSkipped * nMinSkip >= m_nAsked;
      m_nAsked = 0;
      m_nSkipped = 0;
    }
    return bSkips;
  }

 private:
  // From the lines of the current window: asked of them, and skipped; and
  // the times it was not wanted since it last was.
  bool m_bKeepOn = false;
  bool m_bPays = true;
  std::size_t m_nAsked = 0;
  std::size_t m_nSkipped = 0;
  std::size_t m_nUnasked = 0;
};

// The NFA as regfind reads it: per state, its edges
// edges[firstEdge[s] .. firstEdge[s + 1]) and whether it accepts; per
// byte set, its 256 bits as 4 words.
struct SRegRequiredEdge {
  std::int32_t nTarget;
  std::int32_t nSet;  // byte set the edge consumes; -1: none (a split or an assertion)
};
struct SRegRequiredGraph {
  std::vector<std::uint32_t> firstEdge;  // one more than the states
  std::vector<SRegRequiredEdge> edges;
  std::vector<std::uint8_t> accepts;     // per state, nonzero: a match state
  std::vector<std::int32_t> starts;
  std::vector<std::uint64_t> setBits;    // 4 words per byte set
  // regfind's own work, kept here so that one graph filled again for shard
  // after shard takes its memory once (memory freed and taken again per
  // shard leaves holes among what the shards keep).
  // via and from are read only for states whose seen mark is the current
  // walk's: nothing is cleared between walks, or between shards.
  mutable std::vector<std::int64_t> via;
  mutable std::vector<std::int32_t> from;
  mutable std::vector<std::uint32_t> seen;
  mutable std::uint32_t nWalk = 0;
  mutable std::vector<std::int32_t> queue;
  mutable std::vector<int> weighed;
};

class CRegRequiredBytes {
 public:
  // Looks for at most REG_SET_REQUIRED_NEEDLES needles (a byte, or an ASCII
  // letter in both cases) that every match needs one of. False when there
  // is none that few (a list of unlike expressions, a match of no bytes, a
  // path of wide byte sets only): the test then stays off.
  bool regfind(const SRegRequiredGraph& graph);
  bool regactive() const { return m_nNeedles > 0; }
  // True when some byte of [p, p + nLength) is one of the needles (always
  // true while the test is off).
  bool regcontains(const unsigned char* p, std::size_t nLength) const;
  // Whether the set matcher should ask the test now (per line, or per
  // batch of lines). A test that let fewer than one line in
  // REG_SET_REQUIRED_MIN_SKIP skip over the last REG_SET_REQUIRED_WINDOW
  // lines it was asked about costs more than it saves (most lines hold a
  // needle, and are scanned up to it for nothing): it is then wanted only
  // every REG_SET_REQUIRED_SAMPLE-th time until a window of those lines
  // shows that it pays again. A test kept on (regkeepon) is always wanted;
  // one that is off, never.
  bool regwanted();
  // True when the line may skip the shard (it holds no needle); counted in
  // the window that judges whether the test pays.
  bool regskips(const unsigned char* p, std::size_t nLength);
  // Asked of every line whatever it saves: the shard of a hostile
  // expression, whose walk costs far more than any scan.
  void regkeepon() { m_judge.regkeepon(); }
  // The needles' bytes (a letter needle gives both cases), for tests.
  std::vector<unsigned char> regneedlebytes() const;

 private:
  // Needle k: the byte m_chNeedle[k], compared with the line's byte or,
  // when m_bFold[k], with the line's byte | 0x20 (which equals a lower-case
  // letter exactly for the letter's two cases). Unused slots repeat needle 0.
  unsigned char m_chNeedle[REG_SET_REQUIRED_NEEDLES] = {};
  bool m_bFold[REG_SET_REQUIRED_NEEDLES] = {};
  int m_nNeedles = 0;
  // The same as a table, for the bytes a 16-byte step does not cover.
  bool m_bIsNeedle[256] = {};
  // Whether the test pays.
  CRegSkipJudge<REG_SET_REQUIRED_WINDOW, REG_SET_REQUIRED_MIN_SKIP, REG_SET_REQUIRED_SAMPLE> m_judge;
};
