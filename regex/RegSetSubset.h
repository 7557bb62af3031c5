// The set matcher's run over a few of its expressions: when the literal
// prefilter (RegLiterals.h) finds that a line holds all the literals of only
// a few expressions, only those can match it, and a DFA over them alone
// decides it instead of the whole list's DFAs, which a line that holds the
// first words of many expressions drives through state after new state.
//
// Entry point: CRegSubsetRuns::regmatch (per line that the prefilter lets
// through). Cost: one look-up per byte once the DFA's states are cached, as
// any shard; building a DFA for a subset not kept costs time linear in its
// programs, and is done only for a line of at least
// REG_SET_SUBSET_LINE_BYTES_PER_PROGRAM_BYTE bytes per program byte, so
// within the line's work budget. Memory: at most REG_SET_SUBSET_DFAS DFAs,
// each of programs of at most REG_SET_SHARD_NFA_STATES bytes and a state
// cache of at most REG_SET_SUBSET_CACHE_BYTES.
//
// Invariant relied on by the set matcher: a line on which only the
// candidates can match (every other expression lacks one of its literals
// there) matches the list exactly when it matches one of the candidates,
// which is what the DFA over them answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CRegDfa;
class CRegLiteralFilter;
struct SRegDfaBuild;
struct SRegDfaScratch;

class CRegSubsetRuns {
 public:
  // pScratch: the closure marks of the set, shared (one DFA runs at a time).
  // bAlways: a DFA is built for any line, however short (tests, so that
  // every line with few candidates takes this path).
  CRegSubsetRuns(SRegDfaScratch* pScratch, bool bAlways);
  ~CRegSubsetRuns();
  CRegSubsetRuns(const CRegSubsetRuns&) = delete;
  CRegSubsetRuns& operator=(const CRegSubsetRuns&) = delete;

  // Decides the subject by the DFA over the filter's candidates (sorted
  // here) when that pays: bDecided is then true and the answer returned;
  // else bDecided is false and the caller walks the whole list.
  // std::bad_alloc may leave it (building a DFA); nothing is kept half built.
  bool regmatch(const CRegLiteralFilter& filter, const char* pSubject, std::size_t nLength, bool& bDecided);

  std::size_t regruns() const { return m_nRuns; }
  std::size_t regbuilds() const { return m_nBuilds; }
  std::size_t regmemorybytes() const;

 private:
  struct SEntry {
    std::vector<std::uint32_t> patterns;
    std::unique_ptr<CRegDfa> pDfa;
    std::uint64_t nUsed = 0;
  };
  SRegDfaScratch* m_pScratch;
  bool m_bAlways;
  std::unique_ptr<SRegDfaBuild> m_pBuild;
  std::vector<SEntry> m_entries;
  std::vector<std::uint32_t> m_sorted;  // the candidates, sorted
  std::vector<const unsigned char*> m_programBytes;
  std::vector<int> m_programSizes;
  std::uint64_t m_nClock = 0;
  std::size_t m_nRuns = 0;
  std::size_t m_nBuilds = 0;
};
