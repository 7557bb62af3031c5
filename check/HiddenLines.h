// The suppressed lines a developer must read, named by --explain and --stats
// on standard error: each line judged alone by the diagnostic detector as it
// comes (a diagnostic, a line of a failure block, a test's start line once
// its failure showed), and, once the input has ended, the lines the miner's
// own whole-log rules find in a failure's context
// (CSuggestMiner::MarkWholeLog: the lines after a failure up to the first of
// a template also seen outside failures, and those more indented than it)
// with every other line of the same text, as the miner never drops such a
// text: --explain warns on the lines --suggest keeps for that reason.
//
// Entry point: CHiddenLines (Look for every line in order, then Report).
// Cost: per line the detector twice (here and in the miner) and the miner's
// Add (one hash look-up, the template tree's bounded look-up for a new
// text), one more look-up for a suppressed line; memory the miner's,
// bounded by SUGGEST_MEMORY_BYTES with the line numbers of its runs, plus 12
// bytes per text it holds, a string per entry that suppressed a line, and
// 16 bytes for each of the first EXPLAIN_RECORDED_LINES suppressed lines
// (those that can be named; later ones are counted). A line the miner holds
// no text of (past its budget, longer than SUGGEST_MAX_LINE_LENGTH) is
// judged alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CheckBudgets.h"
#include "Diagnostics.h"
#include "Streams.h"

class CSuggestMiner;

class CHiddenLines {
 public:
  // nExamples: the lines named in each warning; the rest are counted.
  explicit CHiddenLines(std::size_t nExamples = EXPLAIN_DIAGNOSTIC_EXAMPLES);
  ~CHiddenLines();
  CHiddenLines(const CHiddenLines&) = delete;
  CHiddenLines& operator=(const CHiddenLines&) = delete;

  // Line nLine (1-based; every line of the input, in order) with its
  // decision text; `where` names the entry that suppressed it, empty when
  // the line is kept.
  void Look(std::uint64_t nLine, const std::string& where, std::string_view text);
  // Once the input has ended: the warnings, the lines judged alone first,
  // then those of a failure's context. Nothing when no such line was
  // suppressed.
  void Report(platform::COutputStream& errors);

 private:
  void AddAlone(std::uint64_t nLine, const std::string& where, std::string_view text);

  std::size_t m_nExamples;
  // Judged alone.
  CDiagnosticTracker m_tracker;
  std::uint64_t m_nAlone = 0;
  std::vector<std::pair<std::uint64_t, std::string>> m_aloneExamples;
  std::uint64_t m_nOpenStepLine = 0;  // 0: no suppressed start line waits
  std::string m_strOpenStepWhere;
  // Judged by the whole log: per text the miner holds, the entry that
  // suppresses it (the lists decide a line by its text) in m_wheres + 1, 0
  // when it is kept, and its suppressed lines.
  struct CSuppressedText {
    std::uint32_t m_nWhere = 0;
    std::uint64_t m_nLines = 0;
  };
  struct CSuppressedLine {
    std::uint64_t m_nLine = 0;
    std::size_t m_nKept = 0;
  };
  std::unique_ptr<CSuggestMiner> m_pMiner;
  std::vector<CSuppressedText> m_suppressed;
  std::vector<CSuppressedLine> m_recorded;  // the first EXPLAIN_RECORDED_LINES, in log order
  std::vector<std::string> m_wheres;
  std::unordered_map<std::string, std::uint32_t> m_whereIndex;
};
