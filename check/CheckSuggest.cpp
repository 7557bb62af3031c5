// muffra-check --suggest: the choosing and the reporting. The lines the
// lists keep stream through CSuggestMiner::Add (detector, tree, kept lines
// within the budget, the runs after each line that must stay); Choose marks
// the lines of a failure's context and those that open a unit, the
// generators write candidates, Verify (the one place a candidate is refused,
// with the reason) asks each of every kept line with the engine, and Cover
// picks, again and again, the one that drops most lines not dropped yet.
// Entry points: CSuggestMiner, MineSuggestions, RunSuggest. Cost: see
// Suggest.h.
#include "Suggest.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numeric>

#include "Check.h"
#include "CheckBudgets.h"
#include "Filter.h"
#include "LineRules.h"
#include "RegPattern.h"
#include "TemplatePattern.h"
#include "TokenKinds.h"

namespace {

// Texts with nothing in common but being lines: a pattern that matches one
// of them is far too general to offer.
const char* const GENERIC_PROBES[] = {"", "x", "0", "done", "hello world", "a b c d e f", "  indented line"};

// The bytes every line a pattern "^..." matches begins with, folded: the
// literal bytes after the '^' up to the first special one (a byte before a
// quantifier left out). Lines that begin otherwise need not be asked.
std::string LiteralHead(const std::string& pattern) {
  std::string head;
  if (pattern.empty() || pattern[0] != '^') return head;
  for (std::size_t i = 1; i < pattern.size();) {
    std::size_t nNext = i + 1;
    char ch = pattern[i];
    if (pattern.compare(i, 3, "[[]") == 0) {
      nNext = i + 3;
    } else if (ch == '\\' && i + 1 < pattern.size() && !regisasciiletter(static_cast<unsigned char>(pattern[i + 1])) &&
               pattern[i + 1] != '<' && pattern[i + 1] != '>') {
      ch = pattern[i + 1];
      nNext = i + 2;
    } else if (std::string_view("\\.[]()|*+?^$").find(ch) != std::string_view::npos) {
      break;
    }
    if (nNext < pattern.size() && (pattern[nNext] == '*' || pattern[nNext] == '?' || pattern[nNext] == '+')) break;
    head += static_cast<char>(regfoldascii(static_cast<unsigned char>(ch)));
    i = nNext;
  }
  return head;
}

bool BeginsWithFolded(std::string_view line, const std::string& head) {
  if (line.size() < head.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (regfoldascii(static_cast<unsigned char>(line[i])) != static_cast<unsigned char>(head[i])) return false;
  }
  return true;
}

// The words of a unit's outcome, in lower case: a line holding one as a
// token closes the unit its names name. The successes among them are never
// widened into a failure's word (an entry that drops "ok" must not drop
// "failed").
struct COutcomeWord {
  std::string_view m_word;
  bool m_bSuccess;
};
constexpr COutcomeWord OUTCOME_WORDS[] = {
    {"ok", true},         {"pass", true},      {"passed", true},  {"passing", true}, {"success", true},
    {"successful", true}, {"succeeded", true}, {"skip", true},    {"skipped", true}, {"fail", false},
    {"failed", false},    {"failure", false},  {"error", false},  {"crashed", false}};
// What a success is turned into when an entry is probed.
constexpr std::string_view FAILURE_PROBES[] = {"fail", "failed", "error"};
// Words whose count says whether something went wrong: a count of none next
// to one stays as written ("Failures: 0", "0 failed", "definitely lost: 0").
constexpr std::string_view TALLY_WORDS[] = {"failures", "failure", "errors", "error", "failed", "fail",
                                             "failing",  "broken",  "skipped", "warnings", "warning", "leaks",
                                             "leak",     "lost",    "crashed", "crashes"};

// The letters of the token without the punctuation around them, folded.
std::string TokenCore(std::string_view token) {
  std::size_t nStart = 0, nEnd = token.size();
  while (nStart < nEnd && !regisasciiletter(static_cast<unsigned char>(token[nStart]))) ++nStart;
  while (nEnd > nStart && !regisasciiletter(static_cast<unsigned char>(token[nEnd - 1]))) --nEnd;
  std::string core;
  for (std::size_t i = nStart; i < nEnd; ++i) core += static_cast<char>(regfoldascii(static_cast<unsigned char>(token[i])));
  return core;
}

const COutcomeWord* OutcomeOf(std::string_view token) {
  const std::string core = TokenCore(token);
  for (const COutcomeWord& outcome : OUTCOME_WORDS) {
    if (core == outcome.m_word) return &outcome;
  }
  return nullptr;
}

bool IsTallyWord(std::string_view token) {
  const std::string core = TokenCore(token);
  for (const std::string_view word : TALLY_WORDS) {
    if (core == word) return true;
  }
  return false;
}

// A count of none: its digits all '0', with punctuation around ("0,", "(0)").
bool IsZeroToken(std::string_view token) {
  bool bDigit = false;
  for (const char ch : token) {
    if (ch >= '1' && ch <= '9') return false;
    if (regisasciiletter(static_cast<unsigned char>(ch))) return false;
    bDigit = bDigit || ch == '0';
  }
  return bDigit;
}

}  // namespace

bool IsZeroTally(const std::vector<std::string_view>& tokens, std::size_t nAt) {
  if (nAt >= tokens.size() || !IsZeroToken(tokens[nAt])) return false;
  return (nAt > 0 && IsTallyWord(tokens[nAt - 1])) || (nAt + 1 < tokens.size() && IsTallyWord(tokens[nAt + 1]));
}

// The folders written as any path, the longest first: a checkout inside the
// home folder goes as a whole.
void SortLongestFirst(std::vector<std::string>& folders) {
  std::sort(folders.begin(), folders.end(),
            [](const std::string& left, const std::string& right) { return left.size() > right.size(); });
}

std::string WriteShapedLiteralPattern(std::string_view line) {
  // The line as itself, but every number (a digit run) as [0-9]+ and a
  // hexadecimal address "0x..." as one run of hexadecimal digits: a count, a
  // pid, a time of today is another tomorrow; a leader of dots as any. A
  // tally of none stays as written.
  CLineTokens tokens;
  TokenizeLine(line, tokens);
  std::string pattern = "^" + LiteralText(tokens.m_lead);
  for (std::size_t t = 0; t < tokens.m_tokens.size(); ++t) {
    const std::string_view token = tokens.m_tokens[t];
    if (IsZeroTally(tokens.m_tokens, t)) {
      pattern += LiteralText(token);
    } else if (IsLeaderToken(token)) {
      pattern += LEADER_PATTERN;  // as long as the names before it need
    } else {
      for (std::size_t i = 0; i < token.size();) {
        const auto IsDigitAt = [&](std::size_t n) { return n < token.size() && token[n] >= '0' && token[n] <= '9'; };
        const auto IsHexAt = [&](std::size_t n) {
          return n < token.size() && (IsDigitAt(n) || (token[n] >= 'a' && token[n] <= 'f') || (token[n] >= 'A' && token[n] <= 'F'));
        };
        const bool bWordBefore = i > 0 && regisword(static_cast<unsigned char>(token[i - 1]));
        if (!bWordBefore && token.compare(i, 2, "0x") == 0 && IsHexAt(i + 2)) {
          std::size_t nEnd = i + 2;
          while (IsHexAt(nEnd)) ++nEnd;
          pattern += "0x[0-9a-f]+";
          i = nEnd;
        } else if (IsDigitAt(i)) {
          while (IsDigitAt(i)) ++i;
          pattern += "[0-9]+";
        } else {
          std::size_t nEnd = i;
          while (nEnd < token.size() && !IsDigitAt(nEnd) && !(token.compare(nEnd, 2, "0x") == 0)) ++nEnd;
          if (nEnd == i) nEnd = i + 1;
          pattern += LiteralText(token.substr(i, nEnd - i));
          i = nEnd;
        }
      }
    }
    if (t < tokens.m_seps.size()) pattern += LiteralText(tokens.m_seps[t]);
  }
  return pattern + "$";
}

namespace {

// True when the pattern also matches `line` with a success turned into a
// failure, or a tally of none into one ("ok" into "failed", "Failures: 0"
// into "Failures: 1"): the entry would drop the line that tells a failure
// from a pass. nProbed counts the lines probed.
bool DropsAnOutcome(CRegPattern& compiled, std::string_view line, std::size_t& nProbed) {
  ++nProbed;
  CLineTokens tokens;
  TokenizeLine(line, tokens);
  std::string variant;
  const auto Rebuild = [&](std::size_t nAt, std::string_view replacement) {
    variant.assign(tokens.m_lead);
    for (std::size_t t = 0; t < tokens.m_tokens.size(); ++t) {
      variant.append(t == nAt ? replacement : tokens.m_tokens[t]);
      if (t < tokens.m_seps.size()) variant.append(tokens.m_seps[t]);
    }
    return compiled.IsMatch(variant.c_str());
  };
  for (std::size_t t = 0; t < tokens.m_tokens.size(); ++t) {
    const std::string_view token = tokens.m_tokens[t];
    const COutcomeWord* pOutcome = OutcomeOf(token);
    if (pOutcome != nullptr && pOutcome->m_bSuccess) {
      // The word replaced, its punctuation kept ("ok." into "failed.").
      std::size_t nStart = 0, nEnd = token.size();
      while (nStart < nEnd && !regisasciiletter(static_cast<unsigned char>(token[nStart]))) ++nStart;
      while (nEnd > nStart && !regisasciiletter(static_cast<unsigned char>(token[nEnd - 1]))) --nEnd;
      for (const std::string_view failure : FAILURE_PROBES) {
        const std::string replaced = std::string(token.substr(0, nStart)) + std::string(failure) + std::string(token.substr(nEnd));
        if (Rebuild(t, replaced)) return true;
      }
    }
    if (IsZeroTally(tokens.m_tokens, t)) {
      std::string replaced(token);
      replaced[replaced.find('0')] = '1';
      if (Rebuild(t, replaced)) return true;
    }
  }
  return false;
}

}  // namespace

void CSuggestMiner::MarkUnitOpeners() {
  // A line that opens a unit named by a token that a later line closes with
  // an outcome ("=== RUN   TestX" ... "--- PASS: TestX", "Testcase: x took"
  // ... "x FAILED"): when the unit crashes it is the only trace, so no entry
  // may drop it, whatever the tool. A name is a token of letters (and more)
  // of at least three bytes, found in few lines (a word every line has is
  // no unit's name).
  // The start lines the detector knows by their shape (StartRules) first.
  for (CKeptLine& line : m_lines) line.m_bOpensUnit = line.m_bOpensUnit || line.m_kinds.m_bOpensStep;
  std::unordered_map<std::string_view, CUnitName> names;
  CLineTokens tokens;
  const auto NameOf = [](std::string_view token) {
    std::size_t nStart = 0, nEnd = token.size();
    while (nStart < nEnd && std::string_view("([<{\"'`").find(token[nStart]) != std::string_view::npos) ++nStart;
    while (nEnd > nStart && std::string_view(")]>}\"'`:;,.!?").find(token[nEnd - 1]) != std::string_view::npos) --nEnd;
    const std::string_view name = token.substr(nStart, nEnd - nStart);
    // A run of many digits is a process id, a port, a time: no unit's name
    // ("su[21951]:" names a process of today).
    bool bLetter = false;
    std::size_t nDigits = 0, nLongestDigits = 0;
    for (const char ch : name) {
      bLetter = bLetter || regisasciiletter(static_cast<unsigned char>(ch));
      nDigits = ch >= '0' && ch <= '9' ? nDigits + 1 : 0;
      nLongestDigits = std::max(nLongestDigits, nDigits);
    }
    return bLetter && name.size() >= SUGGEST_MIN_UNIT_NAME_BYTES && nLongestDigits < SUGGEST_MIN_ID_DIGITS &&
                   OutcomeOf(name) == nullptr
               ? name
               : std::string_view();
  };
  // The names on closing lines, with the first such line.
  for (const CKeptLine& line : m_lines) {
    TokenizeLine(line.m_text, tokens);
    if (std::none_of(tokens.m_tokens.begin(), tokens.m_tokens.end(), [](std::string_view t) { return OutcomeOf(t) != nullptr; })) {
      continue;
    }
    for (const std::string_view token : tokens.m_tokens) {
      const std::string_view name = NameOf(token);
      if (name.empty() || names.size() >= SUGGEST_MAX_UNIT_NAMES) continue;
      // Nor is a token with a number of a kind that changes from run to run
      // (a duration "time=87.312ms" that a verdict repeats, a time, an
      // address): asked once, where names are gathered.
      if (IsVariableToken(name) && TOKEN_KINDS[TokenKindOf(name)].m_bVariesByRun) continue;
      CUnitName& use = names[name];
      use.m_nFirstClose = std::min(use.m_nFirstClose, line.m_nFirst);
    }
  }
  if (names.empty()) return;
  // How many lines that may go hold each (a failure's lines name a unit
  // often).
  for (const CKeptLine& line : m_lines) {
    if (line.m_bMustStay) continue;
    TokenizeLine(line.m_text, tokens);
    for (const std::string_view token : tokens.m_tokens) {
      const auto found = names.find(NameOf(token));
      if (found != names.end()) found->second.m_nLines += line.m_nCount;
    }
  }
  for (CKeptLine& line : m_lines) {
    TokenizeLine(line.m_text, tokens);
    if (std::any_of(tokens.m_tokens.begin(), tokens.m_tokens.end(), [](std::string_view t) { return OutcomeOf(t) != nullptr; })) {
      continue;
    }
    for (const std::string_view token : tokens.m_tokens) {
      const auto found = names.find(NameOf(token));
      if (found != names.end() && found->second.m_nLines <= SUGGEST_MAX_UNIT_NAME_LINES &&
          found->second.m_nFirstClose > line.m_nFirst) {
        line.m_bOpensUnit = true;
        break;
      }
    }
  }
}

CSuggestMiner::CSuggestMiner() = default;
CSuggestMiner::~CSuggestMiner() = default;

std::size_t CSuggestMiner::Bytes() const {
  return m_nTextBytes + m_lines.size() * (sizeof(CKeptLine) + SUGGEST_BYTES_PER_ENTRY) + m_clusters.Bytes() +
         m_longLines.size() * (sizeof(CLongLine) + 2 * SUGGEST_LONG_LINE_EDGE_BYTES + SUGGEST_BYTES_PER_ENTRY) +
         m_runs.capacity() * sizeof(std::uint32_t) + m_clusterRuns.capacity() * sizeof(CClusterRuns) +
         m_runLines.capacity() * sizeof(std::uint64_t) +
         // Each entry of the runs may become a line of a context: their room is held from the start.
         (m_bContextLines ? m_runs.capacity() * sizeof(CContextLine) : 0);
}

void CSuggestMiner::KeepLong(CLongLine line) {
  const std::size_t nCost = sizeof(CLongLine) + 2 * SUGGEST_LONG_LINE_EDGE_BYTES + SUGGEST_BYTES_PER_ENTRY;
  if (Bytes() + nCost + SUGGEST_TEXT_BLOCK_BYTES < SUGGEST_MEMORY_BYTES) {
    m_longLines.push_back(std::move(line));
    return;
  }
  // An entry that drops one of them can match every byte that all hold.
  ++m_figures.m_nMustStayNotKept;
  for (int n = 0; n < 4; ++n) m_longRest.m_bytes[n] = m_bLongRest ? m_longRest.m_bytes[n] & line.m_bytes[n] : line.m_bytes[n];
  m_bLongRest = true;
}

void CSuggestMiner::AddCut(const CLongLineReader& reader) {
  ++m_figures.m_nLines;
  ++m_figures.m_nTooLong;
  const std::string_view head = reader.Head();
  CLineKinds kinds = ClassifyLine(head);
  kinds.m_bDiagnostic = kinds.m_bDiagnostic || reader.DiagnosticInside();
  const bool bMustStay = m_tracker.MustStay(head, kinds);
  const std::string_view openStep = m_tracker.OpenStepToKeep();
  if (!openStep.empty()) KeepOpenStep(openStep);
  const bool bInRun = FollowRuns(bMustStay, bMustStay && LooksLikeFailure(head), kinds, CLineIndex::NONE);
  if (!bMustStay) {
    NoteRun(CLogClusters::NONE, bInRun);
    return;
  }
  ++m_figures.m_nMustStay;
  KeepLong(reader.Kept());
}

bool CSuggestMiner::RoomForRuns(std::size_t nMore) const {
  // A full vector doubles: the new block is counted before it is taken
  // (with RecordContextLines, the line numbers' and the contexts' room too,
  // which grow with the runs).
  const std::size_t nGrowth = m_runs.size() + nMore > m_runs.capacity() ? std::max(m_runs.capacity(), nMore) : 0;
  const std::size_t nEntryBytes =
      sizeof(std::uint32_t) + (m_bContextLines ? sizeof(std::uint64_t) + sizeof(CContextLine) : 0);
  return Bytes() + (nGrowth + nMore) * nEntryBytes < SUGGEST_MEMORY_BYTES;
}

bool CSuggestMiner::FollowRuns(bool bMustStay, bool bFailure, const CLineKinds& kinds, std::size_t nFound) {
  // A run after a line that must stay ends at the next such line, or at one
  // that starts a step. Runs follow failures: a warning has no body to guess.
  m_nSinceFailure = bFailure ? 0 : m_nSinceFailure + 1;
  if (bFailure) {
    m_nRunLeft = SUGGEST_CONTEXT_RUN_LINES;
    if (RoomForRuns(2)) {
      m_runs.push_back(RUN_START);
      // The failure's own index, once it is kept.
      m_runs.push_back(nFound != CLineIndex::NONE ? static_cast<std::uint32_t>(nFound) : NO_LINE);
      if (m_bContextLines) {
        // As large as the runs, as RoomForRuns counts it.
        m_runLines.reserve(m_runs.capacity());
        m_runLines.insert(m_runLines.end(), 2, m_figures.m_nLines - 1);
      }
    }
    ++m_nRuns;
    return false;
  }
  // A warning inside a run neither ends it nor belongs to it.
  if (bMustStay) return false;
  if (m_nRunLeft > 0 && !kinds.m_bStep && !kinds.m_bOpensStep) {
    --m_nRunLeft;
    return true;
  }
  m_nRunLeft = 0;
  return false;
}

std::string_view CSuggestMiner::KeepText(std::string_view text) {
  // Each text is followed by a NUL (a decision text holds none), so the
  // engine reads it in place.
  if (m_chunks.empty() || m_chunks.back().capacity() - m_chunks.back().size() < text.size() + 1) {
    m_chunks.emplace_back();
    m_chunks.back().reserve(std::max(SUGGEST_TEXT_BLOCK_BYTES, text.size() + 1));
    m_nTextBytes += m_chunks.back().capacity();
  }
  std::string& chunk = m_chunks.back();
  const std::size_t nAt = chunk.size();
  chunk.append(text);
  chunk.push_back('\0');
  return std::string_view(chunk.data() + nAt, text.size());
}

void CSuggestMiner::Add(std::string_view line) {
  const std::uint64_t nNumber = m_figures.m_nLines++;
  const std::size_t nHash = CLineIndex::HashOf(line);
  const std::size_t nFound = m_indexOfText.Find(line, nHash, [&](std::size_t n) { return m_lines[n].m_text; });
  const CLineKinds kinds = nFound != CLineIndex::NONE ? m_lines[nFound].m_kinds : ClassifyLine(line);
  const bool bMustStay = m_tracker.MustStay(line, kinds);
  m_figures.m_nMustStay += bMustStay ? 1 : 0;
  const std::string_view openStep = m_tracker.OpenStepToKeep();
  if (!openStep.empty()) KeepOpenStep(openStep);
  const bool bFailure = bMustStay && LooksLikeFailure(line);
  const bool bInRun = FollowRuns(bMustStay, bFailure, kinds, nFound);
  if (nFound != CLineIndex::NONE) {
    CKeptLine& kept = m_lines[nFound];
    ++kept.m_nCount;
    kept.m_bMustStay = kept.m_bMustStay || bMustStay;
    if (kept.m_nCluster != CLogClusters::NONE) m_clusters.AddRepeat(kept.m_nCluster);
    if (!bMustStay) NoteRun(nFound, bInRun);
    return;
  }
  const std::size_t nBytes = Bytes();
  const bool bRoom = nBytes + line.size() + SUGGEST_TEXT_BLOCK_BYTES < SUGGEST_MEMORY_BYTES;
  const bool bNoiseRoom = nBytes + line.size() + SUGGEST_TEXT_BLOCK_BYTES < SUGGEST_MEMORY_BYTES / 100 * SUGGEST_NOISE_SHARE_PERCENT;
  const bool bTooLong = line.size() > SUGGEST_MAX_LINE_LENGTH;
  m_figures.m_nTooLong += bTooLong ? 1 : 0;
  if (bMustStay) {
    // Every line that must stay is checked against every entry: a long one
    // by its edges and bytes, which are enough to refuse the entries that
    // could drop it; another whole while the budget has room for it, past
    // it by its beginning.
    if (bTooLong) {
      m_longReader.Clear();
      m_longReader.Take(line.data(), line.size());
      KeepLong(m_longReader.Kept());
    } else if (bRoom) {
      const std::string_view text = KeepText(line);
      m_indexOfText.Insert(nHash, m_lines.size());
      if (bFailure && !m_runs.empty() && m_runs.back() == NO_LINE && m_runs.size() >= 2 &&
          m_runs[m_runs.size() - 2] == RUN_START) {
        m_runs.back() = static_cast<std::uint32_t>(m_lines.size());
      }
      m_lines.push_back(CKeptLine{text, 1, nNumber, CLogClusters::NONE, true, false, 0, kinds});
    } else {
      KeepUnkeptHead(line);
    }
    return;
  }
  if (bTooLong) {
    NoteRun(CLogClusters::NONE, bInRun);
    return;
  }
  TokenizeLine(line, m_tokens);
  const std::size_t nCluster = m_clusters.Add(m_tokens, nNumber, bNoiseRoom);
  if (nCluster == CLogClusters::NONE) {
    // With room, only a full leaf makes no template.
    ++(bNoiseRoom ? m_figures.m_nLeafFull : m_figures.m_nNotMined);
    NoteRun(CLogClusters::NONE, bInRun);
    return;
  }
  if (!bNoiseRoom) {
    ++m_figures.m_nNotKept;
    NoteRun(CLogClusters::NONE, bInRun);
    return;
  }
  const std::string_view text = KeepText(line);
  m_indexOfText.Insert(nHash, m_lines.size());
  m_lines.push_back(CKeptLine{text, 1, nNumber, nCluster, false, false, 0, kinds});
  NoteRun(m_lines.size() - 1, bInRun);
}

void CSuggestMiner::NoteRun(std::size_t nKept, bool bInRun) {
  // A line of a template met after more than SUGGEST_CONTEXT_COMMON_RUNS
  // failures already is the log's usual flow: it counts as met outside
  // failures, as does every line farther than SUGGEST_CONTEXT_RUN_LINES from
  // a failure. Other lines near a failure but past its run (a step ended it)
  // say nothing either way, nor do blank lines.
  const std::size_t nCluster = nKept == CLogClusters::NONE ? CLogClusters::NONE : m_lines[nKept].m_nCluster;
  const bool bBlank = nKept != CLogClusters::NONE && m_lines[nKept].m_text.find_first_not_of(" \t") == std::string_view::npos;
  const bool bNear = m_nSinceFailure <= SUGGEST_CONTEXT_RUN_LINES;
  bool bCommon = false;
  if (bNear && !bBlank && nCluster != CLogClusters::NONE) {
    if (m_clusterRuns.size() <= nCluster) m_clusterRuns.resize(nCluster + 1);
    CClusterRuns& runs = m_clusterRuns[nCluster];
    if (runs.m_nLastRun != m_nRuns) {
      runs.m_nLastRun = m_nRuns;
      ++runs.m_nRuns;
    }
    bCommon = runs.m_nRuns > SUGGEST_CONTEXT_COMMON_RUNS;
  }
  if (nKept != CLogClusters::NONE && (bCommon || !bNear)) ++m_lines[nKept].m_nOutside;
  if (!bInRun) return;
  if (RoomForRuns(1)) {
    m_runs.push_back(nKept == CLogClusters::NONE ? NO_LINE : static_cast<std::uint32_t>(nKept));
    if (m_bContextLines) {
      m_runLines.reserve(m_runs.capacity());
      m_runLines.push_back(m_figures.m_nLines - 1);
    }
  } else if (nKept != CLogClusters::NONE) {
    // No room to remember the run: the line is taken as part of the failure.
    m_lines[nKept].m_bMustStay = true;
  }
}

namespace {

std::size_t IndentOf(std::string_view text) {
  const std::size_t nAt = text.find_first_not_of(" \t");
  return nAt == std::string_view::npos ? text.size() : nAt;
}

}  // namespace

void CSuggestMiner::MarkFailureContexts() {
  // Where a failure's body is not known, the lines after a failure belong to
  // it up to the first line of a template that also occurs outside such
  // runs ("No subtests run" after "Dubious, test returned 2", a numbered
  // failure header after "3 failing"), and so does every line more indented
  // than the last one that belongs (a resolution trace under its first
  // line). Blank lines and lines not kept say nothing either way.
  const std::vector<CLogCluster>& clusters = m_clusters.Clusters();
  std::vector<bool> outside(clusters.size(), false);
  for (const CKeptLine& line : m_lines) {
    if (line.m_nOutside > 0 && line.m_nCluster != CLogClusters::NONE) outside[line.m_nCluster] = true;
  }
  bool bOpen = false, bHead = false;
  std::size_t nIndent = 0;
  std::uint64_t nFailureLine = 0;  // with m_bContextLines
  if (m_bContextLines) m_contextLines.reserve(m_runs.size());  // within the room Bytes holds
  for (std::size_t i = 0; i < m_runs.size(); ++i) {
    const std::uint32_t nEntry = m_runs[i];
    if (nEntry == RUN_START) {
      bOpen = bHead = true;
      nIndent = 0;
      if (m_bContextLines) nFailureLine = m_runLines[i];
      continue;
    }
    if (bHead) {
      // The failure line itself.
      bHead = false;
      if (nEntry < m_lines.size()) nIndent = IndentOf(m_lines[nEntry].m_text);
      continue;
    }
    if (!bOpen || nEntry == NO_LINE || nEntry >= m_lines.size()) continue;
    CKeptLine& line = m_lines[nEntry];
    if (line.m_text.find_first_not_of(" \t") == std::string_view::npos) continue;
    const std::size_t nLineIndent = IndentOf(line.m_text);
    const bool bDeeper = nLineIndent > nIndent;
    if (!bDeeper && (line.m_nCluster != CLogClusters::NONE ? outside[line.m_nCluster] : line.m_nOutside > 0)) {
      bOpen = false;
      continue;
    }
    if (!bDeeper) nIndent = nLineIndent;
    line.m_bMustStay = true;
    if (m_bContextLines) m_contextLines.push_back(CContextLine{m_runLines[i], nFailureLine, nEntry});
  }
}

void CSuggestMiner::KeepUnkeptHead(std::string_view line) {
  // Past the budget only the line's beginning is kept, and past
  // SUGGEST_MAX_UNKEPT_HEADS of them nothing is offered at all.
  ++m_figures.m_nMustStayNotKept;
  if (m_unkeptHeads.size() >= SUGGEST_MAX_UNKEPT_HEADS) {
    m_bUnkeptOverflow = true;
    return;
  }
  std::string head;
  for (const char ch : line.substr(0, SUGGEST_UNKEPT_HEAD_BYTES)) head += static_cast<char>(regfoldascii(static_cast<unsigned char>(ch)));
  m_unkeptHeads.push_back(std::move(head));
}

void CSuggestMiner::KeepOpenStep(std::string_view line) {
  const std::size_t nFound =
      m_indexOfText.Find(line, CLineIndex::HashOf(line), [&](std::size_t n) { return m_lines[n].m_text; });
  if (nFound != CLineIndex::NONE) {
    m_lines[nFound].m_bMustStay = true;
    return;
  }
  if (line.size() > SUGGEST_MAX_LINE_LENGTH) {
    m_longReader.Clear();
    m_longReader.Take(line.data(), line.size());
    KeepLong(m_longReader.Kept());
    return;
  }
  // Not kept (too long, or past the budget): its beginning refuses every
  // pattern that could match it.
  KeepUnkeptHead(line);
}

// ---- the candidates: one generator per kind of pattern ---------------------------

void CSuggestMiner::GroupMembers(CChoice& choice) const {
  const std::vector<CLogCluster>& clusters = m_clusters.Clusters();
  choice.m_members.assign(clusters.size(), {});
  for (std::size_t n = 0; n < m_lines.size(); ++n) {
    if (m_lines[n].m_nCluster != CLogClusters::NONE && !m_lines[n].m_bMustStay) {
      choice.m_members[m_lines[n].m_nCluster].push_back(n);
    }
  }
  choice.m_order.resize(clusters.size());
  std::iota(choice.m_order.begin(), choice.m_order.end(), std::size_t{0});
  std::stable_sort(choice.m_order.begin(), choice.m_order.end(), [&](std::size_t nLeft, std::size_t nRight) {
    return clusters[nLeft].m_nWeight > clusters[nRight].m_nWeight;
  });
}

namespace {

// The templates of constant tokens alone (lines the tree saw no variable
// token in), by their first two tokens.
std::string HeadKey(const CLogCluster& cluster) {
  const std::vector<bool>& variable = cluster.m_variable;
  const bool bConstant = std::find(variable.begin(), variable.end(), true) == variable.end();
  return bConstant && variable.size() >= 3 ? cluster.m_constants[0] + '\0' + cluster.m_constants[1] : std::string();
}

}  // namespace

std::unordered_map<std::string, std::vector<std::size_t>> CSuggestMiner::GroupBy(
    const CChoice& choice, std::string (*pKey)(const CLogCluster&)) const {
  const std::vector<CLogCluster>& clusters = m_clusters.Clusters();
  std::unordered_map<std::string, std::vector<std::size_t>> groups;
  for (const std::size_t nCluster : choice.m_order) {
    const CLogCluster& cluster = clusters[nCluster];
    if (cluster.m_bMustStay || choice.m_members[nCluster].empty()) continue;
    std::string strKey = pKey(cluster);
    if (!strKey.empty()) groups[std::move(strKey)].push_back(nCluster);
  }
  return groups;
}

void CSuggestMiner::SpanCandidates(const CChoice& choice, std::vector<CCandidateSource>& out) const {
  // Templates of one message whose token count varies: the same constant
  // tokens before and after a run of variable ones, as one entry. A line of
  // constant tokens alone that opens with the constant tokens before the run
  // ("# Subtest: skips on windows" beside "# Subtest: NAME") is the same
  // message, which the tree saw no variable token in: a sibling.
  const std::vector<CLogCluster>& clusters = m_clusters.Clusters();
  const auto heads = GroupBy(choice, HeadKey);
  const auto spans = GroupBy(choice, [](const CLogCluster& cluster) { return SpanKey(cluster); });
  for (const std::size_t nCluster : choice.m_order) {
    const auto found = spans.find(SpanKey(clusters[nCluster]));
    if (found == spans.end() || found->second.size() < 2 || found->second.front() != nCluster) continue;
    std::vector<std::string_view> texts;
    std::uint64_t nWeight = 0;
    for (const std::size_t nMember : found->second) {
      nWeight += clusters[nMember].m_nWeight;
      for (const std::size_t n : choice.m_members[nMember]) texts.push_back(m_lines[n].m_text);
    }
    if (texts.size() < SUGGEST_MIN_LINES || nWeight < SUGGEST_MIN_LINES) continue;
    CCandidateSource source;
    source.m_strPattern = WriteSpanPattern(clusters[nCluster], texts);
    if (source.m_strPattern.empty()) continue;
    source.m_ownClusters = found->second;
    source.m_nWeight = nWeight;
    const CLogCluster& span = clusters[nCluster];
    std::size_t nFirst = 0;
    while (nFirst < span.m_variable.size() && !span.m_variable[nFirst]) ++nFirst;
    const auto head = nFirst >= 2 ? heads.find(span.m_constants[0] + '\0' + span.m_constants[1]) : heads.end();
    if (head != heads.end()) {
      for (const std::size_t nHead : head->second) {
        const CLogCluster& sibling = clusters[nHead];
        if (sibling.m_constants.size() > nFirst &&
            std::equal(span.m_constants.begin(), span.m_constants.begin() + static_cast<std::ptrdiff_t>(nFirst),
                       sibling.m_constants.begin())) {
          source.m_siblingClusters.push_back(nHead);
        }
      }
    }
    out.push_back(std::move(source));
  }
}

void CSuggestMiner::HeadCandidates(const CChoice& choice, std::vector<CCandidateSource>& out) const {
  // Steps and the same steps with their result, with no variable token that
  // the tree could have found ("-- Detecting C compiler ABI info", the same
  // "- done", "-- Detecting C compile features"): the templates of constant
  // tokens alone that open with the same two, of two token counts or more,
  // as one entry (WriteHeadPattern: the result literal, so another result
  // stays). Lines of one token count that the tree kept apart are other
  // messages.
  const std::vector<CLogCluster>& clusters = m_clusters.Clusters();
  const auto heads = GroupBy(choice, HeadKey);
  for (const std::size_t nCluster : choice.m_order) {
    const std::string key = HeadKey(clusters[nCluster]);
    if (key.empty()) continue;
    const auto found = heads.find(key);
    if (found == heads.end() || found->second.front() != nCluster) continue;
    std::vector<std::string_view> texts;
    std::vector<std::size_t> counts;
    std::uint64_t nWeight = 0;
    for (const std::size_t nMember : found->second) {
      counts.push_back(clusters[nMember].m_variable.size());
      nWeight += clusters[nMember].m_nWeight;
      for (const std::size_t n : choice.m_members[nMember]) texts.push_back(m_lines[n].m_text);
    }
    std::sort(counts.begin(), counts.end());
    if (texts.size() < SUGGEST_MIN_LINES || counts.front() == counts.back()) continue;
    CCandidateSource source;
    source.m_strPattern = WriteHeadPattern(clusters[nCluster], texts);
    if (source.m_strPattern.empty()) continue;
    source.m_ownClusters = found->second;
    source.m_nWeight = nWeight;
    out.push_back(std::move(source));
  }
}

CCandidateSource CSuggestMiner::TemplateCandidate(const CChoice& choice, std::size_t nCluster) const {
  const CLogCluster& cluster = m_clusters.Clusters()[nCluster];
  CCandidateSource source;
  source.m_nCluster = nCluster;
  source.m_nWeight = cluster.m_nWeight;
  const std::vector<std::size_t>& lines = choice.m_members[nCluster];
  if (lines.size() < SUGGEST_MIN_LINES) return source;
  std::vector<std::string_view> texts;
  for (const std::size_t n : lines) texts.push_back(m_lines[n].m_text);
  source.m_strPattern = WriteTemplatePattern(cluster, texts);
  return source;
}

std::vector<CCandidateSource> CSuggestMiner::LiteralCandidates(const CChoice& choice, std::size_t nCluster) const {
  // The lines of the template repeated without variation, each as itself,
  // its numbers by their shape (a count or a pid of today is another
  // tomorrow; a tally of none stays as written). Lines that differ only in
  // tokens whose kind changes from run to run (times, pids, durations,
  // addresses: TokenKinds.h) are repeats of one such line, and so, in a run
  // where nothing failed, are lines that differ in counts too ("2 passing
  // (28ms)" and "3 passing (31ms)"); where something failed a count may be
  // what tells it ("1 upgraded, 33 newly installed" beside "0 upgraded").
  std::vector<CCandidateSource> sources;
  std::unordered_map<std::string, std::size_t> bySource;
  CLineTokens first, tokens;
  const auto Differ = [&](std::size_t nFirst, std::size_t n) {
    TokenizeLine(m_lines[nFirst].m_text, first);
    TokenizeLine(m_lines[n].m_text, tokens);
    if (first.m_tokens.size() != tokens.m_tokens.size()) return true;
    for (std::size_t t = 0; t < tokens.m_tokens.size(); ++t) {
      if (first.m_tokens[t] == tokens.m_tokens[t]) continue;
      for (const std::string_view token : {first.m_tokens[t], tokens.m_tokens[t]}) {
        const ETokenKind eKind = TokenKindOf(token);
        if (!TOKEN_KINDS[eKind].m_bVariesByRun && !((eKind == TOKEN_COUNT || eKind == TOKEN_RANGE) && m_nRuns == 0)) {
          return true;
        }
      }
    }
    return false;
  };
  for (const std::size_t n : choice.m_members[nCluster]) {
    std::string shaped = WriteShapedLiteralPattern(m_lines[n].m_text);
    auto found = bySource.find(shaped);
    if (found != bySource.end() && Differ(sources[found->second].m_nLiteral, n)) {
      // Not a repeat of the first line so written: a literal of its own.
      found = bySource.end();
    }
    if (found != bySource.end()) {
      CCandidateSource& source = sources[found->second];
      source.m_literalLines.push_back(n);
      source.m_nWeight += m_lines[n].m_nCount;
      continue;
    }
    bySource.emplace(shaped, sources.size());  // the first line so written stays the one compared with
    CCandidateSource source;
    source.m_strPattern = std::move(shaped);
    source.m_nCluster = nCluster;
    source.m_nLiteral = n;
    source.m_literalLines.push_back(n);
    source.m_nWeight = m_lines[n].m_nCount;
    sources.push_back(std::move(source));
  }
  sources.erase(std::remove_if(sources.begin(), sources.end(),
                               [](const CCandidateSource& source) { return source.m_nWeight < SUGGEST_MIN_REPEATS; }),
                sources.end());
  return sources;
}

// ---- the verifier: the one place a candidate is refused ---------------------------

const char* VerdictName(EVerdict eVerdict) {
  switch (eVerdict) {
    case VERDICT_ACCEPTED: return "accepted";
    case VERDICT_NO_PATTERN: return "keeps too little constant text";
    case VERDICT_OFFERED: return "already offered";
    case VERDICT_INVALID: return "does not compile";
    case VERDICT_TOO_GENERAL: return "matches lines of any message";
    case VERDICT_UNKEPT_MUST_STAY: return "may drop a line that must stay and was too far past the budget to keep";
    case VERDICT_LONG_MUST_STAY: return "may drop a long line that must stay, of which its edges and bytes were kept";
    case VERDICT_MISSES_OWN: return "misses a line it was written from";
    case VERDICT_MUST_STAY: return "drops a line that must stay";
    case VERDICT_OPENS_UNIT: return "drops a line that opens a unit a later line closes";
    case VERDICT_TELLS_OUTCOME: return "would drop the same line with a failure's outcome or count";
    case VERDICT_IMPURE: return "drops too many lines of other messages";
    case VERDICT_COUNT: break;
  }
  return "";
}

bool CSuggestMiner::IsOwnLine(const CCandidateSource& source, const CChoice& choice, std::size_t n) const {
  const CKeptLine& line = m_lines[n];
  if (source.m_nLiteral != CLogClusters::NONE) {
    if (source.m_literalLines.size() == 1) return n == source.m_nLiteral;
    return std::binary_search(source.m_literalLines.begin(), source.m_literalLines.end(), n);
  }
  if (line.m_bMustStay || line.m_nCluster == CLogClusters::NONE) return false;
  if (source.m_nCluster != CLogClusters::NONE) return line.m_nCluster == source.m_nCluster;
  return choice.m_mark[line.m_nCluster] == MARK_OWN;
}

bool CSuggestMiner::IsSiblingLine(const CCandidateSource& source, const CChoice& choice, std::size_t n) const {
  // A line of another template of the same leaf that the pattern of a
  // template matches whole: the same message, which the similarity
  // threshold kept apart ("[6520 B]" beside "[12.7 kB]"). Counted with the
  // template's own for purity, not required.
  const CKeptLine& line = m_lines[n];
  if (source.m_nLiteral != CLogClusters::NONE || line.m_nCluster == CLogClusters::NONE) return false;
  const std::vector<CLogCluster>& clusters = m_clusters.Clusters();
  if (source.m_nCluster != CLogClusters::NONE) return clusters[line.m_nCluster].m_nLeaf == clusters[source.m_nCluster].m_nLeaf;
  return choice.m_mark[line.m_nCluster] == MARK_SIBLING;
}

EVerdict CSuggestMiner::Verify(const CCandidateSource& source, CChoice& choice, CCandidate& candidate) const {
  const std::string& pattern = source.m_strPattern;
  if (pattern.empty()) return VERDICT_NO_PATTERN;
  if (std::any_of(choice.m_accepted.begin(), choice.m_accepted.end(),
                  [&](const CCandidate& c) { return c.m_strPattern == pattern; })) {
    return VERDICT_OFFERED;
  }
  CRegPattern compiled(pattern.c_str());
  if (compiled.m_pRegProgram == nullptr || !compiled.m_pRegProgram->m_bCompiled) return VERDICT_INVALID;
  for (const char* pszProbe : GENERIC_PROBES) {
    if (compiled.IsMatch(pszProbe)) return VERDICT_TOO_GENERAL;
  }
  const std::string head = LiteralHead(pattern);
  // Lines that must stay but were not kept: only their beginnings are known,
  // so a pattern that could match a line so beginning is refused.
  if (m_bUnkeptOverflow) return VERDICT_UNKEPT_MUST_STAY;
  for (const std::string& unkept : m_unkeptHeads) {
    const std::size_t nCommon = std::min(unkept.size(), head.size());
    if (BeginsWithFolded(std::string_view(unkept).substr(0, nCommon), head.substr(0, nCommon))) {
      return VERDICT_UNKEPT_MUST_STAY;
    }
  }
  // Long lines that must stay, of which only edges and bytes are kept.
  if (!m_longLines.empty() || m_bLongRest) {
    const CPatternReach reach(pattern);
    for (const CLongLine& longLine : m_longLines) {
      if (reach.CouldMatch(longLine)) return VERDICT_LONG_MUST_STAY;
    }
    if (m_bLongRest && reach.CouldMatch(m_longRest)) return VERDICT_LONG_MUST_STAY;
  }
  // The marks of the templates of a pattern of several.
  for (const std::size_t nCluster : source.m_ownClusters) choice.m_mark[nCluster] = MARK_OWN;
  for (const std::size_t nCluster : source.m_siblingClusters) {
    if (choice.m_mark[nCluster] == MARK_NONE) choice.m_mark[nCluster] = MARK_SIBLING;
  }
  EVerdict eVerdict = VERDICT_ACCEPTED;
  candidate.m_strPattern = pattern;
  std::uint64_t nOwn = 0, nForeign = 0;
  std::size_t nProbed = 0;
  for (std::size_t n = 0; n < m_lines.size() && eVerdict == VERDICT_ACCEPTED; ++n) {
    const CKeptLine& line = m_lines[n];
    const bool bOwnLine = IsOwnLine(source, choice, n);
    if (!BeginsWithFolded(line.m_text, head) || !compiled.IsMatch(line.m_text.data())) {
      // The pattern must drop every line it was written from.
      if (bOwnLine) eVerdict = VERDICT_MISSES_OWN;
      continue;
    }
    if (line.m_bMustStay) {
      eVerdict = VERDICT_MUST_STAY;
    } else if (line.m_bOpensUnit) {
      eVerdict = VERDICT_OPENS_UNIT;
    } else if (nProbed < SUGGEST_OUTCOME_PROBE_LINES && DropsAnOutcome(compiled, line.m_text, nProbed)) {
      eVerdict = VERDICT_TELLS_OUTCOME;
    } else {
      const bool bOwn = bOwnLine || IsSiblingLine(source, choice, n);
      candidate.m_matches.push_back(n);
      candidate.m_own.push_back(bOwn);
      (bOwn ? nOwn : nForeign) += line.m_nCount;
    }
  }
  for (const std::size_t nCluster : source.m_ownClusters) choice.m_mark[nCluster] = MARK_NONE;
  for (const std::size_t nCluster : source.m_siblingClusters) choice.m_mark[nCluster] = MARK_NONE;
  if (eVerdict != VERDICT_ACCEPTED) return eVerdict;
  if (nOwn == 0 || nOwn * 100 < SUGGEST_MIN_PURITY_PERCENT * (nOwn + nForeign)) return VERDICT_IMPURE;
  candidate.m_nMinLines = source.m_nLiteral == CLogClusters::NONE ? SUGGEST_MIN_LINES : SUGGEST_MIN_REPEATS;
  candidate.m_nOwnWeight = nOwn;
  return VERDICT_ACCEPTED;
}

void CSuggestMiner::SetLocalFolders(std::vector<std::string> folders) {
  m_localFolders.clear();
  for (std::string& folder : folders) {
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    if (folder.size() >= SUGGEST_MIN_LOCAL_FOLDER_BYTES) m_localFolders.push_back(std::move(folder));
  }
  SortLongestFirst(m_localFolders);
}

void CSuggestMiner::AddRunFolders() {
  // The folder a run worked in, read from the log itself (the log may come
  // from another machine or checkout than the one --suggest runs in): under
  // each top folder of SUGGEST_RUN_FOLDER_DEPTH levels ("/work/ci/presets"),
  // the deepest folder that every absolute path below that top folder
  // passes through ("/work/ci/presets/java/clean" for ".../clean/build.xml"
  // and ".../clean/build/classes"), when at least SUGGEST_MIN_REPEATS such
  // paths name it. Only lines that may go are read; the entries written
  // with it are verified as any. At most SUGGEST_MAX_RUN_FOLDERS folders are
  // counted.
  struct CBelow {
    std::uint64_t m_nPaths = 0;
    std::string_view m_first;  // the first path below it
  };
  std::unordered_map<std::string_view, CBelow> below;
  std::vector<std::string_view> tops;
  CLineTokens tokens;
  for (const CKeptLine& line : m_lines) {
    if (line.m_bMustStay || line.m_text.find('/') == std::string_view::npos) continue;
    TokenizeLine(line.m_text, tokens);
    for (std::string_view token : tokens.m_tokens) {
      const std::size_t nStart = token.find('/');
      if (nStart == std::string_view::npos || token.find_first_not_of("([<{\"'`=", 0) < nStart) continue;
      token.remove_prefix(nStart);
      std::size_t nDepth = 0;
      for (std::size_t nAt = token.find('/', 1); nAt != std::string_view::npos && nDepth < SUGGEST_RUN_FOLDER_MAX_DEPTH;
           nAt = token.find('/', nAt + 1)) {
        const std::string_view folder = token.substr(0, nAt);
        if (++nDepth < SUGGEST_RUN_FOLDER_DEPTH || folder.find_first_of(" ()[]<>{}\"'`,;:") != std::string_view::npos) {
          continue;
        }
        auto found = below.find(folder);
        if (found == below.end()) {
          if (below.size() >= SUGGEST_MAX_RUN_FOLDERS) break;
          found = below.emplace(folder, CBelow{0, token}).first;
          if (nDepth == SUGGEST_RUN_FOLDER_DEPTH) tops.push_back(folder);
        }
        found->second.m_nPaths += line.m_nCount;
      }
    }
  }
  for (const std::string_view top : tops) {
    const CBelow& under = below[top];
    if (under.m_nPaths < SUGGEST_MIN_REPEATS) continue;
    // Down the first path while the folder holds every path.
    std::string_view folder = top;
    for (std::size_t nAt = under.m_first.find('/', top.size() + 1); nAt != std::string_view::npos;
         nAt = under.m_first.find('/', nAt + 1)) {
      const auto found = below.find(under.m_first.substr(0, nAt));
      if (found == below.end() || found->second.m_nPaths != under.m_nPaths) break;
      folder = found->first;
    }
    m_localFolders.emplace_back(folder);
  }
  SortLongestFirst(m_localFolders);
}

std::string CSuggestMiner::WithoutLocalFolders(const std::string& pattern) const {
  // The checkout's and the home folder's path, written literally, become any
  // path: the entry is for the tool's message, on every machine and in every
  // checkout. So does the folder the log's own paths show the run worked in.
  std::string out = pattern;
  for (const std::string& folder : m_localFolders) {
    const std::string literal = LiteralText(folder);
    for (std::size_t nAt = out.find(literal); nAt != std::string::npos; nAt = out.find(literal, nAt + 5)) {
      out.replace(nAt, literal.size(), "[^ ]*");
    }
  }
  return out;
}

EVerdict CSuggestMiner::Try(CCandidateSource source, CChoice& choice) {
  ++choice.m_nTried;
  source.m_strPattern = WithoutLocalFolders(source.m_strPattern);
  CCandidate candidate;
  const EVerdict eVerdict = Verify(source, choice, candidate);
  ++m_figures.m_verdicts[eVerdict];
  if (eVerdict == VERDICT_ACCEPTED) choice.m_accepted.push_back(std::move(candidate));
  return eVerdict;
}

// ---- the choice: candidates in order, verified, then the greedy cover -------------

void CSuggestMiner::MarkWholeLog() {
  MarkFailureContexts();
  MarkUnitOpeners();
}

std::size_t CSuggestMiner::KeptIndex(std::string_view text) const {
  return m_indexOfText.Find(text, CLineIndex::HashOf(text), [&](std::size_t n) { return m_lines[n].m_text; });
}

std::vector<CSuggestion> CSuggestMiner::Choose(std::size_t nTop) {
  CChoice choice;
  MarkWholeLog();
  AddRunFolders();
  GroupMembers(choice);
  choice.m_mark.assign(m_clusters.Clusters().size(), MARK_NONE);
  const std::vector<CLogCluster>& clusters = m_clusters.Clusters();
  const auto Spent = [&] { return choice.m_nTried >= SUGGEST_MAX_CANDIDATES; };

  // Patterns of several templates first, then template by template, largest
  // first.
  std::vector<CCandidateSource> several;
  SpanCandidates(choice, several);
  HeadCandidates(choice, several);
  for (const CCandidateSource& source : several) {
    if (Spent()) break;
    Try(source, choice);
  }
  for (const std::size_t nCluster : choice.m_order) {
    if (Spent() || EnoughChosen(choice, nTop, clusters[nCluster].m_nWeight)) break;
    const CLogCluster& cluster = clusters[nCluster];
    // Largest first: past the last cluster of weight enough for a literal
    // line, none is.
    if (cluster.m_nWeight < std::min(SUGGEST_MIN_LINES, SUGGEST_MIN_REPEATS)) break;
    if (cluster.m_bMustStay) continue;
    const EVerdict eVerdict = Try(TemplateCandidate(choice, nCluster), choice);
    // A message some of whose lines must stay (a test's start line that
    // named a crash, a tally of a failure) is not offered line by line
    // either: tomorrow another of its lines may be the one.
    if (eVerdict == VERDICT_ACCEPTED || eVerdict == VERDICT_MUST_STAY || eVerdict == VERDICT_OPENS_UNIT ||
        eVerdict == VERDICT_TELLS_OUTCOME || eVerdict == VERDICT_UNKEPT_MUST_STAY) {
      continue;
    }
    for (const CCandidateSource& literal : LiteralCandidates(choice, nCluster)) {
      if (Spent()) break;
      Try(literal, choice);
    }
  }
  return Cover(choice, nTop);
}

bool CSuggestMiner::EnoughChosen(const CChoice& choice, std::size_t nTop, std::uint64_t nNextWeight) const {
  // Enough when nTop accepted candidates each drop more of their own lines
  // than the next template holds: no later one can displace them.
  if (nTop == 0) return true;
  if (choice.m_accepted.size() < nTop) return false;
  std::vector<std::uint64_t> weights;
  for (const CCandidate& candidate : choice.m_accepted) weights.push_back(candidate.m_nOwnWeight);
  std::nth_element(weights.begin(), weights.begin() + static_cast<std::ptrdiff_t>(nTop - 1), weights.end(),
                   std::greater<>());
  return weights[nTop - 1] > nNextWeight;
}

std::vector<CSuggestion> CSuggestMiner::Cover(const CChoice& choice, std::size_t nTop) const {
  // Greedy: again and again the candidate that drops most lines not dropped
  // yet; ties go to the one whose first line comes first.
  const std::vector<CCandidate>& accepted = choice.m_accepted;
  std::vector<bool> covered(m_lines.size(), false);
  std::vector<bool> used(accepted.size(), false);
  std::vector<CSuggestion> suggestions;
  while (suggestions.size() < nTop) {
    std::size_t nBest = accepted.size();
    std::uint64_t nBestWeight = 0, nBestFirst = UINT64_MAX;
    for (std::size_t c = 0; c < accepted.size(); ++c) {
      if (used[c]) continue;
      std::uint64_t nWeight = 0, nFirst = UINT64_MAX;
      for (const std::size_t n : accepted[c].m_matches) {
        if (covered[n]) continue;
        nWeight += m_lines[n].m_nCount;
        nFirst = std::min(nFirst, m_lines[n].m_nFirst);
      }
      if (nWeight < accepted[c].m_nMinLines) continue;
      if (nWeight > nBestWeight || (nWeight == nBestWeight && nFirst < nBestFirst)) {
        nBest = c;
        nBestWeight = nWeight;
        nBestFirst = nFirst;
      }
    }
    if (nBest == accepted.size()) break;
    used[nBest] = true;
    CSuggestion suggestion;
    suggestion.m_strPattern = accepted[nBest].m_strPattern;
    suggestion.m_nLines = nBestWeight;
    std::uint64_t nFirst = UINT64_MAX;
    for (std::size_t i = 0; i < accepted[nBest].m_matches.size(); ++i) {
      const std::size_t n = accepted[nBest].m_matches[i];
      if (covered[n]) continue;
      if (!accepted[nBest].m_own[i]) suggestion.m_nForeign += m_lines[n].m_nCount;
      if (m_lines[n].m_nFirst < nFirst) {
        nFirst = m_lines[n].m_nFirst;
        suggestion.m_strExample = std::string(m_lines[n].m_text);
      }
      covered[n] = true;
    }
    suggestions.push_back(std::move(suggestion));
  }
  return suggestions;
}

namespace {

// The folders of this machine a log names that another's names otherwise:
// the working folder (a checkout) and the home folder.
std::vector<std::string> LocalFolders() {
  std::vector<std::string> folders;
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (!error) folders.push_back(current.generic_string());
  if (const char* pszHome = std::getenv("HOME")) folders.emplace_back(pszHome);
  return folders;
}

struct CReadFigures {
  std::uint64_t m_nRead = 0;
  std::uint64_t m_nDropped = 0;
};

// Streams the input through the lists into the miner.
CReadFigures MineInput(CCheckedLists& lists, platform::CInputStream& input, CSuggestMiner& miner) {
  CReadFigures figures;
  const auto Decide = [&](const char* pszDecision, std::size_t nDecision) {
    ++figures.m_nRead;
    if (lists.m_pExactList->MatchesExactList(pszDecision, nDecision) ||
        lists.m_pPatternStage->MatchesPatternList(pszDecision, nDecision)) {
      ++figures.m_nDropped;
      return;
    }
    miner.Add(std::string_view(pszDecision, nDecision));
  };
  // A line longer than SUGGEST_MAX_READ_LINE_BYTES comes in pieces, never
  // whole; one whose decision text is short after all is decided as any.
  CLongLineReader longLine;
  std::string shortText;
  input.SetLineLimit(SUGGEST_MAX_READ_LINE_BYTES);
  input.SetCutLineHandler([&](const char* pData, std::size_t nSize, bool bLineEnd, bool) {
    longLine.Take(pData, nSize);
    if (!bLineEnd) return nSize;
    if (longLine.Length() > SUGGEST_MAX_LINE_LENGTH) {
      ++figures.m_nRead;
      miner.AddCut(longLine);
    } else {
      shortText.assign(longLine.Head());
      Decide(shortText.c_str(), shortText.size());
    }
    longLine.Clear();
    return nSize;
  });
  ForEachDecidedLine(input, [&](const char*, std::size_t, const char* pszDecision, std::size_t nDecision) {
    Decide(pszDecision, nDecision);
  });
  input.SetCutLineHandler(nullptr);
  input.SetLineLimit(static_cast<std::size_t>(-1));
  return figures;
}

}  // namespace

std::vector<CSuggestion> MineSuggestions(CCheckedLists& lists, platform::CInputStream& input,
                                        platform::COutputStream& errors, std::size_t nTop) {
  CSuggestMiner miner;
  miner.SetLocalFolders(LocalFolders());
  const CReadFigures read = MineInput(lists, input, miner);
  const CSuggestFigures& figures = miner.Figures();
  WriteText(errors, "muffra-check: " + std::to_string(read.m_nRead) + " lines read: " +
                        std::to_string(read.m_nDropped) + " already dropped by the lists, " +
                        std::to_string(figures.m_nLines) + " kept, of which " + std::to_string(figures.m_nMustStay) +
                        " are diagnostics or belong to one and are never dropped");
  const std::uint64_t nNotMined = figures.m_nTooLong + figures.m_nLeafFull + figures.m_nNotMined;
  if (nNotMined > 0) {
    // Each cause that held lines back, by its own name.
    std::string causes;
    const auto Cause = [&](std::uint64_t nLines, const std::string& why) {
      if (nLines > 0) causes += (causes.empty() ? "" : ", ") + std::to_string(nLines) + " " + why;
    };
    Cause(figures.m_nTooLong, "longer than " + std::to_string(SUGGEST_MAX_LINE_LENGTH) + " bytes");
    Cause(figures.m_nLeafFull, "like none of the " + std::to_string(SUGGEST_MAX_CLUSTERS_PER_LEAF) +
                                   " templates already made for lines of their token count and first word");
    Cause(figures.m_nNotMined, "past the memory budget of " + std::to_string(SUGGEST_MEMORY_BYTES >> 20) + " MiB");
    WriteText(errors, "muffra-check: " + Count(nNotMined, "line was", "lines were") + " not mined (" + causes + ")");
  }
  if (figures.m_nMustStayNotKept > 0) {
    WriteText(errors, "muffra-check: " + Count(figures.m_nMustStayNotKept, "line", "lines") +
                          " that must stay came past the memory budget; no entry that could match their "
                          "beginnings is offered");
  }
  if (figures.m_nNotKept > 0) {
    WriteText(errors, "muffra-check: " + Count(figures.m_nNotKept, "line", "lines") +
                          " past the memory budget were mined but not kept: the entries were not checked against "
                          "them");
  }

  std::vector<CSuggestion> suggestions = miner.Choose(nTop);
  std::string refused;
  for (int eVerdict = VERDICT_ACCEPTED + 1; eVerdict < VERDICT_COUNT; ++eVerdict) {
    const std::uint64_t nCount = figures.m_verdicts[eVerdict];
    if (nCount == 0) continue;
    refused += (refused.empty() ? "" : ", ") + std::to_string(nCount) + " " + VerdictName(static_cast<EVerdict>(eVerdict));
  }
  if (!refused.empty()) WriteText(errors, "muffra-check: candidates refused: " + refused);
  std::uint64_t nWouldDrop = 0, nForeign = 0;
  for (const CSuggestion& suggestion : suggestions) {
    WriteText(errors, "muffra-check: " + std::to_string(suggestion.m_nLines) + " lines: " + suggestion.m_strPattern);
    WriteText(errors, "    e.g. " + suggestion.m_strExample);
    nWouldDrop += suggestion.m_nLines;
    nForeign += suggestion.m_nForeign;
  }
  if (suggestions.empty()) {
    WriteText(errors, "muffra-check: no suggestion: no template of at least " + std::to_string(SUGGEST_MIN_LINES) +
                          " lines and no line repeated " + std::to_string(SUGGEST_MIN_REPEATS) +
                          " times is safe to drop");
  } else {
    const std::uint64_t nPurity = nWouldDrop == 0 ? 100 : (nWouldDrop - nForeign) * 100 / nWouldDrop;
    WriteText(errors, "muffra-check: " + std::to_string(suggestions.size()) +
                          (suggestions.size() == 1 ? " suggestion drops " : " suggestions drop ") +
                          std::to_string(nWouldDrop) + " of the " + std::to_string(figures.m_nLines) +
                          " lines the lists keep; " + std::to_string(nPurity) +
                          "% of them from the template each entry was mined from");
  }
  return suggestions;
}

int RunSuggest(CCheckedLists& lists, platform::CInputStream& input, platform::COutputStream& output,
               platform::COutputStream& errors, std::size_t nTop) {
  for (const CSuggestion& suggestion : MineSuggestions(lists, input, errors, nTop)) {
    WriteText(output, suggestion.m_strPattern);
  }
  return 0;
}
