// --presets --for: which presets fit a log. Every preset's lists are loaded
// as the filter loads them and asked of every line; a preset that would drop
// a line that looks like a diagnostic on its own is never recommended, and
// the lines it drops that the detector keeps only as part of a diagnostic
// (a failure's block runs to the next step the detector knows) are named.
// Entry points: FitPresets and RunPresetFit. Cost: the log is held in memory
// (its decision texts); O(presets x the filter's work per line) time, one
// byte per line and preset for the lines dropped.
#include <algorithm>
#include <vector>

#include "Check.h"
#include "Diagnostics.h"
#include "LineRules.h"
#include "Presets.h"

namespace {

// The lines the tracker keeps, by 0-based number.
std::vector<bool> TrackedLines(const std::vector<std::string>& lines) {
  std::vector<bool> bTracked(lines.size(), false);
  CDiagnosticTracker tracker;
  std::size_t nOpenStep = lines.size();  // the last line that opened a step
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const CLineKinds kinds = ClassifyLine(lines[n]);
    bTracked[n] = tracker.MustStay(lines[n], kinds);
    if (!tracker.OpenStepToKeep().empty() && nOpenStep < lines.size()) bTracked[nOpenStep] = true;
    if (kinds.m_bOpensStep) nOpenStep = n;
  }
  return bTracked;
}

std::string Plural(std::size_t nValue, const char* pszOne, const char* pszMany) {
  return std::to_string(nValue) + " " + (nValue == 1 ? pszOne : pszMany);
}

}  // namespace

std::vector<CPresetFit> FitPresets(const std::vector<CPreset>& presets, const std::vector<std::string>& lines) {
  const std::vector<bool> bTracked = TrackedLines(lines);
  std::vector<bool> bMustStay(lines.size(), false);
  for (std::size_t n = 0; n < lines.size(); ++n) bMustStay[n] = bTracked[n] && LooksLikeDiagnostic(lines[n]);
  std::vector<CPresetFit> fits;
  std::vector<std::vector<bool>> dropped;
  std::vector<std::size_t> entries;  // each fit's entries, both lists
  for (const CPreset& preset : presets) {
    CCheckedLists lists(preset.m_strDirectory, true);
    CPresetFit fit;
    fit.m_preset = preset;
    std::vector<bool> bDropped(lines.size(), false);
    for (std::size_t n = 0; n < lines.size(); ++n) {
      const std::string& line = lines[n];
      bDropped[n] = lists.m_pExactList->MatchesExactList(line.c_str(), line.size()) ||
                    lists.m_pPatternStage->MatchesPatternList(line.c_str(), line.size());
      if (!bDropped[n]) continue;
      ++fit.m_nDropped;
      if (!bMustStay[n]) {
        if (bTracked[n] && fit.m_nContext++ == 0) fit.m_nFirstContext = n + 1;
        continue;
      }
      if (fit.m_nMustStay++ == 0) {
        fit.m_nFirstMustStay = n + 1;
        fit.m_strFirstMustStay = line;
      }
    }
    if (fit.m_nDropped == 0) continue;
    fits.push_back(fit);
    entries.push_back(lists.m_exact.m_entries.size() + lists.m_patterns.m_entries.size());
    dropped.push_back(std::move(bDropped));
  }
  std::vector<std::size_t> order(fits.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Of two presets that drop as many lines, the one with fewer entries first:
  // it is the closer fit (make before the presets that also drop make's lines).
  std::stable_sort(order.begin(), order.end(), [&fits, &entries](std::size_t nLeft, std::size_t nRight) {
    if (fits[nLeft].m_nDropped != fits[nRight].m_nDropped) return fits[nLeft].m_nDropped > fits[nRight].m_nDropped;
    return entries[nLeft] < entries[nRight];
  });
  std::vector<CPresetFit> sorted;
  std::vector<bool> bTaken(lines.size(), false);
  for (const std::size_t i : order) {
    CPresetFit fit = fits[i];
    if (fit.m_nMustStay == 0) {
      for (std::size_t n = 0; n < lines.size(); ++n) {
        if (!dropped[i][n] || bTaken[n]) continue;
        bTaken[n] = true;
        ++fit.m_nNew;
      }
    }
    sorted.push_back(fit);
  }
  return sorted;
}

int RunPresetFit(const std::string& exeDirectory, platform::CInputStream& input, platform::COutputStream& output,
                 std::string& strError) {
  const std::string presetsDirectory = FindPresetsDirectory(exeDirectory);
  if (presetsDirectory.empty()) {
    std::string folders;
    for (const std::string& folder : PresetsSearchPath(exeDirectory)) folders += (folders.empty() ? "" : ", ") + folder;
    strError = "no presets found (looked in " + folders + ")";
    return 1;
  }
  std::vector<std::string> lines;
  ForEachDecidedLine(input, [&lines](const char*, std::size_t, const char* pszDecision, std::size_t nDecision) {
    lines.emplace_back(pszDecision, nDecision);
  });
  const std::vector<CPresetFit> fits = FitPresets(ListPresets(presetsDirectory), lines);

  std::size_t nWidth = 0;
  std::size_t nCountWidth = 0;
  std::string names;
  for (const CPresetFit& fit : fits) {
    if (fit.m_nMustStay != 0) continue;
    nWidth = std::max(nWidth, fit.m_preset.m_strName.size());
    nCountWidth = std::max(nCountWidth, std::to_string(fit.m_nDropped).size());
    if (fit.m_nNew > 0) names += (names.empty() ? "" : ",") + fit.m_preset.m_strName;
  }
  WriteText(output, "muffra-check: " + Plural(lines.size(), "line", "lines") + " read");
  if (names.empty()) WriteText(output, "muffra-check: no preset drops a line of this log without dropping one to read");
  for (const CPresetFit& fit : fits) {
    if (fit.m_nMustStay != 0) continue;
    const std::string count = std::to_string(fit.m_nDropped);
    std::string line = fit.m_preset.m_strName + std::string(nWidth + 2 - fit.m_preset.m_strName.size(), ' ') +
                       std::string(nCountWidth - count.size(), ' ') + count + (fit.m_nDropped == 1 ? " line " : " lines");
    if (fit.m_nNew == 0) line += "  (all dropped by the presets above)";
    if (fit.m_nContext != 0) {
      line += "  (" + Plural(fit.m_nContext, "line", "lines") + " of a diagnostic's context, first line " +
              std::to_string(fit.m_nFirstContext) + ")";
    }
    if (!fit.m_preset.m_strDescription.empty()) line += "  " + fit.m_preset.m_strDescription;
    while (line.back() == ' ') line.pop_back();
    WriteText(output, line);
  }
  if (!names.empty()) WriteText(output, "muffra-check --init " + names);
  for (const CPresetFit& fit : fits) {
    if (fit.m_nMustStay == 0) continue;
    WriteText(output, "left out: " + fit.m_preset.m_strName + " would drop " +
                          Plural(fit.m_nMustStay, "line that looks", "lines that look") +
                          " like a diagnostic, first line " + std::to_string(fit.m_nFirstMustStay) + ": " +
                          fit.m_strFirstMustStay);
  }
  return 0;
}
