// The writing of templates as patterns (see TemplatePattern.h). Entry points:
// WriteTemplatePattern, WriteSpanPattern, WriteHeadPattern,
// WriteLiteralPattern, LiteralText. Cost: O(total
// length of the member lines) per template, the values of one position at a
// time.
#include "TemplatePattern.h"

#include <algorithm>
#include <iterator>

#include "CheckBudgets.h"
#include "ListFiles.h"
#include "RegPattern.h"
#include "RegProgram.h"
#include "Suggest.h"
#include "TokenKinds.h"

namespace {

bool IsDigit(unsigned char ch) { return ch >= '0' && ch <= '9'; }
bool IsLower(unsigned char ch) { return ch >= 'a' && ch <= 'z'; }
bool IsUpper(unsigned char ch) { return ch >= 'A' && ch <= 'Z'; }

// Bytes a list entry cannot hold (they separate entries, or end one).
bool IsEntryBreaking(unsigned char ch) { return IsListSeparator(static_cast<char>(ch)) || ch == '\0'; }

std::string ByteClass(const std::vector<std::string_view>& values);

// The kinds of a run of word bytes (RunKindOf, TokenKinds.h) are joined
// upwards where values differ.

// A run of a value: a word run (letters, digits) of a kind, or one byte of
// punctuation.
struct CRun {
  bool m_bWord = false;
  ERunKind m_eKind = RUN_WORD;
  std::string_view m_text;
};

bool IsRunByte(unsigned char ch) { return regisword(ch) && ch != '_'; }

// Bytes cut into runs, each value one more (see TemplateCutWork).
std::uint64_t g_nCutWork = 0;

void CutRuns(std::string_view value, std::vector<CRun>& runs) {
  g_nCutWork += value.size() + 1;
  runs.clear();
  std::size_t i = 0;
  while (i < value.size()) {
    const std::size_t nStart = i;
    if (!IsRunByte(static_cast<unsigned char>(value[i]))) {
      runs.push_back(CRun{false, RUN_WORD, value.substr(i, 1)});
      ++i;
      continue;
    }
    while (i < value.size() && IsRunByte(static_cast<unsigned char>(value[i]))) ++i;
    const std::string_view run = value.substr(nStart, i - nStart);
    if (RunKindOf(run) == RUN_HEX) {
      runs.push_back(CRun{true, RUN_HEX, run});
      continue;
    }
    // Otherwise letters and digits apart: "v1" is a letter and a number.
    for (std::size_t j = 0; j < run.size();) {
      const std::size_t nPiece = j;
      const bool bDigits = IsDigit(static_cast<unsigned char>(run[j]));
      while (j < run.size() && IsDigit(static_cast<unsigned char>(run[j])) == bDigits) ++j;
      runs.push_back(CRun{true, bDigits ? RUN_DIGITS : RUN_WORD, run.substr(nPiece, j - nPiece)});
    }
  }
}

// The values without the punctuation they all begin and end with
// ("(5.02-1+b1)" and "(0.17029-2)": "(" and ")"), which is written around
// their class.
std::string ClassBetweenCommonEnds(const std::vector<std::string_view>& values) {
  std::size_t nHead = values.front().size(), nTail = values.front().size();
  for (const std::string_view value : values) {
    std::size_t i = 0;
    while (i < nHead && i < value.size() && value[i] == values.front()[i] && !regisword(static_cast<unsigned char>(value[i]))) ++i;
    nHead = i;
    std::size_t j = 0;
    while (j < nTail && j < value.size() && value[value.size() - 1 - j] == values.front()[values.front().size() - 1 - j] &&
           !regisword(static_cast<unsigned char>(value[value.size() - 1 - j]))) {
      ++j;
    }
    nTail = j;
  }
  std::vector<std::string_view> middles;
  for (const std::string_view value : values) {
    if (nHead + nTail >= value.size()) return ByteClass(values);  // a value of its ends alone
    middles.push_back(value.substr(nHead, value.size() - nHead - nTail));
  }
  const std::string_view front = values.front();
  return LiteralText(front.substr(0, nHead)) + ByteClass(middles) + LiteralText(front.substr(front.size() - nTail));
}

ERunKind Join(ERunKind eLeft, ERunKind eRight) {
  if (eLeft == eRight) return eLeft;
  if ((eLeft == RUN_DIGITS && eRight == RUN_HEX) || (eLeft == RUN_HEX && eRight == RUN_DIGITS)) return RUN_HEX;
  return RUN_MIXED;
}

// One class of every byte the values hold ("[0-9A-Za-z+.-]+"); [^ ]+ when it
// would list more than SUGGEST_MAX_CLASS_PUNCTUATION bytes of punctuation,
// holds a byte a pattern cannot carry or from 0x80 up, or holds ']' and
// letters.
std::string ByteClass(const std::vector<std::string_view>& values) {
  bool bDigit = false, bLower = false, bUpper = false;
  bool seen[256] = {};
  for (const std::string_view value : values) {
    for (const char ch : value) {
      const unsigned char uch = static_cast<unsigned char>(ch);
      if (IsDigit(uch)) {
        bDigit = true;
      } else if (IsLower(uch)) {
        bLower = true;
      } else if (IsUpper(uch)) {
        bUpper = true;
      } else {
        seen[uch] = true;
      }
    }
  }
  std::string others;
  for (int ch = 1; ch < 256; ++ch) {
    if (!seen[ch] || ch == ']' || ch == '-' || ch == '^') continue;
    if (IsEntryBreaking(static_cast<unsigned char>(ch)) || ch >= 0x80) return "[^ ]+";
    others += static_cast<char>(ch);
  }
  const std::size_t nPunctuation = others.size() + (seen[']'] ? 1 : 0) + (seen['-'] ? 1 : 0) + (seen['^'] ? 1 : 0);
  if (nPunctuation > SUGGEST_MAX_CLASS_PUNCTUATION) return "[^ ]+";
  // A ']' first in brackets ends the bracket state of the case rewrite: the
  // letters after it would be rewritten into sets of their own, and the
  // class would no longer hold them.
  if (seen[']'] && (bLower || bUpper)) return "[^ ]+";
  // ']' first is a member; '^' anywhere but first; '-' last.
  std::string set = seen[']'] ? "]" : "";
  set += std::string(bDigit ? "0-9" : "") + (bUpper ? "A-Z" : "") + (bLower ? "a-z" : "");
  set += others;
  if (seen['^']) set += set.empty() ? "\\^" : "^";
  if (seen['-']) set += '-';
  if (set == "\\^") return "\\^+";
  if (set == "-") return "-+";
  return "[" + set + "]+";
}

// The alternation of a few plain words, or empty when there are too many.
std::string WordChoice(const std::vector<std::string_view>& values) {
  std::vector<std::string> distinct;
  for (const std::string_view value : values) {
    std::string folded(value);
    for (char& ch : folded) ch = static_cast<char>(regfoldascii(static_cast<unsigned char>(ch)));
    if (std::find(distinct.begin(), distinct.end(), folded) == distinct.end()) distinct.push_back(folded);
    if (distinct.size() > SUGGEST_MAX_WORD_CHOICES) return std::string();
  }
  std::sort(distinct.begin(), distinct.end());
  std::string choice = "(";
  for (std::size_t i = 0; i < distinct.size(); ++i) choice += (i == 0 ? "" : "|") + LiteralText(distinct[i]);
  return choice + ")";
}

// The forms and the case of the month (or weekday) names seen, one name at
// a time.
struct CDateNames {
  EDateName m_eKind = DATE_NONE;
  bool m_bSame = true;  // all of the first one's kind
  bool m_bShort = false, m_bFull = false, m_bUpper = true, m_bLower = true;
  void Add(std::string_view name) {
    const EDateName eKind = DateNameOf(name);
    if (m_eKind == DATE_NONE && m_bSame) m_eKind = eKind;
    m_bSame = m_bSame && eKind != DATE_NONE && eKind == m_eKind;
    (name.size() == 3 ? m_bShort : m_bFull) = true;
    for (std::size_t i = 0; i < name.size(); ++i) {
      const unsigned char uch = static_cast<unsigned char>(name[i]);
      m_bUpper = m_bUpper && IsUpper(uch);
      m_bLower = m_bLower && IsLower(uch);
    }
  }
  std::string Alternation() const;
};

// The alternation of every month (or weekday) name, in the forms and the
// case the names seen have: "(Jan|Feb|...|Dec)" for "Dec", "(JANUARY|...)"
// for "JANUARY", both forms when both were seen ("May" is either). Empty
// when the names are not all of one kind.
std::string CDateNames::Alternation() const {
  if (m_eKind == DATE_NONE || !m_bSame) return std::string();
  const EDateName eKind = m_eKind;
  const bool bShort = m_bShort, bFull = m_bFull, bUpper = m_bUpper, bLower = m_bLower;
  std::size_t nNames = 0;
  const std::string_view* const pNames = DateNames(eKind, nNames);
  // Full names first: the longer alternative is tried before its prefix.
  std::vector<std::string> alternatives;
  for (const bool bFullNames : {true, false}) {
    if (bFullNames ? !bFull : !bShort) continue;
    for (std::size_t n = 0; n < nNames; ++n) {
      const std::string_view name = pNames[n];
      std::string text(name.substr(0, bFullNames ? name.size() : 3));
      for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char uch = static_cast<unsigned char>(text[i]);
        // As seen: all capitals, all small, or capitalised.
        if (bUpper) text[i] = static_cast<char>(IsLower(uch) ? uch - 'a' + 'A' : uch);
        if (bLower) text[i] = static_cast<char>(regfoldascii(uch));
      }
      if (std::find(alternatives.begin(), alternatives.end(), text) == alternatives.end()) alternatives.push_back(text);
    }
  }
  std::string alternation;
  for (const std::string& text : alternatives) alternation += (alternation.empty() ? "" : "|") + text;
  return "(" + alternation + ")";
}

// What the values hold at one run, gathered value by value.
struct CRunSeen {
  ERunKind m_eKind = RUN_WORD;
  bool m_bSameText = true;
  bool m_bCode = true;  // three digits each, the first digit the first value's
  bool m_bLower = false, m_bUpper = false, m_bDigit = false;
  CDateNames m_date;
};

// The pattern of one variable position over its values (none holds a blank).
// One pass cuts each value into its runs once and gathers, run by run, what
// the pattern is written from.
std::string GeneralizeValues(const std::vector<std::string_view>& values) {
  std::vector<CRun> first, runs;
  CutRuns(values.front(), first);
  const std::size_t nCut = first.size();
  const bool bPlainWord = nCut == 1 && first[0].m_bWord && first[0].m_eKind == RUN_WORD;
  // A value with a number in it is a date where it names a month or a day
  // ("15/Dec/2026:10:00:01").
  const bool bNumbered = std::any_of(first.begin(), first.end(), [](const CRun& run) { return run.m_eKind == RUN_DIGITS; });
  std::vector<CRunSeen> seen(nCut);
  for (std::size_t r = 0; r < nCut; ++r) seen[r].m_eKind = first[r].m_eKind;
  bool bSameShape = true;
  bool bAllPlainWords = bPlainWord;
  for (std::size_t v = 0; v < values.size() && bSameShape; ++v) {
    if (v > 0) CutRuns(values[v], runs);
    const std::vector<CRun>& cut = v > 0 ? runs : first;
    bAllPlainWords = bAllPlainWords && cut.size() == 1 && cut[0].m_bWord && cut[0].m_eKind == RUN_WORD;
    if (cut.size() != nCut) {
      bSameShape = false;
      break;
    }
    for (std::size_t r = 0; r < nCut; ++r) {
      const CRun& run = cut[r];
      if (run.m_bWord != first[r].m_bWord || (!run.m_bWord && run.m_text != first[r].m_text)) {
        bSameShape = false;
        break;
      }
      if (!run.m_bWord) continue;
      CRunSeen& at = seen[r];
      at.m_eKind = Join(at.m_eKind, run.m_eKind);
      at.m_bSameText = at.m_bSameText && run.m_text == first[r].m_text;
      at.m_bCode = at.m_bCode && run.m_text.size() == 3 && run.m_text[0] == first[r].m_text[0];
      for (const char ch : run.m_text) {
        const unsigned char uch = static_cast<unsigned char>(ch);
        at.m_bLower = at.m_bLower || IsLower(uch);
        at.m_bUpper = at.m_bUpper || IsUpper(uch);
        at.m_bDigit = at.m_bDigit || IsDigit(uch);
      }
      if (bNumbered && DateNameOf(first[r].m_text) != DATE_NONE) at.m_date.Add(run.m_text);
    }
  }
  if (bAllPlainWords && bSameShape) {
    const std::string choice = WordChoice(values);
    if (!choice.empty()) return choice;
  }
  if (!bSameShape) return ClassBetweenCommonEnds(values);
  std::string pattern;
  for (std::size_t r = 0; r < nCut; ++r) {
    const CRunSeen& at = seen[r];
    if (bNumbered && first[r].m_bWord && at.m_eKind == RUN_WORD && DateNameOf(first[r].m_text) != DATE_NONE) {
      const std::string alternation = at.m_date.Alternation();
      if (!alternation.empty()) {
        pattern += alternation;
        continue;
      }
    }
    // Digits and ids are generalised even where the lines agree: tomorrow's
    // lines bring other dates, counts and hashes.
    const bool bNumber = at.m_eKind == RUN_DIGITS || at.m_eKind == RUN_HEX;
    if (!first[r].m_bWord || (at.m_bSameText && !bNumber)) {
      pattern += LiteralText(first[r].m_text);
      continue;
    }
    if (at.m_eKind == RUN_DIGITS) {
      // Codes of three digits that agree on the first (HTTP's 200 and 304)
      // keep it: a 404 tomorrow is another message.
      pattern += at.m_bCode ? std::string(1, first[r].m_text[0]) + "[0-9][0-9]" : std::string("[0-9]+");
      continue;
    }
    if (at.m_eKind == RUN_HEX) {
      pattern += at.m_bUpper ? "[0-9A-F]+" : "[0-9a-f]+";
      continue;
    }
    // Letters in brackets match only as written, so the cases seen are listed.
    const bool bDigit = at.m_bDigit || at.m_eKind != RUN_WORD;
    pattern += "[" + std::string(bDigit ? "0-9" : "") + (at.m_bUpper ? "A-Z" : "") + (at.m_bLower ? "a-z" : "") + "]+";
  }
  return pattern;
}

// The blanks of the lines at one place: literal when all are alike, else a
// repeat of the blank bytes they hold (zero or more when some have none).
std::string GeneralizeBlanks(const std::vector<std::string_view>& blanks) {
  bool bSame = true, bEmpty = false, bTab = false;
  for (const std::string_view blank : blanks) {
    bSame = bSame && blank == blanks.front();
    bEmpty = bEmpty || blank.empty();
    bTab = bTab || blank.find('\t') != std::string_view::npos;
  }
  if (bSame) return std::string(blanks.front());
  return std::string(bTab ? "[ \t]" : " ") + (bEmpty ? "*" : "+");
}

// Letters the pattern writes literally (outside brackets): the constant text
// a template anchors on.
std::size_t ConstantLetters(const std::string& pattern) {
  std::size_t nLetters = 0;
  bool bInsideBrackets = false;
  for (const char ch : pattern) {
    const unsigned char uch = static_cast<unsigned char>(ch);
    const bool bInside = bInsideBrackets;
    bInsideBrackets = regbracketstate(bInsideBrackets, uch);
    nLetters += !bInside && regisasciiletter(uch) ? 1u : 0u;
  }
  return nLetters;
}

// The member lines of a template cut into their tokens once, each token
// kept as where it begins and ends in its line (not as a vector of views
// per line: a template of many lines costs two numbers per token).
class CMemberTokens {
 public:
  // False when a member has not nCount tokens (or is 4 GB long).
  bool Cut(const std::vector<std::string_view>& members, std::size_t nCount) {
    m_pMembers = &members;
    m_nCount = nCount;
    m_bounds.assign(members.size() * nCount * 2, 0);
    CLineTokens tokens;
    for (std::size_t m = 0; m < members.size(); ++m) {
      TokenizeLine(members[m], tokens);
      if (tokens.m_tokens.size() != nCount || members[m].size() > UINT32_MAX) return false;
      for (std::size_t i = 0; i < nCount; ++i) {
        const std::size_t nStart = static_cast<std::size_t>(tokens.m_tokens[i].data() - members[m].data());
        m_bounds[(m * nCount + i) * 2] = static_cast<std::uint32_t>(nStart);
        m_bounds[(m * nCount + i) * 2 + 1] = static_cast<std::uint32_t>(nStart + tokens.m_tokens[i].size());
      }
    }
    return true;
  }
  std::size_t Lines() const { return m_pMembers->size(); }
  std::string_view Token(std::size_t m, std::size_t i) const {
    const std::size_t nAt = (m * m_nCount + i) * 2;
    return (*m_pMembers)[m].substr(m_bounds[nAt], m_bounds[nAt + 1] - m_bounds[nAt]);
  }
  // The blanks before the first token (the whole line when it has none).
  std::string_view Lead(std::size_t m) const {
    return m_nCount == 0 ? (*m_pMembers)[m] : (*m_pMembers)[m].substr(0, m_bounds[m * m_nCount * 2]);
  }
  // The blanks between token i and token i + 1.
  std::string_view Sep(std::size_t m, std::size_t i) const {
    const std::size_t nAt = (m * m_nCount + i) * 2;
    return (*m_pMembers)[m].substr(m_bounds[nAt + 1], m_bounds[nAt + 2] - m_bounds[nAt + 1]);
  }
  // Tokens nAt - 2 to nAt + 2 of line m (as far as it has them) in `window`;
  // the index of token nAt there. IsDateNameToken looks no further.
  std::size_t Window(std::size_t m, std::size_t nAt, std::vector<std::string_view>& window) const {
    window.clear();
    const std::size_t nFirst = nAt >= 2 ? nAt - 2 : 0;
    for (std::size_t i = nFirst; i < m_nCount && i <= nAt + 2; ++i) window.push_back(Token(m, i));
    return nAt - nFirst;
  }

 private:
  const std::vector<std::string_view>* m_pMembers = nullptr;
  std::size_t m_nCount = 0;
  std::vector<std::uint32_t> m_bounds;  // per line and token: where it begins, where it ends
};

// Position nAt of the member lines written as every month (or day) when it
// is the month or day name of a date in each, with the same punctuation
// around it ("Dec," and "Jan,"); empty otherwise.
std::string DatePosition(const CMemberTokens& tokens, std::size_t nAt) {
  CDateNames names;
  std::string_view head, tail;
  std::vector<std::string_view> window;
  for (std::size_t m = 0; m < tokens.Lines(); ++m) {
    if (!IsDateNameToken(window, tokens.Window(m, nAt, window))) return std::string();
    const std::string_view token = tokens.Token(m, nAt);
    const std::string_view core = DateNameCore(token);
    const std::size_t nHead = static_cast<std::size_t>(core.data() - token.data());
    const std::string_view lineHead = token.substr(0, nHead), lineTail = token.substr(nHead + core.size());
    if (m == 0) {
      head = lineHead;
      tail = lineTail;
    } else if (lineHead != head || lineTail != tail) {
      return std::string();
    }
    names.Add(core);
  }
  const std::string alternation = names.Alternation();
  return alternation.empty() ? std::string() : LiteralText(head) + alternation + LiteralText(tail);
}

}  // namespace

std::string LiteralText(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const unsigned char uch = static_cast<unsigned char>(ch);
    if (IsEntryBreaking(uch)) {
      out += '.';
    } else if (ch == '[') {
      out += "[[]";  // a literal '[' that leaves the bracket state of the case rewrite as it was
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

std::uint64_t TemplateCutWork() { return g_nCutWork; }

std::string WriteLiteralPattern(std::string_view line) { return "^" + LiteralText(line) + "$"; }

std::string WriteTemplatePattern(const CLogCluster& cluster, const std::vector<std::string_view>& members) {
  if (members.empty()) return std::string();
  const std::size_t nPositions = cluster.m_variable.size();
  CMemberTokens tokens;
  if (!tokens.Cut(members, nPositions)) return std::string();
  std::vector<std::string_view> parts;
  for (std::size_t m = 0; m < members.size(); ++m) parts.push_back(tokens.Lead(m));
  std::string pattern = "^" + GeneralizeBlanks(parts);
  for (std::size_t i = 0; i < nPositions; ++i) {
    parts.clear();
    for (std::size_t m = 0; m < members.size(); ++m) parts.push_back(tokens.Token(m, i));
    const bool bSame = std::all_of(parts.begin(), parts.end(), [&](std::string_view part) { return part == parts[0]; });
    const bool bLiteral = !cluster.m_variable[i] || (bSame && !IsVariableToken(parts[0]));
    const std::string date = DatePosition(tokens, i);
    if (!date.empty()) {
      pattern += date;
    } else if (std::all_of(parts.begin(), parts.end(), [](std::string_view part) { return IsLeaderToken(part); })) {
      pattern += LEADER_PATTERN;  // dots as many as the names before them need
    } else {
      pattern += bLiteral ? LiteralText(parts[0]) : GeneralizeValues(parts);
    }
    if (i + 1 < nPositions) {
      parts.clear();
      for (std::size_t m = 0; m < members.size(); ++m) parts.push_back(tokens.Sep(m, i));
      const std::string blanks = GeneralizeBlanks(parts);
      // After a month's name the day may be padded ("Jan  3"): any spaces.
      pattern += !date.empty() && blanks.find_first_not_of(' ') == std::string::npos ? std::string(" +") : blanks;
    }
  }
  pattern += "$";
  return ConstantLetters(pattern) >= SUGGEST_MIN_CONSTANT_LETTERS ? pattern : std::string();
}

namespace {

// The positions of the first and one past the last variable token.
bool VariableSpan(const CLogCluster& cluster, std::size_t& nFirst, std::size_t& nEnd) {
  nFirst = cluster.m_variable.size();
  nEnd = 0;
  for (std::size_t i = 0; i < cluster.m_variable.size(); ++i) {
    if (!cluster.m_variable[i]) continue;
    nFirst = std::min(nFirst, i);
    nEnd = i + 1;
  }
  if (nEnd == 0 || nFirst == 0) return false;
  for (std::size_t i = nFirst; i < nEnd; ++i) {
    if (!cluster.m_variable[i]) return false;
  }
  return true;
}

}  // namespace

std::string SpanKey(const CLogCluster& cluster) {
  std::size_t nFirst = 0, nEnd = 0;
  if (!VariableSpan(cluster, nFirst, nEnd)) return std::string();
  std::string key;
  for (std::size_t i = 0; i < nFirst; ++i) key += cluster.m_constants[i] + '\0';
  key += '\x01';
  for (std::size_t i = nEnd; i < cluster.m_constants.size(); ++i) key += '\0' + cluster.m_constants[i];
  return key;
}

std::string WriteHeadPattern(const CLogCluster& cluster, const std::vector<std::string_view>& members) {
  constexpr std::size_t HEAD = 2;
  if (cluster.m_constants.size() <= HEAD || cluster.m_variable[0] || cluster.m_variable[1] || members.empty()) {
    return std::string();
  }
  std::vector<CLineTokens> lines(members.size());
  for (std::size_t m = 0; m < members.size(); ++m) {
    TokenizeLine(members[m], lines[m]);
    if (lines[m].m_tokens.size() <= HEAD) return std::string();
  }
  // The result: the tokens that one member has past all of another's
  // ("- done" of "-- Detecting X - done" beside "-- Detecting X").
  std::vector<std::string_view> result;
  for (std::size_t a = 0; a < lines.size() && result.empty(); ++a) {
    for (std::size_t b = 0; b < lines.size() && result.empty(); ++b) {
      const std::vector<std::string_view>& shorter = lines[a].m_tokens;
      const std::vector<std::string_view>& longer = lines[b].m_tokens;
      if (longer.size() > shorter.size() && std::equal(shorter.begin(), shorter.end(), longer.begin())) {
        result.assign(longer.begin() + static_cast<std::ptrdiff_t>(shorter.size()), longer.end());
      }
    }
  }
  if (result.empty()) return std::string();
  // Each member is a step, or the step and the result: the steps' tokens
  // past the opening make the run's class.
  std::vector<std::string_view> leads, runs, resultSeps;
  std::vector<std::vector<std::string_view>> headSeps(HEAD);
  bool bTab = false;
  for (const CLineTokens& line : lines) {
    std::size_t nEnd = line.m_tokens.size();
    if (nEnd >= HEAD + 1 + result.size() &&
        std::equal(result.begin(), result.end(), line.m_tokens.end() - static_cast<std::ptrdiff_t>(result.size()))) {
      nEnd -= result.size();
      for (std::size_t i = nEnd - 1; i + 1 < line.m_tokens.size(); ++i) resultSeps.push_back(line.m_seps[i]);
    }
    leads.push_back(line.m_lead);
    for (std::size_t k = 0; k < HEAD; ++k) headSeps[k].push_back(line.m_seps[k]);
    for (std::size_t i = HEAD; i < nEnd; ++i) runs.push_back(line.m_tokens[i]);
    for (std::size_t i = HEAD; i + 1 < nEnd; ++i) bTab = bTab || line.m_seps[i].find('\t') != std::string_view::npos;
  }
  const std::string run = ByteClass(runs);
  if (run == "[^ ]+") return std::string();
  // The run must not reach into the result: a line with another result
  // ("- failed") is then matched by neither.
  const std::string runAlone = "^" + run + "$";
  CRegPattern compiledRun(runAlone.c_str());
  if (compiledRun.m_pRegProgram == nullptr || !compiledRun.m_pRegProgram->m_bCompiled ||
      compiledRun.IsMatch(std::string(result.front()).c_str())) {
    return std::string();
  }
  std::string pattern = "^" + GeneralizeBlanks(leads);
  for (std::size_t k = 0; k < HEAD; ++k) pattern += LiteralText(cluster.m_constants[k]) + GeneralizeBlanks(headSeps[k]);
  pattern += run + "(" + (bTab ? "[ \t]+" : " +") + run + ")*(" + GeneralizeBlanks(resultSeps);
  for (std::size_t k = 0; k < result.size(); ++k) {
    pattern += (k > 0 ? GeneralizeBlanks(resultSeps) : std::string()) + LiteralText(result[k]);
  }
  pattern += ")?$";
  return ConstantLetters(pattern) >= SUGGEST_MIN_CONSTANT_LETTERS ? pattern : std::string();
}

std::string WriteSpanPattern(const CLogCluster& cluster, const std::vector<std::string_view>& members) {
  std::size_t nFirst = 0, nEnd = 0;
  if (members.empty() || !VariableSpan(cluster, nFirst, nEnd)) return std::string();
  const std::size_t nTail = cluster.m_variable.size() - nEnd;
  // seps[k]: the blanks after constant token k of the head, then those
  // before each constant token of the tail, of every member.
  std::vector<std::vector<std::string_view>> seps(nFirst + nTail);
  std::vector<std::string_view> leads, middles;
  bool bTab = false;
  CLineTokens tokens;
  for (const std::string_view member : members) {
    TokenizeLine(member, tokens);
    const std::size_t nCount = tokens.m_tokens.size();
    if (nCount < nFirst + nTail + 1) return std::string();
    leads.push_back(tokens.m_lead);
    for (std::size_t i = nFirst; i + nTail < nCount; ++i) middles.push_back(tokens.m_tokens[i]);
    for (std::size_t i = nFirst; i + nTail + 1 < nCount; ++i) bTab = bTab || tokens.m_seps[i].find('\t') != std::string_view::npos;
    for (std::size_t k = 0; k < nFirst; ++k) seps[k].push_back(tokens.m_seps[k]);
    for (std::size_t k = 0; k < nTail; ++k) seps[nFirst + k].push_back(tokens.m_seps[nCount - nTail - 1 + k]);
  }
  const std::string middle = ByteClass(middles);
  if (middle == "[^ ]+") return std::string();  // a run of any words reaches too far
  std::string pattern = "^" + GeneralizeBlanks(leads);
  for (std::size_t k = 0; k < nFirst; ++k) pattern += LiteralText(cluster.m_constants[k]) + GeneralizeBlanks(seps[k]);
  pattern += middle + "(" + (bTab ? "[ \t]+" : " +") + middle + ")*";
  for (std::size_t k = 0; k < nTail; ++k) {
    pattern += GeneralizeBlanks(seps[nFirst + k]) + LiteralText(cluster.m_constants[nEnd + k]);
  }
  pattern += "$";
  return ConstantLetters(pattern) >= SUGGEST_MIN_CONSTANT_LETTERS ? pattern : std::string();
}
