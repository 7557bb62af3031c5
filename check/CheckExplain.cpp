// --explain and --stats of muffra-check: the fate of every input line, the
// counts per entry and the advice on the order of the patterns. Entry point:
// ExplainLines. Explaining a line costs the filter's work plus, for a
// suppressed line, one look-up in the exact list or a walk down the pattern
// stage's tree of set matchers to the first entry that matches; --stats asks every pattern on each line the pattern
// stage claims, and orders the patterns greedily over the distinct sets of
// patterns that matched (GreedyPatternOrder: O(total size of the sets x log)).
// Every line also passes the diagnostic detector and the miner's whole-log
// rules (HiddenLines.h), so that a suppressed line that a developer must
// read is named on standard error.
#include "Check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <queue>
#include <string_view>
#include <unordered_map>

#include "CheckBudgets.h"
#include "HiddenLines.h"
#include "RegPattern.h"

namespace {

// Counts for --stats, and what is needed to weigh pattern orders: for every
// distinct set of patterns that matched a line, how many lines it matched.
struct CLineStats {
  std::uint64_t nRead = 0;
  std::uint64_t nKept = 0;
  std::vector<std::uint64_t> exactCounts;
  std::vector<std::uint64_t> patternCounts;
  std::uint64_t nUnclaimedByPatterns = 0;  // lines that reached every pattern
  std::map<std::vector<std::size_t>, std::uint64_t> matchSets;  // pattern numbers, ascending
};

// Tests needed to decide the lines when the patterns are asked in `order`
// (positions among the built patterns) up to the first match.
std::uint64_t OrderCost(const CLineStats& stats, const std::vector<std::size_t>& order, std::size_t nPatterns) {
  std::vector<std::size_t> rank(nPatterns);
  for (std::size_t k = 0; k < order.size(); ++k) rank[order[k]] = k;
  std::uint64_t nCost = stats.nUnclaimedByPatterns * nPatterns;
  for (const auto& [set, nLines] : stats.matchSets) {
    std::size_t nFirst = nPatterns;
    for (const std::size_t nPosition : set) nFirst = std::min(nFirst, rank[nPosition]);
    nCost += nLines * (nFirst + 1);
  }
  return nCost;
}

// What lines an entry's count line shows after its location.
std::string CountText(std::uint64_t nLines) {
  return nLines == 0 ? "0 lines (suppressed nothing: stale?)" : Count(nLines, "line", "lines");
}

void WriteStats(CCheckedLists& lists, const CLineStats& stats, platform::COutputStream& output) {
  WriteText(output, "muffra-check: " + Count(stats.nRead, "line", "lines") + " read: " + std::to_string(stats.nKept) +
                        " kept, " + std::to_string(stats.nRead - stats.nKept) + " suppressed");
  std::uint64_t nStale = 0;
  for (std::size_t i = 0; i < lists.m_exact.m_entries.size(); ++i) {
    nStale += stats.exactCounts[i] == 0 ? 1u : 0u;
    WriteText(output, lists.m_exact.Location(i) + ": " + CountText(stats.exactCounts[i]) + ": " +
                          std::string(lists.m_exact.m_entries[i]));
  }
  // One line per built pattern; empty entries match nothing and are left to
  // the check.
  CPatternStage& stage = *lists.m_pPatternStage;
  const std::size_t nPatterns = stage.PatternCount();
  for (std::size_t p = 0; p < nPatterns; ++p) {
    const std::size_t i = stage.EntryOfPattern(p);
    const CRegPattern* pPattern = stage.PatternOfEntry(i);
    const bool bCompiled = pPattern != nullptr && pPattern->m_pRegProgram != nullptr && pPattern->m_pRegProgram->m_bCompiled;
    nStale += stats.patternCounts[i] == 0 ? 1u : 0u;
    WriteText(output, lists.m_patterns.Location(i) + ": " +
                          (bCompiled ? CountText(stats.patternCounts[i]) : "0 lines (does not compile)") + ": " +
                          std::string(lists.m_patterns.m_entries[i]));
  }
  WriteText(output, "muffra-check: " + Count(nStale, "entry", "entries") + " suppressed nothing");

  if (nPatterns < 2 || stats.matchSets.empty()) return;
  // The set matcher decides every pattern in one pass: no order is cheaper
  // than another, and no move is offered.
  if (stage.UsesSetMatcher()) {
    WriteText(output, "muffra-check: pattern order: muffra decides these patterns in one pass over each line (one "
                      "per shard of a large list), so their order costs nothing and needs no change");
    return;
  }
  std::vector<std::size_t> listOrder(nPatterns);
  for (std::size_t p = 0; p < nPatterns; ++p) listOrder[p] = p;
  std::vector<std::uint64_t> claimed;
  const std::vector<std::size_t> greedy = GreedyPatternOrder(stats.matchSets, nPatterns, claimed);
  const std::uint64_t nListCost = OrderCost(stats, listOrder, nPatterns);
  const std::uint64_t nGreedyCost = OrderCost(stats, greedy, nPatterns);
  WriteText(output, "muffra-check: pattern order: memory ran out for muffra's set matcher over this list, so its "
                    "patterns are asked in turn and their order counts");
  if (nGreedyCost >= nListCost) {
    WriteText(output, "muffra-check: pattern order: the list order is already the cheapest found: " +
                          std::to_string(nListCost) + " pattern tests for this input");
    return;
  }
  WriteText(output, "muffra-check: pattern order: " + std::to_string(nListCost) + " pattern tests in list order, " +
                        std::to_string(nGreedyCost) + " with these entries moved up:");
  std::size_t nShown = 0;
  for (std::size_t k = 0; k < greedy.size() && claimed[greedy[k]] > 0 && nShown < 10; ++k) {
    const std::size_t nPosition = greedy[k];
    if (nPosition <= k) continue;
    ++nShown;
    WriteText(output, lists.m_patterns.Location(stage.EntryOfPattern(nPosition)) + ": move from pattern " +
                          std::to_string(nPosition + 1) + " to pattern " + std::to_string(k + 1) + ": first match for " +
                          Count(claimed[nPosition], "line", "lines"));
  }
}


}  // namespace

std::vector<std::size_t> GreedyPatternOrder(const std::map<std::vector<std::size_t>, std::uint64_t>& matchSets,
                                            std::size_t nPatterns, std::vector<std::uint64_t>& claimed) {
  // weight[p]: the lines of the sets not yet claimed that p matches. Each
  // pick claims the open sets of the pattern picked and takes their lines
  // from the weight of every pattern in them, so every set is opened and
  // closed once: O(total set size x log) with the heap below, instead of
  // weighing every open set again for every pick.
  using CSet = const std::pair<const std::vector<std::size_t>, std::uint64_t>;
  std::vector<CSet*> sets;
  sets.reserve(matchSets.size());
  std::vector<std::uint64_t> weight(nPatterns, 0);
  std::vector<std::vector<std::size_t>> setsOf(nPatterns);
  for (CSet& item : matchSets) {
    for (const std::size_t nPosition : item.first) {
      weight[nPosition] += item.second;
      setsOf[nPosition].push_back(sets.size());
    }
    sets.push_back(&item);
  }
  // The heaviest pattern first, the earliest of equal weights; an entry
  // whose weight has since fallen is stale and skipped (weights only fall).
  using CCandidate = std::pair<std::uint64_t, std::size_t>;
  const auto lighter = [](const CCandidate& left, const CCandidate& right) {
    return left.first != right.first ? left.first < right.first : left.second > right.second;
  };
  std::priority_queue<CCandidate, std::vector<CCandidate>, decltype(lighter)> heap(lighter);
  for (std::size_t p = 0; p < nPatterns; ++p) {
    if (weight[p] > 0) heap.emplace(weight[p], p);
  }
  std::vector<std::size_t> order;
  std::vector<bool> bPlaced(nPatterns, false);
  std::vector<bool> bClosed(sets.size(), false);
  claimed.assign(nPatterns, 0);
  while (!heap.empty()) {
    const auto [nWeight, nBest] = heap.top();
    heap.pop();
    if (bPlaced[nBest] || nWeight != weight[nBest]) continue;
    order.push_back(nBest);
    bPlaced[nBest] = true;
    claimed[nBest] = nWeight;
    for (const std::size_t nSet : setsOf[nBest]) {
      if (bClosed[nSet]) continue;
      bClosed[nSet] = true;
      CSet* const pItem = sets[nSet];
      for (const std::size_t nPosition : pItem->first) {
        weight[nPosition] -= pItem->second;
        if (!bPlaced[nPosition] && weight[nPosition] > 0) heap.emplace(weight[nPosition], nPosition);
      }
    }
  }
  for (std::size_t p = 0; p < nPatterns; ++p) {
    if (!bPlaced[p]) order.push_back(p);
  }
  return order;
}

void ExplainLines(CCheckedLists& lists, platform::CInputStream& input, platform::COutputStream& output,
                  platform::COutputStream& errors, bool bExplain, bool bStats, std::size_t nExamples) {
  CLineStats stats;
  CHiddenLines hidden(nExamples);
  stats.exactCounts.assign(lists.m_exact.m_entries.size(), 0);
  stats.patternCounts.assign(lists.m_patterns.m_entries.size(), 0);
  CPatternStage& stage = *lists.m_pPatternStage;
  std::vector<std::size_t> matches;
  std::string text;
  ForEachDecidedLine(input, [&](const char* pLine, std::size_t nWritten, const char* pszDecision,
                                std::size_t nDecision) {
    ++stats.nRead;
    // The filter's own decision, then the entry that made it.
    std::string where;
    if (lists.m_pExactList->MatchesExactList(pszDecision, nDecision)) {
      const std::size_t nFound = lists.FirstExactEntry(std::string_view(pszDecision, nDecision));
      if (nFound != CCheckedLists::NO_ENTRY) {
        ++stats.exactCounts[nFound];
        where = lists.m_exact.Location(nFound);
      } else {
        where = lists.m_exact.m_strPath;
      }
    } else if (stage.MatchesPatternList(pszDecision, nDecision)) {
      std::size_t nEntry = CPatternStage::NO_ENTRY;
      if (bStats) {
        stage.FindMatchingPatterns(pszDecision, matches);
        if (!matches.empty()) nEntry = stage.EntryOfPattern(matches.front());
        ++stats.matchSets[matches];
      } else {
        nEntry = stage.FindFirstMatchingEntry(pszDecision);
      }
      if (nEntry != CPatternStage::NO_ENTRY) {
        ++stats.patternCounts[nEntry];
        where = lists.m_patterns.Location(nEntry);
      } else {
        where = lists.m_patterns.m_strPath;
      }
    } else {
      ++stats.nKept;
      ++stats.nUnclaimedByPatterns;
    }
    // Every line, kept or not, since a failure block runs across both.
    hidden.Look(stats.nRead, where, std::string_view(pszDecision, nDecision));
    if (!bExplain) return;
    text.assign(where.empty() ? std::string("kept") : where);
    text.append(": ");
    text.append(pLine, nWritten);
    WriteText(output, text);
    if (output.Failed()) input.Stop();  // nothing more can be written
  });
  if (bStats) WriteStats(lists, stats, output);
  output.Flush();
  hidden.Report(errors);
}
