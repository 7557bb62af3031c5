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
// SUGGEST_MEMORY_BYTES whatever the input (the runs after lines that must
// stay too, four bytes a line); past it lines are still counted (and mined
// while they fit a known template) but not kept, and a line that must stay
// leaves its first SUGGEST_UNKEPT_HEAD_BYTES. A line longer than
// SUGGEST_MAX_READ_LINE_BYTES is read in pieces (LongLines.h), never whole;
// of a long line that must stay its edges and bytes are kept. Choosing
// tokenizes each kept line three times (the units' names) and once more
// where it holds a '/' (the run's folder, at most SUGGEST_MAX_RUN_FOLDERS
// folders counted), compiles at most SUGGEST_MAX_CANDIDATES patterns and asks each of them once per line kept,
// and again for at most SUGGEST_OUTCOME_PROBE_LINES lines with a failure's
// word or count put in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Diagnostics.h"
#include "LineIndex.h"
#include "LongLines.h"
#include "CheckBudgets.h"
#include "LogClusters.h"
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

// What the verifier says of a candidate pattern: taken, or the one reason it
// was refused.
enum EVerdict {
  VERDICT_ACCEPTED,
  VERDICT_NO_PATTERN,        // the template keeps too little constant text to be written
  VERDICT_OFFERED,           // the same pattern was taken already
  VERDICT_INVALID,           // the engine does not compile it
  VERDICT_TOO_GENERAL,       // it matches texts of no message at all
  VERDICT_UNKEPT_MUST_STAY,  // it may match a line that must stay, of which only the beginning was kept
  VERDICT_LONG_MUST_STAY,    // it may match a long line that must stay, of which its edges and bytes were kept
  VERDICT_MISSES_OWN,        // it misses a line it was written from
  VERDICT_MUST_STAY,         // it matches a line that must stay
  VERDICT_OPENS_UNIT,        // it matches a line that opens a unit a later line closes with an outcome
  VERDICT_TELLS_OUTCOME,     // it matches one of its lines with a failure's word or count put in
  VERDICT_IMPURE,            // too many of the lines it drops are of other messages
  VERDICT_COUNT
};
const char* VerdictName(EVerdict eVerdict);

// A pattern a generator offers the verifier, and what it was written from.
struct CCandidateSource {
  std::string m_strPattern;                    // empty when none could be written
  std::size_t m_nCluster = CLogClusters::NONE;  // its template; NONE for a pattern of several
  std::vector<std::size_t> m_ownClusters;      // a pattern of several: its templates
  std::vector<std::size_t> m_siblingClusters;  // templates it may drop as lines of its message
  std::size_t m_nLiteral = CLogClusters::NONE;  // a literal: the first kept line it was written as
  std::vector<std::size_t> m_literalLines;      // a literal: the kept lines (ascending) that differ from it in their numbers alone
  std::uint64_t m_nWeight = 0;                 // lines of the log it was written from
};

// A candidate the verifier took: the kept lines it matches, and whose they are.
struct CCandidate {
  std::string m_strPattern;
  std::vector<std::size_t> m_matches;  // indices of the kept lines it matches
  std::vector<bool> m_own;             // per match: a line of the template(s) it was written from
  std::uint64_t m_nOwnWeight = 0;      // lines of the log among them that are its own
  // The least lines it must still drop to be offered: SUGGEST_MIN_LINES for
  // a template, SUGGEST_MIN_REPEATS for a literal line.
  std::uint64_t m_nMinLines = SUGGEST_MIN_LINES;
};

// True when token nAt is a count of none next to a word that tallies what
// went wrong ("Failures: 0,", "0 failed", "lost: 0"): such a token is kept
// as written by the clustering, literals and the verifier's probes.
bool IsZeroTally(const std::vector<std::string_view>& tokens, std::size_t nAt);

// A line repeated without variation as an entry: "^TEXT$" with its numbers
// by their shape (a digit run [0-9]+, an address "0x..." 0x[0-9a-f]+), but
// a count of none next to a tally word as written.
std::string WriteShapedLiteralPattern(std::string_view line);

// A line the whole-log rules found in a failure's context (MarkWholeLog):
// its number and the failure's, 0-based among the lines given to the miner,
// and its text's kept index.
struct CContextLine {
  std::uint64_t m_nLine = 0;
  std::uint64_t m_nFailure = 0;
  std::size_t m_nKept = 0;
};

// What the miner saw.
struct CSuggestFigures {
  std::uint64_t m_nLines = 0;         // lines given to Add
  std::uint64_t m_nMustStay = 0;      // of those, lines that must stay
  std::uint64_t m_nTooLong = 0;       // longer than SUGGEST_MAX_LINE_LENGTH: counted only
  std::uint64_t m_nNotMined = 0;      // no template had room for them (the budget was spent)
  std::uint64_t m_nLeafFull = 0;      // like none of the SUGGEST_MAX_CLUSTERS_PER_LEAF templates of their leaf
  std::uint64_t m_nNotKept = 0;       // mined, but past the budget: entries were not checked against them
  std::uint64_t m_nMustStayNotKept = 0;  // lines that must stay, past the budget to be kept (their beginnings are)
  std::uint64_t m_verdicts[VERDICT_COUNT] = {};  // candidates per verdict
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
  // At most nTop suggestions, most lines first: the generators write
  // candidates (patterns of several templates, then template by template,
  // largest first, with its repeated lines as literals where the template
  // is refused for a reason of its own), Verify takes or refuses each, and
  // Cover picks again and again the one that drops most lines not dropped
  // yet. Every one taken compiles, matches every kept line it was written
  // from, drops no line that must stay (long ones judged by their edges and
  // bytes) nor one that opens a unit, nor its
  // own lines with a failure's word or count put in, keeps
  // SUGGEST_MIN_PURITY_PERCENT purity and comes from at least
  // SUGGEST_MIN_LINES distinct lines (a template) or SUGGEST_MIN_REPEATS
  // repeats of one line (a literal).
  std::vector<CSuggestion> Choose(std::size_t nTop);

  // Folders of this machine (the checkout, the home folder) that a pattern
  // writes as any path instead; a folder shorter than
  // SUGGEST_MIN_LOCAL_FOLDER_BYTES ("/") is left alone.
  void SetLocalFolders(std::vector<std::string> folders);

  // The whole-log rules, once every line is in: the lines of a failure's
  // context and those that open a unit become lines that must stay. Choose
  // starts with it; --explain asks it to name the lines the miner would keep.
  void MarkWholeLog();
  // Before the first line: keep the number of every line of a run (8 bytes
  // each, within the budget), so that MarkWholeLog lists the lines it found
  // in a failure's context, in log order.
  void RecordContextLines() { m_bContextLines = true; }
  const std::vector<CContextLine>& ContextLines() const { return m_contextLines; }
  // The kept index of a text (CLineIndex::NONE when the miner holds none).
  std::size_t KeptIndex(std::string_view text) const;
  std::string_view KeptText(std::size_t nKept) const { return m_lines[nKept].m_text; }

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
    bool m_bOpensUnit = false;  // MarkUnitOpeners: it opens a unit a later line closes
    std::uint64_t m_nOutside = 0;  // occurrences outside the runs of lines after a line that must stay
    CLineKinds m_kinds;  // what the line is alone, asked once
  };
  // Per template, while the verifier looks at a pattern of several.
  enum EMark : unsigned char { MARK_NONE, MARK_OWN, MARK_SIBLING };
  // The state of one Choose.
  struct CChoice {
    std::vector<std::vector<std::size_t>> m_members;  // per template: its kept lines that may go
    std::vector<std::size_t> m_order;                 // the templates, heaviest first
    std::vector<EMark> m_mark;                        // per template
    std::vector<CCandidate> m_accepted;
    std::size_t m_nTried = 0;
  };
  struct CUnitName {
    std::uint64_t m_nFirstClose = UINT64_MAX;  // the first line that closes it with an outcome
    std::uint64_t m_nLines = 0;                // the lines of the log that hold it (repeats counted)
  };

  std::string_view KeepText(std::string_view text);
  // Keeps what was kept of a long line that must stay, or, past the budget,
  // the bytes it shares with the others not kept.
  void KeepLong(CLongLine line);
  // Marks a line seen before as one that must stay.
  void KeepOpenStep(std::string_view line);
  // Opens a run after a failure or counts a line into the open one; true
  // when the line belongs to the open run. nFound is the line's kept index
  // when it was seen before.
  bool FollowRuns(bool bMustStay, bool bFailure, const CLineKinds& kinds, std::size_t nFound);
  // Whether nMore entries of the runs fit the budget, growth included.
  bool RoomForRuns(std::size_t nMore) const;
  // A line that must stay and cannot be kept: its beginning is.
  void KeepUnkeptHead(std::string_view line);
  // The line just added (its kept index, or NONE) in or out of a run after a
  // line that must stay.
  void NoteRun(std::size_t nKept, bool bInRun);
  // Marks the lines of the runs up to the first of a template that also
  // occurs outside them as lines that must stay.
  void MarkFailureContexts();

  // The generators.
  void GroupMembers(CChoice& choice) const;
  std::unordered_map<std::string, std::vector<std::size_t>> GroupBy(const CChoice& choice,
                                                                    std::string (*pKey)(const CLogCluster&)) const;
  void SpanCandidates(const CChoice& choice, std::vector<CCandidateSource>& out) const;
  void HeadCandidates(const CChoice& choice, std::vector<CCandidateSource>& out) const;
  CCandidateSource TemplateCandidate(const CChoice& choice, std::size_t nCluster) const;
  std::vector<CCandidateSource> LiteralCandidates(const CChoice& choice, std::size_t nCluster) const;
  // The verifier: the one place a candidate is refused.
  void MarkUnitOpeners();
  bool IsOwnLine(const CCandidateSource& source, const CChoice& choice, std::size_t n) const;
  bool IsSiblingLine(const CCandidateSource& source, const CChoice& choice, std::size_t n) const;
  EVerdict Verify(const CCandidateSource& source, CChoice& choice, CCandidate& candidate) const;
  // Adds the folders the log's paths show its run worked in to the local
  // folders.
  void AddRunFolders();
  std::string WithoutLocalFolders(const std::string& pattern) const;
  EVerdict Try(CCandidateSource source, CChoice& choice);
  // The cover.
  bool EnoughChosen(const CChoice& choice, std::size_t nTop, std::uint64_t nNextWeight) const;
  std::vector<CSuggestion> Cover(const CChoice& choice, std::size_t nTop) const;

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
  // The runs: after each failure (RUN_START, then the failure's own kept
  // index), the kept index of each line that follows (NO_LINE when not
  // kept), up to the next failure or a line that starts a step, at most
  // SUGGEST_CONTEXT_RUN_LINES.
  static constexpr std::uint32_t RUN_START = UINT32_MAX, NO_LINE = UINT32_MAX - 1;
  std::vector<std::uint32_t> m_runs;
  std::size_t m_nRunLeft = 0;  // lines the open run may still hold
  std::uint32_t m_nRuns = 0;   // runs opened so far
  std::uint64_t m_nSinceFailure = UINT64_MAX / 2;  // lines since the last failure
  struct CClusterRuns {
    std::uint32_t m_nLastRun = UINT32_MAX;  // the last run a line of the template was met in
    std::uint32_t m_nRuns = 0;              // the runs it was met in
  };
  std::vector<CClusterRuns> m_clusterRuns;  // per template
  std::vector<std::string> m_localFolders;
  std::vector<std::string> m_unkeptHeads;  // folded, at most SUGGEST_UNKEPT_HEAD_BYTES each
  bool m_bUnkeptOverflow = false;          // more than SUGGEST_MAX_UNKEPT_HEADS: nothing is offered
  CSuggestFigures m_figures;
  bool m_bContextLines = false;            // RecordContextLines was asked
  std::vector<std::uint64_t> m_runLines;   // then, per entry of m_runs, its line's number
  std::vector<CContextLine> m_contextLines;  // and, after MarkWholeLog, the lines of the contexts (at most one per entry of m_runs)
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
