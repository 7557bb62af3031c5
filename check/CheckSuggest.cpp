// muffra-check --suggest: the choosing and the reporting. The lines the
// lists keep stream through CSuggestMiner::Add (detector, tree, kept lines
// within the budget); Choose writes the largest templates as patterns,
// checks each against every kept line with the engine (no line that must
// stay, purity, not too general) and picks, again and again, the one that
// drops most lines not dropped yet. Entry points: CSuggestMiner,
// MineSuggestions, RunSuggest. Cost: see Suggest.h.
#include "Suggest.h"

#include <algorithm>
#include <numeric>

#include "Check.h"
#include "Filter.h"
#include "LineRules.h"
#include "RegPattern.h"
#include "TemplatePattern.h"

namespace {

// Texts with nothing in common but being lines: a pattern that matches one
// of them is far too general to offer.
const char* const GENERIC_PROBES[] = {"", "x", "0", "done", "hello world", "a b c d e f", "  indented line"};

// One pattern tried as an entry: the kept lines it matches, and whose they are.
struct CCandidate {
  std::string m_strPattern;
  std::vector<std::size_t> m_matches;  // indices of the kept lines it matches
  std::vector<bool> m_own;             // per match: a line of the template it was written from
  // The least lines it must still drop to be offered: SUGGEST_MIN_LINES for
  // a template, SUGGEST_MIN_REPEATS for a literal line.
  std::uint64_t m_nMinLines = SUGGEST_MIN_LINES;
};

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

// Why a candidate was not taken.
enum ETried { TRIED_ACCEPTED, TRIED_MUST_STAY, TRIED_REFUSED };

}  // namespace

CSuggestMiner::CSuggestMiner() = default;
CSuggestMiner::~CSuggestMiner() = default;

std::size_t CSuggestMiner::Bytes() const {
  return m_nTextBytes + m_lines.size() * (sizeof(CKeptLine) + SUGGEST_BYTES_PER_ENTRY) + m_clusters.Bytes() +
         m_longLines.size() * (sizeof(CLongLine) + 2 * SUGGEST_LONG_LINE_EDGE_BYTES + SUGGEST_BYTES_PER_ENTRY);
}

void CSuggestMiner::KeepLong(CLongLine line) {
  const std::size_t nCost = sizeof(CLongLine) + 2 * SUGGEST_LONG_LINE_EDGE_BYTES + SUGGEST_BYTES_PER_ENTRY;
  if (Bytes() + nCost + SUGGEST_TEXT_BLOCK_BYTES < SUGGEST_MEMORY_BYTES) {
    m_longLines.push_back(std::move(line));
    return;
  }
  // An entry that drops one of them can match every byte that all hold.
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
  if (!bMustStay) return;
  ++m_figures.m_nMustStay;
  KeepLong(reader.Kept());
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
  if (nFound != CLineIndex::NONE) {
    CKeptLine& kept = m_lines[nFound];
    ++kept.m_nCount;
    kept.m_bMustStay = kept.m_bMustStay || bMustStay;
    if (kept.m_nCluster != CLogClusters::NONE) m_clusters.AddRepeat(kept.m_nCluster);
    return;
  }
  const std::size_t nBytes = Bytes();
  const bool bRoom = nBytes + line.size() + SUGGEST_TEXT_BLOCK_BYTES < SUGGEST_MEMORY_BYTES;
  const bool bNoiseRoom = nBytes + line.size() + SUGGEST_TEXT_BLOCK_BYTES < SUGGEST_MEMORY_BYTES / 100 * SUGGEST_NOISE_SHARE_PERCENT;
  const bool bTooLong = line.size() > SUGGEST_MAX_LINE_LENGTH;
  m_figures.m_nTooLong += bTooLong ? 1 : 0;
  if (bMustStay && !bTooLong && bRoom) {
    const std::string_view text = KeepText(line);
    m_indexOfText.Insert(nHash, m_lines.size());
    m_lines.push_back(CKeptLine{text, 1, nNumber, CLogClusters::NONE, true, kinds});
    return;
  }
  if (bTooLong) {
    // Its head, tail and bytes are enough to refuse the entries that could drop it.
    if (bMustStay) {
      m_longReader.Clear();
      m_longReader.Take(line.data(), line.size());
      KeepLong(m_longReader.Kept());
    }
    return;
  }
  TokenizeLine(line, m_tokens);
  if (bMustStay) {
    // No room to check entries against it: the template it fits is never offered.
    const std::size_t nCluster = m_clusters.Find(m_tokens);
    if (nCluster != CLogClusters::NONE) m_clusters.MarkMustStay(nCluster);
    ++m_figures.m_nMustStayNotKept;
    return;
  }
  const std::size_t nCluster = m_clusters.Add(m_tokens, nNumber, bNoiseRoom);
  if (nCluster == CLogClusters::NONE) {
    // With room, only a full leaf makes no template.
    ++(bNoiseRoom ? m_figures.m_nLeafFull : m_figures.m_nNotMined);
    return;
  }
  if (!bNoiseRoom) {
    ++m_figures.m_nNotKept;
    return;
  }
  const std::string_view text = KeepText(line);
  m_indexOfText.Insert(nHash, m_lines.size());
  m_lines.push_back(CKeptLine{text, 1, nNumber, nCluster, false, kinds});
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
  // Not kept: the template it fits is never offered.
  TokenizeLine(line, m_tokens);
  const std::size_t nCluster = m_clusters.Find(m_tokens);
  if (nCluster != CLogClusters::NONE) m_clusters.MarkMustStay(nCluster);
}

std::vector<CSuggestion> CSuggestMiner::Choose(std::size_t nTop) {
  const std::vector<CLogCluster>& clusters = m_clusters.Clusters();
  std::vector<std::vector<std::size_t>> members(clusters.size());
  for (std::size_t n = 0; n < m_lines.size(); ++n) {
    if (m_lines[n].m_nCluster != CLogClusters::NONE && !m_lines[n].m_bMustStay) {
      members[m_lines[n].m_nCluster].push_back(n);
    }
  }
  std::vector<std::size_t> order(clusters.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t nLeft, std::size_t nRight) {
    return clusters[nLeft].m_nWeight > clusters[nRight].m_nWeight;
  });

  // The pattern checked with the engine against every kept line. nCluster
  // is its template; nLiteral, when not NONE, the one line it was written as.
  std::vector<CCandidate> accepted;
  std::size_t nTried = 0;
  // For a pattern of several templates (a message whose token count varies),
  // nCluster is NONE and ownClusters names them.
  std::vector<bool> ownClusters(clusters.size(), false);
  // Templates a pattern of several may drop as lines of its message, not
  // required to.
  std::vector<bool> siblingClusters(clusters.size(), false);
  const auto Try = [&](const std::string& pattern, std::size_t nCluster, std::size_t nLiteral) {
    ++nTried;
    if (std::any_of(accepted.begin(), accepted.end(), [&](const CCandidate& c) { return c.m_strPattern == pattern; })) {
      return TRIED_REFUSED;
    }
    CRegPattern compiled(pattern.c_str());
    if (compiled.m_pRegProgram == nullptr || !compiled.m_pRegProgram->m_bCompiled) return TRIED_REFUSED;
    for (const char* pszProbe : GENERIC_PROBES) {
      if (compiled.IsMatch(pszProbe)) return TRIED_REFUSED;
    }
    const std::string head = LiteralHead(pattern);
    CCandidate candidate;
    candidate.m_strPattern = pattern;
    std::uint64_t nOwn = 0, nForeign = 0;
    for (std::size_t n = 0; n < m_lines.size(); ++n) {
      const CKeptLine& line = m_lines[n];
      const bool bOwnCluster = nCluster == CLogClusters::NONE
                                   ? line.m_nCluster != CLogClusters::NONE && ownClusters[line.m_nCluster]
                                   : line.m_nCluster == nCluster;
      const bool bOwnLine = nLiteral == CLogClusters::NONE ? bOwnCluster && !line.m_bMustStay : n == nLiteral;
      // A line of another template of the same leaf that the pattern of a
      // template matches whole: the same message, which the similarity
      // threshold kept apart ("[6520 B]" beside "[12.7 kB]"). Counted with
      // the template's own for purity, not required.
      const bool bSibling = !bOwnLine && nLiteral == CLogClusters::NONE && line.m_nCluster != CLogClusters::NONE &&
                            (nCluster == CLogClusters::NONE
                                 ? siblingClusters[line.m_nCluster]
                                 : clusters[line.m_nCluster].m_nLeaf == clusters[nCluster].m_nLeaf);
      if (!BeginsWithFolded(line.m_text, head) || !compiled.IsMatch(line.m_text.data())) {
        if (bOwnLine) return TRIED_REFUSED;  // the pattern must drop every line it was written from
        continue;
      }
      if (line.m_bMustStay) return TRIED_MUST_STAY;
      candidate.m_matches.push_back(n);
      candidate.m_own.push_back(bOwnLine || bSibling);
      (bOwnLine || bSibling ? nOwn : nForeign) += line.m_nCount;
    }
    if (nOwn == 0 || nOwn * 100 < SUGGEST_MIN_PURITY_PERCENT * (nOwn + nForeign)) return TRIED_REFUSED;
    // Long lines that must stay, of which only edges and bytes are kept.
    if (!m_longLines.empty() || m_bLongRest) {
      const CPatternReach reach(pattern);
      for (const CLongLine& longLine : m_longLines) {
        if (reach.CouldMatch(longLine)) return TRIED_MUST_STAY;
      }
      if (m_bLongRest && reach.CouldMatch(m_longRest)) return TRIED_MUST_STAY;
    }
    candidate.m_nMinLines = nLiteral == CLogClusters::NONE ? SUGGEST_MIN_LINES : SUGGEST_MIN_REPEATS;
    accepted.push_back(std::move(candidate));
    return TRIED_ACCEPTED;
  };

  // The templates of constant tokens alone (lines the tree saw no variable
  // token in), by their first two tokens.
  const auto HeadKey = [&](const CLogCluster& cluster) {
    const std::vector<bool>& variable = cluster.m_variable;
    const bool bConstant = std::find(variable.begin(), variable.end(), true) == variable.end();
    return bConstant && variable.size() >= 3 ? cluster.m_constants[0] + '\0' + cluster.m_constants[1] : std::string();
  };
  // The clusters still open, grouped by a key (an empty key: none), each
  // group in order.
  const auto GroupBy = [&](auto key) {
    std::unordered_map<std::string, std::vector<std::size_t>> groups;
    for (const std::size_t nCluster : order) {
      const CLogCluster& cluster = clusters[nCluster];
      if (cluster.m_bMustStay || members[nCluster].empty()) continue;
      const std::string strKey = key(cluster);
      if (!strKey.empty()) groups[strKey].push_back(nCluster);
    }
    return groups;
  };
  const std::unordered_map<std::string, std::vector<std::size_t>> heads = GroupBy(HeadKey);
  // The templates of constant tokens alone that open with the constant
  // tokens before the variable run of `span`, two of them at least.
  const auto HeadSiblings = [&](const CLogCluster& span) {
    std::vector<std::size_t> siblings;
    std::size_t nFirst = 0;
    while (nFirst < span.m_variable.size() && !span.m_variable[nFirst]) ++nFirst;
    if (nFirst < 2) return siblings;
    const auto found = heads.find(span.m_constants[0] + '\0' + span.m_constants[1]);
    if (found == heads.end()) return siblings;
    for (const std::size_t nHead : found->second) {
      const CLogCluster& cluster = clusters[nHead];
      if (cluster.m_constants.size() <= nFirst) continue;
      if (std::equal(span.m_constants.begin(), span.m_constants.begin() + static_cast<std::ptrdiff_t>(nFirst),
                     cluster.m_constants.begin())) {
        siblings.push_back(nHead);
      }
    }
    return siblings;
  };

  // Templates of one message whose token count varies: the same constant
  // tokens before and after a run of variable ones. Tried first, as one entry.
  const std::unordered_map<std::string, std::vector<std::size_t>> spans =
      GroupBy([&](const CLogCluster& cluster) { return SpanKey(cluster); });
  for (const std::size_t nCluster : order) {
    if (nTried >= SUGGEST_MAX_CANDIDATES) break;
    const auto found = spans.find(SpanKey(clusters[nCluster]));
    if (found == spans.end() || found->second.size() < 2 || found->second.front() != nCluster) continue;
    std::vector<std::string_view> texts;
    std::uint64_t nWeight = 0;
    for (const std::size_t nMember : found->second) {
      nWeight += clusters[nMember].m_nWeight;
      for (const std::size_t n : members[nMember]) texts.push_back(m_lines[n].m_text);
    }
    if (texts.size() < SUGGEST_MIN_LINES || nWeight < SUGGEST_MIN_LINES) continue;
    const std::string pattern = WriteSpanPattern(clusters[nCluster], texts);
    if (pattern.empty()) continue;
    for (const std::size_t nMember : found->second) ownClusters[nMember] = true;
    // A line of constant tokens alone that opens with the constant tokens
    // before the run ("# Subtest: skips on windows" beside "# Subtest: NAME"):
    // the same message, which the tree saw no variable token in.
    const std::vector<std::size_t> siblings = HeadSiblings(clusters[nCluster]);
    for (const std::size_t nSibling : siblings) siblingClusters[nSibling] = true;
    Try(pattern, CLogClusters::NONE, CLogClusters::NONE);
    for (const std::size_t nMember : found->second) ownClusters[nMember] = false;
    for (const std::size_t nSibling : siblings) siblingClusters[nSibling] = false;
  }

  // Steps and the same steps with their result, with no variable token that
  // the tree could have found ("-- Detecting C compiler ABI info", the same
  // "- done", "-- Detecting C compile features"): the templates of constant
  // tokens alone that open with the same two, of two token counts or more,
  // tried as one entry (WriteHeadPattern: the result literal, so another
  // result stays). Lines of one token count that the tree kept apart are
  // other messages.
  for (const std::size_t nCluster : order) {
    if (nTried >= SUGGEST_MAX_CANDIDATES) break;
    const CLogCluster& cluster = clusters[nCluster];
    const std::string key = HeadKey(cluster);
    if (key.empty()) continue;
    const auto found = heads.find(key);
    if (found == heads.end() || found->second.front() != nCluster) continue;
    std::vector<std::string_view> texts;
    std::vector<std::size_t> counts;
    for (const std::size_t nMember : found->second) {
      counts.push_back(clusters[nMember].m_variable.size());
      for (const std::size_t n : members[nMember]) texts.push_back(m_lines[n].m_text);
    }
    std::sort(counts.begin(), counts.end());
    if (texts.size() < SUGGEST_MIN_LINES || counts.front() == counts.back()) continue;
    const std::string pattern = WriteHeadPattern(cluster, texts);
    if (pattern.empty()) continue;
    for (const std::size_t nMember : found->second) ownClusters[nMember] = true;
    Try(pattern, CLogClusters::NONE, CLogClusters::NONE);
    for (const std::size_t nMember : found->second) ownClusters[nMember] = false;
  }

  const std::size_t nEnough = nTop + nTop / 4 + 2;
  for (const std::size_t nCluster : order) {
    if (accepted.size() >= nEnough || nTried >= SUGGEST_MAX_CANDIDATES) break;
    const CLogCluster& cluster = clusters[nCluster];
    // Largest first: past the last cluster of weight enough for a literal
    // line, none is.
    if (cluster.m_nWeight < std::min(SUGGEST_MIN_LINES, SUGGEST_MIN_REPEATS)) break;
    if (cluster.m_bMustStay) continue;
    const std::vector<std::size_t>& lines = members[nCluster];
    if (lines.size() >= SUGGEST_MIN_LINES) {
      std::vector<std::string_view> texts;
      for (const std::size_t n : lines) texts.push_back(m_lines[n].m_text);
      const std::string pattern = WriteTemplatePattern(cluster, texts);
      const ETried eTried = pattern.empty() ? TRIED_REFUSED : Try(pattern, nCluster, CLogClusters::NONE);
      // A message some of whose lines must stay (a test's start line that
      // named a crash) is not offered line by line either: tomorrow another
      // of its lines may be the one.
      if (eTried != TRIED_REFUSED) continue;
    }
    // No template: the lines repeated without variation, each as itself.
    for (const std::size_t n : lines) {
      if (m_lines[n].m_nCount >= SUGGEST_MIN_REPEATS && nTried < SUGGEST_MAX_CANDIDATES) {
        Try(WriteLiteralPattern(m_lines[n].m_text), nCluster, n);
      }
    }
  }

  // Greedy: again and again the candidate that drops most lines not dropped
  // yet; ties go to the one whose first line comes first.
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
                          " that must stay were past the memory budget to be kept; no template "
                          "such a line fits is offered");
  }
  if (figures.m_nNotKept > 0) {
    WriteText(errors, "muffra-check: " + Count(figures.m_nNotKept, "line", "lines") +
                          " past the memory budget were mined but not kept: the entries were not checked against "
                          "them");
  }

  std::vector<CSuggestion> suggestions = miner.Choose(nTop);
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
