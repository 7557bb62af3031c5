// Suggesting pattern entries from a log (`muffra-check --suggest`): the
// lines the current lists keep are streamed once through the diagnostic
// detector (Diagnostics.h) and the template tree (LogClusters.h); the largest
// templates are written as patterns (TemplatePattern.h), each checked with
// Muffra's own engine against every line kept in memory, and the safe ones
// that drop most lines offered, one entry per line.
// Entry points: CSuggestMiner (the miner in steps, with its figures),
// MineSuggestions (a stream mined, the entries chosen and reported) and
// RunSuggest (the mode).
//
// Cost: one pass over the input; per line the detector, one hash look-up
// and, for a line not seen before, the tree's bounded look-up. Memory: what
// the lines kept, the tree and the clusters hold is counted and bounded by
// SUGGEST_MEMORY_BYTES whatever the input; past it lines are still counted
// (and mined while they fit a known template) but not kept. A line longer
// than SUGGEST_MAX_READ_LINE_BYTES is read in pieces (LongLines.h), never
// whole; of a long line that must stay its edges and bytes are kept. Choosing
// compiles at most SUGGEST_MAX_CANDIDATES patterns and asks each of them
// once per line kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Diagnostics.h"
#include "LineIndex.h"
#include "LogClusters.h"
#include "LongLines.h"
#include "CheckBudgets.h"
#include "Streams.h"

class CCheckedLists;

// The budgets of --suggest are named with the checker's others in
// CheckBudgets.h.

struct CSuggestion {
  std::string m_strPattern;      // one entry of MuffraLinesRE.txt
  std::uint64_t m_nLines = 0;    // kept lines it drops that no earlier suggestion drops
  std::uint64_t m_nForeign = 0;  // of those, lines of other templates
  std::string m_strExample;      // the first such line
};

// What the miner saw.
struct CSuggestFigures {
  std::uint64_t m_nLines = 0;         // lines given to Add
  std::uint64_t m_nMustStay = 0;      // of those, lines that must stay
  std::uint64_t m_nTooLong = 0;       // longer than SUGGEST_MAX_LINE_LENGTH: counted only
  std::uint64_t m_nNotMined = 0;      // no template had room for them (the budget was spent)
  std::uint64_t m_nLeafFull = 0;      // like none of the SUGGEST_MAX_CLUSTERS_PER_LEAF templates of their leaf
  std::uint64_t m_nNotKept = 0;       // mined, but past the budget: entries were not checked against them
  std::uint64_t m_nMustStayNotKept = 0;  // lines that must stay, past the budget to be kept
};

// The miner: lines in, one at a time, in log order; suggestions out.
class CSuggestMiner {
 public:
  CSuggestMiner();
  ~CSuggestMiner();
  CSuggestMiner(const CSuggestMiner&) = delete;
  CSuggestMiner& operator=(const CSuggestMiner&) = delete;

  // One line the lists keep (the decision text: before any NUL, end trimmed).
  void Add(std::string_view line);
  // One line longer than SUGGEST_MAX_LINE_LENGTH read in pieces: the
  // detector sees its head, with a diagnostic anywhere in it; when it must
  // stay, what `reader` kept of it is kept.
  void AddCut(const CLongLineReader& reader);
  // At most nTop suggestions, most lines first. Every one compiles, matches
  // every kept line of its template, drops no kept line that must stay,
  // keeps SUGGEST_MIN_PURITY_PERCENT purity and comes from at least
  // SUGGEST_MIN_LINES distinct lines (a template) or SUGGEST_MIN_REPEATS
  // repeats of one line (a literal).
  std::vector<CSuggestion> Choose(std::size_t nTop);

  const CSuggestFigures& Figures() const { return m_figures; }
  // The bytes counted against SUGGEST_MEMORY_BYTES.
  std::size_t Bytes() const;

 private:
  struct CKeptLine {
    std::string_view m_text;  // in m_chunks
    std::uint64_t m_nCount = 0;
    std::uint64_t m_nFirst = 0;
    std::size_t m_nCluster = CLogClusters::NONE;
    bool m_bMustStay = false;
    CLineKinds m_kinds;  // what the line is alone, asked once
  };
  std::string_view KeepText(std::string_view text);
  // Keeps what was kept of a long line that must stay, or, past the budget,
  // the bytes it shares with the others not kept.
  void KeepLong(CLongLine line);
  // Marks a line seen before as one that must stay.
  void KeepOpenStep(std::string_view line);

  CDiagnosticTracker m_tracker;
  CLogClusters m_clusters;
  CLineTokens m_tokens;
  CLongLineReader m_longReader;  // a long line read whole, its edges taken
  std::vector<CKeptLine> m_lines;
  CLineIndex m_indexOfText;  // m_lines by their text
  std::vector<std::string> m_chunks;  // the kept texts, in blocks that never move
  std::vector<CLongLine> m_longLines;  // long lines that must stay
  CLongLine m_longRest;                // past the budget: the bytes all of them hold
  bool m_bLongRest = false;            // some long line that must stay is in m_longRest
  std::size_t m_nTextBytes = 0;
  CSuggestFigures m_figures;
};

// The mining and the choosing of --suggest, with its report: reads the
// lines of `input`, leaves out those the lists already drop, and returns at
// most nTop suggestions, in order, having written the counts, each entry with
// its lines and one example, and the purity to `errors`. --suggest and
// --suggest --append both call it, so they offer the very same entries.
std::vector<CSuggestion> MineSuggestions(CCheckedLists& lists, platform::CInputStream& input,
                                         platform::COutputStream& errors, std::size_t nTop);

// --suggest: MineSuggestions, then the entries, one per line and nothing
// else, to `output`. Returns the exit status (0).
int RunSuggest(CCheckedLists& lists, platform::CInputStream& input, platform::COutputStream& output,
               platform::COutputStream& errors, std::size_t nTop);
