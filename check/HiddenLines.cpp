// The suppressed lines a developer must read: the detector's verdict on each
// line as it comes, the miner's failure contexts once the input has ended,
// and the two warnings that name them. Entry point: CHiddenLines. Cost: see
// HiddenLines.h.
#include "HiddenLines.h"

#include <algorithm>

#include "Check.h"
#include "Suggest.h"

namespace {

// "line N (WHERE): TEXT", the text cut to EXPLAIN_EXAMPLE_BYTES.
std::string Example(std::uint64_t nLine, const std::string& where, std::string_view text) {
  std::string example = "line " + std::to_string(nLine) + " (" + where + "): ";
  example.append(text.substr(0, EXPLAIN_EXAMPLE_BYTES));
  if (text.size() > EXPLAIN_EXAMPLE_BYTES) example.append("...");
  return example;
}

}  // namespace

CHiddenLines::CHiddenLines(std::size_t nExamples)
    : m_nExamples(nExamples), m_pMiner(std::make_unique<CSuggestMiner>()) {
  m_pMiner->RecordContextLines();
}

CHiddenLines::~CHiddenLines() = default;

void CHiddenLines::Look(std::uint64_t nLine, const std::string& where, std::string_view text) {
  m_pMiner->Add(text);
  const CLineKinds kinds = ClassifyLine(text);
  const bool bMustStay = m_tracker.MustStay(text, kinds);
  const std::string_view openStep = m_tracker.OpenStepToKeep();
  // The tracker's open step is the last start line seen (none once its
  // verdict came), the one remembered below: a test's start line becomes
  // one that must stay after the fact, when a failure shows up in its test.
  if (!openStep.empty() && m_nOpenStepLine != 0) {
    AddAlone(m_nOpenStepLine, m_strOpenStepWhere, openStep);
    m_nOpenStepLine = 0;  // named once
  }
  if (kinds.m_bOpensStep) {
    // Remembered while it was suppressed and has not been named.
    m_nOpenStepLine = where.empty() || bMustStay ? 0 : nLine;
    m_strOpenStepWhere = where;
  }
  if (where.empty()) return;
  if (bMustStay) {
    AddAlone(nLine, where, text);
    return;
  }
  // A suppressed line not named alone waits for the whole log. (A start
  // line named after the fact never joins a failure's context: a step ends
  // one, and whether a line is a step is its text's.)
  const std::size_t nKept = m_pMiner->KeptIndex(text);
  if (nKept == CLineIndex::NONE) return;
  if (m_suppressed.size() <= nKept) m_suppressed.resize(nKept + 1);
  CSuppressedText& suppressed = m_suppressed[nKept];
  if (suppressed.m_nLines++ == 0) {
    const auto [found, bNew] = m_whereIndex.emplace(where, static_cast<std::uint32_t>(m_wheres.size()));
    if (bNew) m_wheres.push_back(where);
    suppressed.m_nWhere = found->second;
  }
  if (m_recorded.size() < EXPLAIN_RECORDED_LINES) m_recorded.push_back(CSuppressedLine{nLine, nKept});
}

void CHiddenLines::AddAlone(std::uint64_t nLine, const std::string& where, std::string_view text) {
  if (m_nAlone++ >= m_nExamples) return;
  m_aloneExamples.emplace_back(nLine, Example(nLine, where, text));
}

void CHiddenLines::Report(platform::COutputStream& errors) {
  if (m_nAlone > 0) {
    WriteText(errors, "muffra-check: warning: " + Count(m_nAlone, "suppressed line looks", "suppressed lines look") +
                          " like part of a diagnostic (an error, a warning, a failure or the lines that explain "
                          "one), so a developer may miss it:");
    std::sort(m_aloneExamples.begin(), m_aloneExamples.end());
    for (const auto& [nLine, example] : m_aloneExamples) WriteText(errors, "    " + example);
    if (m_nAlone > m_aloneExamples.size()) {
      WriteText(errors, "    and " + std::to_string(m_nAlone - m_aloneExamples.size()) + " more");
    }
  }
  if (m_suppressed.empty()) return;
  // The texts of a failure's context, each with the failure of its first
  // line there. A suppressed line of such a text warns when it comes after
  // that failure: in the context itself, or where the same text comes again
  // (a second run of the same tests); a line before any failure continues
  // none. Recorded lines are named in log order; the later ones, past
  // EXPLAIN_RECORDED_LINES, are counted. None of them is a line the detector
  // marks where it stands (named above): a run after a failure holds none,
  // and lines of the same text so marked are not among the suppressed.
  m_pMiner->MarkWholeLog();
  const std::vector<CContextLine>& context = m_pMiner->ContextLines();
  constexpr std::uint64_t NO_FAILURE = UINT64_MAX;
  std::vector<std::uint64_t> failureOf(m_suppressed.size(), NO_FAILURE);  // 1-based
  for (const CContextLine& line : context) {
    if (line.m_nKept < m_suppressed.size() && failureOf[line.m_nKept] == NO_FAILURE) {
      failureOf[line.m_nKept] = line.m_nFailure + 1;
    }
  }
  std::uint64_t nCount = 0;
  for (std::size_t n = 0; n < m_suppressed.size(); ++n) {
    if (failureOf[n] != NO_FAILURE) nCount += m_suppressed[n].m_nLines;  // recorded ones taken back below
  }
  std::vector<std::string> examples;
  std::size_t nContext = 0;  // the first line of `context` not before the recorded line
  for (const CSuppressedLine& line : m_recorded) {
    const std::uint64_t nFailure = failureOf[line.m_nKept];
    if (nFailure == NO_FAILURE) continue;
    if (line.m_nLine < nFailure) {
      --nCount;
      continue;
    }
    if (examples.size() >= m_nExamples) continue;
    while (nContext < context.size() && context[nContext].m_nLine + 1 < line.m_nLine) ++nContext;
    const bool bInContext = nContext < context.size() && context[nContext].m_nLine + 1 == line.m_nLine;
    const std::string why = bInContext
                                ? "continues the failure at line " + std::to_string(context[nContext].m_nFailure + 1)
                                : "the text of a line that continues the failure at line " + std::to_string(nFailure);
    examples.push_back(Example(line.m_nLine, m_wheres[m_suppressed[line.m_nKept].m_nWhere] + "; " + why,
                               m_pMiner->KeptText(line.m_nKept)));
  }
  if (nCount == 0) return;
  const bool bOne = nCount == 1;
  WriteText(errors, "muffra-check: warning: " + Count(nCount, "suppressed line continues", "suppressed lines continue") +
                        " a failure (the lines after it up to the log's usual flow, and those indented under it) or " +
                        (bOne ? "repeats" : "repeat") + " the text of a line that does, so a developer may miss " +
                        (bOne ? "it:" : "them:"));
  for (const std::string& example : examples) WriteText(errors, "    " + example);
  if (nCount > examples.size()) WriteText(errors, "    and " + std::to_string(nCount - examples.size()) + " more");
}
