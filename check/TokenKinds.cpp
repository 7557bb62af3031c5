// The token vocabulary of --suggest (see TokenKinds.h). Entry points:
// TokenKindOf, RunKindOf, IsVariableToken, SameShape, HoldsId, DateNameOf,
// DateNameCore, DateNames. Cost: O(token length) per question.
#include "TokenKinds.h"

#include <algorithm>
#include <iterator>

#include "CheckBudgets.h"

// Every kind with its examples: the tests ask TokenKindOf of each example.
const CTokenKind TOKEN_KINDS[TOKEN_KIND_COUNT] = {
    {TOKEN_LEADER, "leader", true, {"..", "......", "....", "..........................."}},
    {TOKEN_WORD, "word", false, {"error", "make:", "...", "--"}},
    {TOKEN_MONTH, "month", true, {"Dec", "DECEMBER,", "(may)", "Jan"}},
    {TOKEN_WEEKDAY, "weekday", true, {"Mon", "(friday)", "SUN,", "Tue"}},
    {TOKEN_PID, "process id", true, {"[23348]", "sshd[123]:", "==17294==", "[7]"}},
    {TOKEN_ID, "id", true, {"SHA256:rYlr5QkTqUu2Xd0n", "a1b2c3d4e5f6a7b8c9", "6c29df2a8b1e4f5d", "ID=ab12cd34ef56ab78cd90"}},
    {TOKEN_HEX, "hexadecimal", true, {"0x7ffd12", "0x50d0e0,", "deadbeef01", "(0x1f)"}},
    {TOKEN_PATH, "path", false, {"/tmp/go-build123/b001", "src/a.c:12:5:", "/usr/lib/go-1.19/src/x.go:1396", "t/01-count.t"}},
    {TOKEN_ADDRESS, "address", true, {"127.0.0.1", "10.0.0.2:8080", "host=127.0.0.1", "(192.168.1.20)"}},
    {TOKEN_DATE, "date", true, {"2026-12-15", "12/15/2026", "[2026-12-15", "2026-12-15T10:00:01Z"}},
    {TOKEN_TIME, "time", true, {"21:07:10.565", "0:00:00.178", "10:00:01]", "09:07"}},
    {TOKEN_DURATION, "duration", true, {"28ms", "(0.00s)", "0.022s", "time=1.5min"}},
    {TOKEN_DECIMAL, "decimal", true, {"0.3%", "(98.8%)", "1.5", "write=0.032"}},
    {TOKEN_COUNT, "count", false, {"42", "(3)", "33,", "#1"}},
    {TOKEN_RANGE, "range", false, {"1..3", "[1/22]", "(3/10)", "2-5"}},
    {TOKEN_MIXED, "other with a digit", false, {"x86_64", "v2beta1", "TestMul#01", "15.18-0+deb12u1"}},
};

namespace {

// Plain ASCII comparisons, so the answer depends on no locale and a byte above 127 is neither
// digit nor letter, even where char is signed.
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
bool IsHexLetter(char ch) { return (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

// The token without the punctuation that opens and closes it, and without
// a "key=" before its value ("host=127.0.0.1": "127.0.0.1").
std::string_view CoreOf(std::string_view token) {
  // The closing marks leave out '%', which TokenKindOf needs to see: "(98.8%)" becomes "98.8%". A
  // token made of marks alone ends as an empty view.
  std::size_t nStart = 0, nEnd = token.size();
  while (nStart < nEnd && std::string_view("([{<\"'#").find(token[nStart]) != std::string_view::npos) ++nStart;
  while (nEnd > nStart && std::string_view(")]}>\"':;,.!?").find(token[nEnd - 1]) != std::string_view::npos) --nEnd;
  std::string_view core = token.substr(nStart, nEnd - nStart);
  const std::size_t nEquals = core.find('=');
  // Only the first '=' counts, and only behind a name that starts with a letter: "time=1.5min"
  // gives "1.5min", while "==17294==" keeps its marks. With nothing after the '=' the core is
  // empty, which the tests in TokenKindOf have to bear.
  if (nEquals != std::string_view::npos && nEquals > 0 && IsLetter(core[0])) core.remove_prefix(nEquals + 1);
  return core;
}

// True when every byte of `text` is a digit or one of `joins`, it holds a
// digit, begins and ends with one, and holds nParts runs of digits at least.
bool DigitsJoinedBy(std::string_view text, std::string_view joins, std::size_t nParts) {
  // Since the first byte is a digit, a join never stands at index 0, which keeps text[i - 1] in
  // the loop inside the text.
  if (text.empty() || !IsDigit(text.front()) || !IsDigit(text.back())) return false;
  std::size_t nRuns = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      if (i == 0 || !IsDigit(text[i - 1])) ++nRuns;
    } else if (joins.find(text[i]) == std::string_view::npos || !IsDigit(text[i - 1])) {
      return false;
    }
  }
  return nRuns >= nParts;
}

// Digits with one fraction at most: "1", "0.022".
bool IsNumber(std::string_view text) {
  // Without a point both searches give npos and agree, so "42" passes; "1.2.3" has two different
  // positions and fails.
  return DigitsJoinedBy(text, ".", 1) && text.find('.') == text.rfind('.');
}

// Takes the whole token, not its core: CoreOf would strip the brackets that set "[23348]" apart
// from a plain count.
bool IsPid(std::string_view token) {
  // "==17294==": digits between marks of '='.
  if (token.size() > 4 && token.substr(0, 2) == "==" && token.substr(token.size() - 2) == "==") {
    const std::string_view inner = token.substr(2, token.size() - 4);
    return DigitsJoinedBy(inner, "", 1);
  }
  // "[23348]", "sshd[123]:": a name without digits, then digits in brackets.
  std::string_view text = token;
  if (!text.empty() && text.back() == ':') text.remove_suffix(1);
  const std::size_t nOpen = text.find('[');
  // The shortest form is one digit in brackets: "[7]" has nOpen 0 and size 3. The size test also
  // keeps the length passed to substr below from wrapping around.
  if (nOpen == std::string_view::npos || text.size() < nOpen + 3 || text.back() != ']') return false;
  for (std::size_t i = 0; i < nOpen; ++i) {
    if (IsDigit(text[i])) return false;
  }
  return DigitsJoinedBy(text.substr(nOpen + 1, text.size() - nOpen - 2), "", 1);
}

bool IsHex(std::string_view core) {
  // After "0x" one digit is enough and the letters may mix cases. Without the prefix RunKindOf
  // decides, which asks for a digit, a letter, a single case and a minimum length, so that
  // ordinary words and short numbers stay out.
  if (core.size() > 2 && core[0] == '0' && (core[1] == 'x' || core[1] == 'X')) {
    for (std::size_t i = 2; i < core.size(); ++i) {
      if (!IsDigit(core[i]) && !IsHexLetter(core[i])) return false;
    }
    return true;
  }
  return RunKindOf(core) == RUN_HEX;
}

bool IsDuration(std::string_view core) {
  constexpr std::string_view UNITS[] = {"ns", "us", "ms", "s", "m", "h", "sec", "secs", "min", "mins", "seconds"};
  std::size_t nEnd = core.size();
  while (nEnd > 0 && IsLetter(core[nEnd - 1])) --nEnd;
  // "28ms" stops at nEnd 2, leaving "28" and "ms". No letters at the end means no unit, and
  // letters alone leave an empty number, which IsNumber refuses.
  if (nEnd == core.size() || !IsNumber(core.substr(0, nEnd))) return false;
  const std::string_view unit = core.substr(nEnd);
  // The unit must match whole and in lower case.
  for (const std::string_view known : UNITS) {
    if (unit == known) return true;
  }
  return false;
}

// `name` must be in lower case and at least three letters long; the size test then keeps name[i]
// in range. Three letters or the full length pass, so "Sept" is no month.
bool IsNameOrAbbreviation(std::string_view word, std::string_view name) {
  if (word.size() != 3 && word.size() != name.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char ch = word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] - 'A' + 'a') : word[i];
    if (ch != name[i]) return false;
  }
  return true;
}

// In lower case, as DateNameOf compares them.
constexpr std::string_view LOWER_MONTHS[] = {"january", "february", "march",     "april",   "may",      "june",
                                             "july",    "august",   "september", "october", "november", "december"};
constexpr std::string_view LOWER_WEEKDAYS[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
// As DateNames gives them.
constexpr std::string_view MONTHS[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view WEEKDAYS[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

}  // namespace

// The first test that fits wins, so the order below is part of the result; a new kind has to be
// placed with the later tests in mind.
ETokenKind TokenKindOf(std::string_view token) {
  // Leaders hold no digit and would otherwise end as TOKEN_WORD in the next branch.
  if (IsLeaderToken(token)) return TOKEN_LEADER;
  if (!IsVariableToken(token)) {
    switch (DateNameOf(DateNameCore(token))) {
      case DATE_MONTH: return TOKEN_MONTH;
      case DATE_WEEKDAY: return TOKEN_WEEKDAY;
      case DATE_NONE: break;
    }
    return TOKEN_WORD;
  }
  if (IsPid(token)) return TOKEN_PID;
  // Asked before hexadecimal and path, so a long enough run of digits and letters makes the token
  // an id even when it is all hexadecimal or sits inside a path.
  if (HoldsId(token)) return TOKEN_ID;
  const std::string_view core = CoreOf(token);
  if (IsHex(core)) return TOKEN_HEX;
  std::string_view address = core.substr(0, core.find(':'));
  if (DigitsJoinedBy(address, ".", 4) && std::count(address.begin(), address.end(), '.') == 3) return TOKEN_ADDRESS;
  // Cuts a timestamp to its day: "2026-12-15T10:00:01Z" leaves "2026-12-15".
  const std::string_view day = core.substr(0, core.find('T'));
  if (DigitsJoinedBy(day, "-", 3) || DigitsJoinedBy(day, "/", 3)) {
    // Exactly two joins means exactly three parts. Tested before the path, because "12/15/2026"
    // holds slashes too.
    if (std::count(day.begin(), day.end(), '-') + std::count(day.begin(), day.end(), '/') == 2) return TOKEN_DATE;
  }
  // The colon is required because "1.5" also passes as two joined runs and belongs to the
  // decimals.
  if (DigitsJoinedBy(core, ":.", 2) && core.find(':') != std::string_view::npos) return TOKEN_TIME;
  if (IsDuration(core)) return TOKEN_DURATION;
  // One '%' is set aside for the number test, then a point or the '%' itself is required, so "42"
  // falls through to the count. An empty core fails IsNumber, so the second core.back() is not
  // reached for it.
  if (IsNumber(core.substr(0, core.size() - (!core.empty() && core.back() == '%' ? 1 : 0))) &&
      (core.find('.') != std::string_view::npos || core.back() == '%')) {
    return TOKEN_DECIMAL;
  }
  if (DigitsJoinedBy(core, "", 1)) return TOKEN_COUNT;
  const std::size_t nJoin = core.find_first_of("./-");
  if (nJoin != std::string_view::npos && nJoin > 0) {
    // The second number starts after one join or after "..": in "1..3" nJoin is 1 and nSecond 3,
    // in "2-5" nSecond is 2. With nothing after the join the second part is empty and fails.
    const std::size_t nSecond = core.compare(nJoin, 2, "..") == 0 ? nJoin + 2 : nJoin + 1;
    if (DigitsJoinedBy(core.substr(0, nJoin), "", 1) && DigitsJoinedBy(core.substr(nSecond), "", 1) &&
        (core[nJoin] != '.' || nSecond == nJoin + 2)) {
      return TOKEN_RANGE;
    }
  }
  // Comes after the date and the range, which may hold '/' as in "3/10". The whole token is
  // searched, not the core.
  if (token.find('/') != std::string_view::npos || token.find('\\') != std::string_view::npos) return TOKEN_PATH;
  return TOKEN_MIXED;
}

bool IsVariableToken(std::string_view token) {
  for (const char ch : token) {
    if (IsDigit(ch)) return true;
  }
  return false;
}

// Expects the bare word; punctuation has to be taken off with DateNameCore first.
EDateName DateNameOf(std::string_view word) {
  // Most words fail on their length or first letter, without a comparison.
  if (word.size() < 3 || word.size() > 9) return DATE_NONE;
  const char chFirst = word[0] >= 'A' && word[0] <= 'Z' ? static_cast<char>(word[0] - 'A' + 'a') : word[0];
  // These are the first letters of all the names in the two lower-case tables; a name added there
  // with another first letter would not be found until its letter is added here.
  if (std::string_view("adfjmnostw").find(chFirst) == std::string_view::npos) return DATE_NONE;
  for (const std::string_view name : LOWER_MONTHS) {
    if (IsNameOrAbbreviation(word, name)) return DATE_MONTH;
  }
  for (const std::string_view name : LOWER_WEEKDAYS) {
    if (IsNameOrAbbreviation(word, name)) return DATE_WEEKDAY;
  }
  return DATE_NONE;
}

// The result is a view into `token` and lives no longer than its bytes. Marks between letters
// stay, and a token without letters, such as "--", gives an empty view, which DateNameOf answers
// with DATE_NONE.
std::string_view DateNameCore(std::string_view token) {
  std::size_t nStart = 0, nEnd = token.size();
  while (nStart < nEnd && !IsLetter(token[nStart])) ++nStart;
  while (nEnd > nStart && !IsLetter(token[nEnd - 1])) --nEnd;
  return token.substr(nStart, nEnd - nStart);
}

const std::string_view* DateNames(EDateName eKind, std::size_t& nNames) {
  // The returned pointer carries no length, so nNames is the caller's only bound: 12 for months, 7
  // for weekdays. The tables are static and stay valid for the whole run.
  nNames = eKind == DATE_MONTH ? std::size(MONTHS) : std::size(WEEKDAYS);
  return eKind == DATE_MONTH ? MONTHS : WEEKDAYS;
}
