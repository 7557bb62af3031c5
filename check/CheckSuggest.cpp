// muffra-check --suggest: mines a log for templates of noise lines and offers
// them as pattern entries. Entry points: SuggestEntries and RunSuggest.
//
// Method (after Drain): each line is cut at runs of blanks into tokens; a
// token with a digit, a path separator or a leading quote is a variable part.
// Lines with the same count of tokens and the same constant tokens form a
// group. Groups of the same shape that agree on at least half of their
// positions are merged into one cluster, the positions they differ in
// becoming variable. Each cluster becomes an anchored pattern: constant tokens
// literally, each variable position generalised over the values it took (their
// common punctuation kept, digit runs as [0-9]+, the rest as a byte class).
// Cost: see Suggest.h.
#include "Suggest.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "Filter.h"
#include "Check.h"
#include "RegPattern.h"

namespace {

bool IsDigit(unsigned char ch) { return ch >= '0' && ch <= '9'; }
bool IsLower(unsigned char ch) { return ch >= 'a' && ch <= 'z'; }
bool IsUpper(unsigned char ch) { return ch >= 'A' && ch <= 'Z'; }
bool IsWordByte(unsigned char ch) { return IsDigit(ch) || IsLower(ch) || IsUpper(ch) || ch == '_'; }
bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }
bool IsHexDigit(unsigned char ch) { return IsDigit(ch) || (ch >= 'a' && ch <= 'f'); }

// Whole words (compared without case) that mark a diagnostic.
const char* const DIAGNOSTIC_WORDS[] = {"error",      "errors",   "warning",    "warnings",   "warn",
                                        "failed",     "failure",  "failures",   "fatal",      "exception",
                                        "exceptions", "traceback", "deprecated", "deprecation", "panicked",
                                        "unable",     "cannot"};
// Words that mark a diagnostic when a ':' follows them.
const char* const LABEL_WORDS[] = {"note", "hint"};
// Words with which exception and warning class names end (AssertionError).
const char* const CLASS_SUFFIXES[] = {"Error", "Exception", "Warning"};
// Phrases of compiler diagnostics that carry none of the words above.
const char* const DIAGNOSTIC_PHRASES[] = {"In function ",     "In member function ", "In constructor ",
                                          "In destructor ",   "In instantiation of", "In file included from ",
                                          "required from ",   "At top level:",       "At global scope:",
                                          "could not ",       "Could not ",          "Could NOT "};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) { return IsDigit(static_cast<unsigned char>(ch)); });
}

// "NAME:LINE:" at the start of a token, or "NAME(LINE):" / "NAME(LINE,COL):";
// a NAME of digits alone is a time of day, not a file.
bool HasLocationPrefix(std::string_view token) {
  const std::size_t nColon = token.find(':');
  if (nColon != std::string_view::npos && nColon > 0 && !AllDigits(token.substr(0, nColon))) {
    std::size_t i = nColon + 1;
    while (i < token.size() && IsDigit(static_cast<unsigned char>(token[i]))) ++i;
    if (i > nColon + 1 && i < token.size() && token[i] == ':') return true;
  }
  const std::size_t nParen = token.find('(');
  if (nParen != std::string_view::npos && nParen > 0) {
    std::size_t i = nParen + 1;
    while (i < token.size() && (IsDigit(static_cast<unsigned char>(token[i])) || token[i] == ',')) ++i;
    if (i > nParen + 1 && i + 1 < token.size() && token[i] == ')' && token[i + 1] == ':') return true;
  }
  return false;
}

// "path/file.ext:LINE" anywhere: the part before the colon names a file.
bool HasFileLocation(std::string_view token) {
  for (std::size_t nColon = token.find(':'); nColon != std::string_view::npos; nColon = token.find(':', nColon + 1)) {
    if (nColon + 1 >= token.size() || !IsDigit(static_cast<unsigned char>(token[nColon + 1]))) continue;
    const std::string_view name = token.substr(0, nColon);
    if (name.find_first_of("./\\") != std::string_view::npos && name.find("://") == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// "  42 | code", "     |   ^~~": the code lines that follow a diagnostic.
bool IsCodeContext(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  while (i < line.size() && IsDigit(static_cast<unsigned char>(line[i]))) ++i;
  while (i < line.size() && line[i] == ' ') ++i;
  return i > 0 && i < line.size() && line[i] == '|' && (i + 1 == line.size() || line[i + 1] == ' ');
}

// ---- tokens -----------------------------------------------------------------

// A line cut at runs of blanks: the leading blanks, the tokens and the blanks
// between them (m_seps[i] stands between token i and token i + 1).
struct CTokens {
  std::string_view m_lead;
  std::vector<std::string_view> m_tokens;
  std::vector<std::string_view> m_seps;
};

CTokens Tokenize(std::string_view line) {
  CTokens tokens;
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  tokens.m_lead = line.substr(0, i);
  while (i < line.size()) {
    const std::size_t nStart = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    tokens.m_tokens.push_back(line.substr(nStart, i - nStart));
    const std::size_t nSep = i;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i < line.size()) tokens.m_seps.push_back(line.substr(nSep, i - nSep));
  }
  return tokens;
}

// A token that differs from line to line of one template by its nature.
bool IsVariableToken(std::string_view token) {
  const unsigned char chFirst = static_cast<unsigned char>(token[0]);
  if (chFirst == '\'' || chFirst == '"' || chFirst == '`' || chFirst == 0xE2) return true;  // quotes, 0xE2: ‘ “
  return std::any_of(token.begin(), token.end(),
                     [](char ch) { return IsDigit(static_cast<unsigned char>(ch)) || ch == '/' || ch == '\\'; });
}

// ---- writing patterns ------------------------------------------------------------

// Bytes a list entry cannot hold (they separate entries, or end one).
bool IsEntryBreaking(unsigned char ch) { return ch == '\r' || ch == '\n' || ch == 0x1A || ch == '\0'; }

// The text as a pattern that matches exactly it (letters in either case).
std::string Literal(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const unsigned char uch = static_cast<unsigned char>(ch);
    if (IsEntryBreaking(uch)) {
      out += '.';
    } else if (ch == '[') {
      out += "[[]";  // a literal '[' that leaves the bracket state of the case-fold rewrite as it was
    } else if (ch == '\\' || ch == '.' || ch == '*' || ch == '+' || ch == '?' || ch == '(' || ch == ')' ||
               ch == '|' || ch == '^' || ch == '$') {
      out += '\\';
      out += ch;
    } else {
      out += ch;
    }
  }
  return out;
}

// The most bytes of punctuation a class lists before it becomes [^ ].
constexpr std::size_t MAX_CLASS_PUNCTUATION = 6;

// A bracket expression for one byte of any of the texts (none holds a blank).
std::string ByteClass(const std::vector<std::string_view>& texts) {
  bool bDigit = false, bLetter = false;
  bool seen[256] = {};
  for (const std::string_view text : texts) {
    for (const char ch : text) {
      const unsigned char uch = static_cast<unsigned char>(ch);
      if (IsDigit(uch)) {
        bDigit = true;
      } else if (IsLower(uch) || IsUpper(uch)) {
        bLetter = true;
      } else {
        seen[uch] = true;
      }
    }
  }
  const auto Seen = [&seen](char ch) { return seen[static_cast<unsigned char>(ch)]; };
  std::string others;
  for (int ch = 1; ch < 256; ++ch) {
    if (!seen[ch] || ch == ']' || ch == '-' || ch == '^') continue;
    if (IsEntryBreaking(static_cast<unsigned char>(ch)) || ch >= 0x80) return "[^ ]";
    others += static_cast<char>(ch);
  }
  if (others.size() + (Seen(']') ? 1 : 0) + (Seen('-') ? 1 : 0) + (Seen('^') ? 1 : 0) > MAX_CLASS_PUNCTUATION) {
    return "[^ ]";
  }
  // ']' first is a member; '^' anywhere but first; '-' last.
  std::string set = Seen(']') ? "]" : "";
  set += bDigit ? "0-9" : "";
  set += bLetter ? "A-Za-z" : "";
  set += others;
  if (Seen('^')) {
    if (set.empty()) return "\\^";
    set += '^';
  }
  if (Seen('-')) set += '-';
  if (set == "-") return "-";
  return "[" + set + "]";
}

// The least hexadecimal digits of a run read as an id (a hash, an address).
constexpr std::size_t MIN_HEX_RUN = 6;

// The text as a pattern of its word runs: a run of digits becomes [0-9]+, an
// id of hexadecimal digits [0-9a-f]+, the digits of a mixed run [0-9]+ with its
// letters kept; everything else stays literal. Texts with the same such
// pattern differ in their numbers only.
std::string NumberShape(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!IsWordByte(static_cast<unsigned char>(text[i]))) {
      const std::size_t nStart = i;
      while (i < text.size() && !IsWordByte(static_cast<unsigned char>(text[i]))) ++i;
      out += Literal(text.substr(nStart, i - nStart));
      continue;
    }
    const std::size_t nStart = i;
    bool bDigit = false, bHex = true, bAllDigits = true;
    for (; i < text.size() && IsWordByte(static_cast<unsigned char>(text[i])); ++i) {
      const unsigned char ch = static_cast<unsigned char>(text[i]);
      bDigit = bDigit || IsDigit(ch);
      bHex = bHex && IsHexDigit(ch);
      bAllDigits = bAllDigits && IsDigit(ch);
    }
    const std::string_view run = text.substr(nStart, i - nStart);
    if (!bDigit) {
      out += Literal(run);
    } else if (bAllDigits) {
      out += "[0-9]+";
    } else if (bHex && run.size() >= MIN_HEX_RUN) {
      out += "[0-9a-f]+";
    } else {
      // Letters and digits mixed (sha256, 13MB, x86_64): the letters stay.
      for (std::size_t k = 0; k < run.size();) {
        const bool bDigitPart = IsDigit(static_cast<unsigned char>(run[k]));
        const std::size_t nPart = k;
        while (k < run.size() && IsDigit(static_cast<unsigned char>(run[k])) == bDigitPart) ++k;
        out += bDigitPart ? std::string("[0-9]+") : Literal(run.substr(nPart, k - nPart));
      }
    }
  }
  return out;
}

// One variable position over the values it took: when they differ in their
// numbers only, their number shape; otherwise their common leading and
// trailing punctuation literally and the differing middle generalised.
std::string GeneralizeValues(const std::vector<std::string_view>& values) {
  const std::string_view first = values.front();
  const bool bAllSame = std::all_of(values.begin(), values.end(), [&](std::string_view v) { return v == first; });
  const bool bNoDigit = std::none_of(first.begin(), first.end(), [](char ch) { return IsDigit(static_cast<unsigned char>(ch)); });
  if (bAllSame && bNoDigit) return Literal(first);
  // A run of one punctuation byte of varying length (ctest's dot leaders).
  const char chRun = first[0];
  const bool bRun = !IsWordByte(static_cast<unsigned char>(chRun)) && !IsEntryBreaking(static_cast<unsigned char>(chRun)) &&
                    std::all_of(values.begin(), values.end(), [chRun](std::string_view v) {
                      return std::all_of(v.begin(), v.end(), [chRun](char ch) { return ch == chRun; });
                    });
  if (bRun) return Literal(std::string_view(&chRun, 1)) + "+";
  const std::string shape = NumberShape(first);
  if (std::all_of(values.begin(), values.end(), [&](std::string_view v) { return NumberShape(v) == shape; })) {
    return shape;
  }

  std::size_t nMin = first.size();
  for (const std::string_view value : values) nMin = std::min(nMin, value.size());
  std::size_t nPrefix = 0;
  while (nPrefix < nMin &&
         std::all_of(values.begin(), values.end(), [&](std::string_view v) { return v[nPrefix] == first[nPrefix]; })) {
    ++nPrefix;
  }
  // The common parts hold no digit (numbers vary) and end at punctuation,
  // never inside a word.
  for (std::size_t i = 0; i < nPrefix; ++i) {
    if (IsDigit(static_cast<unsigned char>(first[i]))) nPrefix = i;
  }
  while (nPrefix > 0 && IsWordByte(static_cast<unsigned char>(first[nPrefix - 1]))) --nPrefix;
  std::size_t nSuffix = 0;
  while (nSuffix < nMin - nPrefix && std::all_of(values.begin(), values.end(), [&](std::string_view v) {
           return v[v.size() - 1 - nSuffix] == first[first.size() - 1 - nSuffix];
         })) {
    ++nSuffix;
  }
  for (std::size_t i = first.size() - nSuffix; i < first.size(); ++i) {
    if (IsDigit(static_cast<unsigned char>(first[i]))) nSuffix = first.size() - i - 1;
  }
  while (nSuffix > 0 && IsWordByte(static_cast<unsigned char>(first[first.size() - nSuffix]))) --nSuffix;

  std::vector<std::string_view> middles;
  bool bEmpty = false;
  for (const std::string_view value : values) {
    middles.push_back(value.substr(nPrefix, value.size() - nPrefix - nSuffix));
    bEmpty = bEmpty || middles.back().empty();
  }
  std::string middle;
  const std::string middleShape = NumberShape(middles.front());
  if (!bEmpty && std::all_of(middles.begin(), middles.end(),
                             [&](std::string_view m) { return NumberShape(m) == middleShape; })) {
    middle = middleShape;
  } else if (!bEmpty && std::all_of(middles.begin(), middles.end(), [](std::string_view m) {
               return m.size() >= MIN_HEX_RUN && std::all_of(m.begin(), m.end(), [](char ch) {
                        return IsHexDigit(static_cast<unsigned char>(ch));
                      });
             })) {
    middle = "[0-9a-f]+";
  } else {
    std::vector<std::string_view> nonEmpty;
    for (const std::string_view m : middles) {
      if (!m.empty()) nonEmpty.push_back(m);
    }
    if (!nonEmpty.empty()) middle = ByteClass(nonEmpty) + (bEmpty ? "*" : "+");
  }
  return Literal(first.substr(0, nPrefix)) + middle + Literal(first.substr(first.size() - nSuffix));
}

// The blanks at one place of the lines: literally when they all agree.
std::string GeneralizeBlanks(const std::vector<std::string_view>& blanks) {
  const std::string_view first = blanks.front();
  if (std::all_of(blanks.begin(), blanks.end(), [&](std::string_view b) { return b == first; })) {
    return std::string(first);
  }
  const bool bSpacesOnly = std::all_of(blanks.begin(), blanks.end(), [](std::string_view b) {
    return b.find('\t') == std::string_view::npos;
  });
  const bool bSomeEmpty = std::any_of(blanks.begin(), blanks.end(), [](std::string_view b) { return b.empty(); });
  return std::string(bSpacesOnly ? " " : "[ \t]") + (bSomeEmpty ? "*" : "+");
}

// ---- clusters ------------------------------------------------------------------

struct CCluster {
  bool m_bLead = false;                   // the lines begin with blanks
  std::vector<std::string> m_constants;   // per position; meaningful where not variable
  std::vector<bool> m_variable;           // per position
  std::vector<std::size_t> m_members;     // indices of the mined lines
  std::size_t m_nWeight = 0;              // lines of the log (repeats counted)
};

// Positions where the two agree (both variable, or the same constant).
std::size_t Agreement(const CCluster& left, const CCluster& right) {
  std::size_t nSame = 0;
  for (std::size_t i = 0; i < left.m_variable.size(); ++i) {
    if (left.m_variable[i] ? right.m_variable[i] : (!right.m_variable[i] && left.m_constants[i] == right.m_constants[i])) {
      ++nSame;
    }
  }
  return nSame;
}

std::string ClusterPattern(const CCluster& cluster, const std::vector<CLogLine>& lines, bool bGeneric) {
  std::vector<CTokens> tokens;
  for (const std::size_t nMember : cluster.m_members) tokens.push_back(Tokenize(lines[nMember].m_strText));
  const std::size_t nPositions = cluster.m_variable.size();
  std::string pattern = "^";
  std::vector<std::string_view> parts;
  for (const CTokens& t : tokens) parts.push_back(t.m_lead);
  pattern += GeneralizeBlanks(parts);
  for (std::size_t i = 0; i < nPositions; ++i) {
    if (!cluster.m_variable[i]) {
      pattern += Literal(cluster.m_constants[i]);
    } else if (bGeneric) {
      pattern += "[^ ]+";
    } else {
      parts.clear();
      for (const CTokens& t : tokens) parts.push_back(t.m_tokens[i]);
      pattern += GeneralizeValues(parts);
    }
    if (i + 1 < nPositions) {
      parts.clear();
      for (const CTokens& t : tokens) parts.push_back(t.m_seps[i]);
      pattern += GeneralizeBlanks(parts);
    }
  }
  return pattern + "$";
}

// Groups the mineable lines into clusters, largest first.
std::vector<CCluster> BuildClusters(const std::vector<CLogLine>& lines, const std::vector<bool>& mineable) {
  // Exact shapes first: same token count, same constants.
  std::unordered_map<std::string, std::size_t> groupOfKey;
  std::vector<CCluster> groups;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (!mineable[n]) continue;
    const CTokens tokens = Tokenize(lines[n].m_strText);
    std::string key(tokens.m_lead.empty() ? "0" : "1");
    for (const std::string_view token : tokens.m_tokens) {
      key += '\0';
      key += IsVariableToken(token) ? std::string_view("\x01") : token;
    }
    const auto inserted = groupOfKey.emplace(key, groups.size());
    if (inserted.second) {
      CCluster group;
      group.m_bLead = !tokens.m_lead.empty();
      for (const std::string_view token : tokens.m_tokens) {
        group.m_variable.push_back(IsVariableToken(token));
        group.m_constants.emplace_back(group.m_variable.back() ? std::string_view() : token);
      }
      groups.push_back(std::move(group));
    }
    CCluster& group = groups[inserted.first->second];
    group.m_members.push_back(n);
    group.m_nWeight += lines[n].m_nCount;
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const CCluster& left, const CCluster& right) { return left.m_nWeight > right.m_nWeight; });

  // Then groups of the same shape that agree on at least half of their
  // positions, one constant among them, merge; where they differ the position
  // becomes variable.
  std::vector<CCluster> clusters;
  std::unordered_map<std::string, std::vector<std::size_t>> clustersOfBucket;
  for (CCluster& group : groups) {
    const std::string bucket = std::string(group.m_bLead ? "1" : "0") + std::to_string(group.m_variable.size());
    std::vector<std::size_t>& candidates = clustersOfBucket[bucket];
    bool bMerged = false;
    for (const std::size_t nCluster : candidates) {
      CCluster& cluster = clusters[nCluster];
      const std::size_t nPositions = cluster.m_variable.size();
      if (nPositions < 2 || 2 * Agreement(cluster, group) < nPositions) continue;
      std::size_t nConstants = 0;
      for (std::size_t i = 0; i < nPositions; ++i) {
        const bool bSameConstant =
            !cluster.m_variable[i] && !group.m_variable[i] && cluster.m_constants[i] == group.m_constants[i];
        nConstants += bSameConstant ? 1 : 0;
      }
      if (nConstants == 0) continue;  // a merge must leave some text to anchor on
      for (std::size_t i = 0; i < nPositions; ++i) {
        if (!cluster.m_variable[i] && (group.m_variable[i] || cluster.m_constants[i] != group.m_constants[i])) {
          cluster.m_variable[i] = true;
          cluster.m_constants[i].clear();
        }
      }
      cluster.m_members.insert(cluster.m_members.end(), group.m_members.begin(), group.m_members.end());
      cluster.m_nWeight += group.m_nWeight;
      bMerged = true;
      break;
    }
    if (!bMerged) {
      candidates.push_back(clusters.size());
      clusters.push_back(std::move(group));
    }
  }
  std::stable_sort(clusters.begin(), clusters.end(),
                   [](const CCluster& left, const CCluster& right) { return left.m_nWeight > right.m_nWeight; });
  return clusters;
}

// Texts with nothing in common but being lines: a pattern that matches one
// of them is far too general to offer.
const char* const GENERIC_PROBES[] = {"", "x", "0", "done", "hello world", "a b c d e f", "  indented line"};

struct CCandidate {
  std::string m_strPattern;
  std::vector<std::size_t> m_matches;  // indices of the lines it matches
};

// The pattern checked with the engine: it compiles, matches every line of the
// cluster, no diagnostic line and no generic probe, and not nearly every
// line. Fills `matches` when it passes.
bool AcceptPattern(const std::string& pattern, const CCluster& cluster, const std::vector<CLogLine>& lines,
                   const std::vector<bool>& diagnostic, std::size_t nTotalWeight, std::vector<std::size_t>& matches) {
  CRegPattern compiled(pattern.c_str());
  if (compiled.m_pRegProgram == nullptr || !compiled.m_pRegProgram->m_bCompiled) return false;
  for (const std::size_t nMember : cluster.m_members) {
    if (!compiled.IsMatch(lines[nMember].m_strText.c_str())) return false;
  }
  for (const char* pszProbe : GENERIC_PROBES) {
    if (compiled.IsMatch(pszProbe)) return false;
  }
  matches.clear();
  std::size_t nWeight = 0;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (!compiled.IsMatch(lines[n].m_strText.c_str())) continue;
    if (diagnostic[n]) return false;
    matches.push_back(n);
    nWeight += lines[n].m_nCount;
  }
  const bool bNearlyAll = nWeight * 100 >= SUGGEST_NEARLY_ALL_PERCENT * nTotalWeight;
  const bool bClusterIsNearlyAll = cluster.m_nWeight * 100 >= SUGGEST_NEARLY_ALL_PERCENT * nTotalWeight;
  return !bNearlyAll || bClusterIsNearlyAll;
}

}  // namespace

bool LooksLikeDiagnostic(std::string_view line) {
  std::size_t nStart = 0;
  while (nStart < line.size() && IsBlank(line[nStart])) ++nStart;
  const std::string_view text = line.substr(nStart);
  if (StartsWith(line, "E ") || StartsWith(line, "E: ") || StartsWith(line, "W: ")) return true;
  if (line.find("***") != std::string_view::npos) return true;  // make's and ctest's error marks
  if (IsCodeContext(line)) return true;
  for (const char* pszPhrase : DIAGNOSTIC_PHRASES) {
    if (text.find(pszPhrase) != std::string_view::npos) return true;
  }
  // Words.
  for (std::size_t i = 0; i < line.size();) {
    if (!IsWordByte(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    const std::size_t nWordStart = i;
    while (i < line.size() && IsWordByte(static_cast<unsigned char>(line[i]))) ++i;
    const std::string_view word = line.substr(nWordStart, i - nWordStart);
    const std::string folded = FoldAsciiCase(word);
    for (const char* pszWord : DIAGNOSTIC_WORDS) {
      if (folded == pszWord) return true;
    }
    if (i < line.size() && line[i] == ':') {
      for (const char* pszWord : LABEL_WORDS) {
        if (folded == pszWord) return true;
      }
    }
    for (const char* pszSuffix : CLASS_SUFFIXES) {
      if (word.size() > std::char_traits<char>::length(pszSuffix) && EndsWith(word, pszSuffix)) return true;
    }
  }
  // Locations.
  const CTokens tokens = Tokenize(text);
  if (!tokens.m_tokens.empty() && HasLocationPrefix(tokens.m_tokens.front())) return true;
  return std::any_of(tokens.m_tokens.begin(), tokens.m_tokens.end(), HasFileLocation);
}

void CLogLines::Add(std::string_view text) {
  const std::size_t nNumber = m_nAdded++;
  const bool bIndented = !text.empty() && IsBlank(text[0]);
  const bool bDiagnostic = LooksLikeDiagnostic(text);
  const bool bGuarded = bDiagnostic || (bIndented && m_bInBlock) || m_bAfterFailed;
  m_bInBlock = bDiagnostic || (bIndented && m_bInBlock);
  m_bAfterFailed = StartsWith(text, "FAILED: ");
  std::string key(text);
  const auto found = m_indexOfText.find(key);
  if (found != m_indexOfText.end()) {
    CLogLine& line = m_lines[found->second];
    ++line.m_nCount;
    line.m_bGuarded = line.m_bGuarded || bGuarded;
    return;
  }
  if (m_lines.size() >= SUGGEST_MAX_DISTINCT_LINES) {
    ++m_nUnmined;
    return;
  }
  m_indexOfText.emplace(key, m_lines.size());
  m_lines.push_back(CLogLine{std::move(key), 1, nNumber, bGuarded});
}

std::vector<CSuggestion> SuggestEntries(const std::vector<CLogLine>& lines, std::size_t nTop) {
  std::vector<bool> diagnostic(lines.size());
  std::vector<bool> mineable(lines.size());
  std::size_t nTotalWeight = 0;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    diagnostic[n] = lines[n].m_bGuarded || LooksLikeDiagnostic(lines[n].m_strText);
    // Lines without a letter (rules, frames, carets) are left alone: they
    // frame and point into the messages around them.
    const std::string& text = lines[n].m_strText;
    const bool bLetter = std::any_of(text.begin(), text.end(), [](char ch) {
      return IsLower(static_cast<unsigned char>(ch)) || IsUpper(static_cast<unsigned char>(ch));
    });
    mineable[n] = !diagnostic[n] && bLetter && text.size() <= SUGGEST_MAX_LINE_LENGTH;
    nTotalWeight += lines[n].m_nCount;
  }
  const std::vector<CCluster> clusters = BuildClusters(lines, mineable);

  // Candidates, largest clusters first; a pattern that fails its checks is
  // tried once more with every variable position as [^ ]+.
  std::vector<CCandidate> candidates;
  std::vector<std::size_t> matches;
  for (const CCluster& cluster : clusters) {
    if (candidates.size() >= SUGGEST_MAX_CANDIDATES || cluster.m_nWeight < SUGGEST_MIN_LINES) break;
    for (const bool bGeneric : {false, true}) {
      const std::string pattern = ClusterPattern(cluster, lines, bGeneric);
      const bool bKnown = std::any_of(candidates.begin(), candidates.end(),
                                      [&](const CCandidate& c) { return c.m_strPattern == pattern; });
      if (bKnown) break;
      if (AcceptPattern(pattern, cluster, lines, diagnostic, nTotalWeight, matches)) {
        candidates.push_back(CCandidate{pattern, matches});
        break;
      }
    }
  }

  // Greedy: again and again the candidate that drops most lines not dropped yet.
  std::vector<bool> covered(lines.size(), false);
  std::vector<bool> used(candidates.size(), false);
  std::vector<CSuggestion> suggestions;
  while (suggestions.size() < nTop) {
    // Ties go to the candidate whose first line comes first in the log.
    std::size_t nBest = candidates.size();
    std::size_t nBestWeight = 0;
    std::size_t nBestFirst = SIZE_MAX;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      if (used[c]) continue;
      std::size_t nWeight = 0;
      std::size_t nFirst = SIZE_MAX;
      for (const std::size_t n : candidates[c].m_matches) {
        if (covered[n]) continue;
        nWeight += lines[n].m_nCount;
        nFirst = std::min(nFirst, lines[n].m_nFirst);
      }
      if (nWeight > nBestWeight || (nWeight == nBestWeight && nFirst < nBestFirst)) {
        nBest = c;
        nBestWeight = nWeight;
        nBestFirst = nFirst;
      }
    }
    if (nBest == candidates.size() || nBestWeight < SUGGEST_MIN_LINES) break;
    used[nBest] = true;
    CSuggestion suggestion;
    suggestion.m_strPattern = candidates[nBest].m_strPattern;
    suggestion.m_nLines = nBestWeight;
    std::size_t nFirst = SIZE_MAX;
    for (const std::size_t n : candidates[nBest].m_matches) {
      if (!covered[n] && lines[n].m_nFirst < nFirst) {
        nFirst = lines[n].m_nFirst;
        suggestion.m_strExample = lines[n].m_strText;
      }
      covered[n] = true;
    }
    suggestions.push_back(std::move(suggestion));
  }
  return suggestions;
}

int RunSuggest(CCheckedLists& lists, platform::CInputStream& input, platform::COutputStream& output,
               platform::COutputStream& errors, std::size_t nTop) {
  CLogLines log;
  std::uint64_t nRead = 0, nDropped = 0, nKept = 0;
  ForEachDecidedLine(input, [&](const char*, std::size_t, const char* pszDecision, std::size_t nDecision) {
    ++nRead;
    if (lists.m_pExactList->MatchesExactList(pszDecision, nDecision) ||
        lists.m_pPatternStage->MatchesPatternList(pszDecision, nDecision)) {
      ++nDropped;
      return;
    }
    ++nKept;
    log.Add(std::string_view(pszDecision, nDecision));
  });
  const std::vector<CLogLine>& lines = log.Lines();
  const std::size_t nUnmined = log.Unmined();

  std::size_t nDiagnostic = 0;
  for (const CLogLine& line : lines) nDiagnostic += line.m_bGuarded ? line.m_nCount : 0;
  WriteText(errors, "muffra-check: " + std::to_string(nRead) + " lines read: " + std::to_string(nDropped) +
                        " already dropped by the lists, " + std::to_string(nKept) + " kept, of which " +
                        std::to_string(nDiagnostic) + " belong to diagnostics and are never dropped");
  if (nUnmined > 0) {
    WriteText(errors, "muffra-check: " + std::to_string(nUnmined) + " lines after the first " +
                          std::to_string(SUGGEST_MAX_DISTINCT_LINES) +
                          " distinct ones were neither mined nor checked against");
  }

  const std::vector<CSuggestion> suggestions = SuggestEntries(lines, nTop);
  std::uint64_t nWouldDrop = 0;
  for (const CSuggestion& suggestion : suggestions) {
    WriteText(output, suggestion.m_strPattern);
    WriteText(errors, "muffra-check: " + std::to_string(suggestion.m_nLines) + " lines: " + suggestion.m_strPattern);
    WriteText(errors, "    e.g. " + suggestion.m_strExample);
    nWouldDrop += suggestion.m_nLines;
  }
  if (suggestions.empty()) {
    WriteText(errors, "muffra-check: no suggestion: no template of at least " + std::to_string(SUGGEST_MIN_LINES) +
                          " lines is safe to drop");
  } else {
    WriteText(errors, "muffra-check: " + std::to_string(suggestions.size()) +
                          (suggestions.size() == 1 ? " suggestion drops " : " suggestions drop ") +
                          std::to_string(nWouldDrop) + " of the " + std::to_string(nKept) + " lines the lists keep");
  }
  return 0;
}
