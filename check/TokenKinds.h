// The token vocabulary of --suggest: the kinds of token, and of run of
// letters and digits inside one, that the clustering (LogClusters.h), the
// template writer (TemplatePattern.h) and the miner's literals (Suggest.h)
// all read lines by: leaders of dots, names of months and weekdays, counts, times, dates,
// durations, decimals, addresses, process ids, hexadecimal ids, ids of any
// letters, paths. TOKEN_KINDS names every kind with examples, and the
// examples are the tests; what varies from run to run by its nature is told
// there too.
//
// Entry points: TokenKindOf, IsLeaderToken, RunKindOf, IsVariableToken, SameShape, HoldsId,
// DateNameOf, DateNameCore, DateNames. Cost: O(token length) per question.
#pragma once

#include <cstddef>
#include <string_view>

#include "CheckBudgets.h"

// ---- tokens -----------------------------------------------------------------------

// The kinds of a whole token (a run of bytes between blanks), the first that
// fits in this order.
enum ETokenKind {
  TOKEN_LEADER,    // dots that lead the eye to a column, as many as the names before need: "..", "......"
  TOKEN_WORD,      // no digit at all: "error", "make:", "[junit]", "..." (three dots are an ellipsis)
  TOKEN_MONTH,     // a month's name, full or in three letters, any case, in punctuation: "Dec", "DECEMBER,"
  TOKEN_WEEKDAY,   // a weekday's name likewise: "Mon", "(friday)"
  TOKEN_PID,       // a process id in its marks: "[23348]", "sshd[123]:", "==17294=="
  TOKEN_ID,        // a run of letters and digits, both, of SUGGEST_MIN_ID_RUN bytes or more (a fingerprint)
  TOKEN_HEX,       // an address "0x7ffd12", or hexadecimal digits with a letter, SUGGEST_MIN_HEX_RUN or more
  TOKEN_PATH,      // a path with a digit in it: "/tmp/go-build123/b001", "src/a.c:12:5:"
  TOKEN_ADDRESS,   // an IPv4 address, with a port maybe: "127.0.0.1", "10.0.0.2:8080"
  TOKEN_DATE,      // digits joined by '-' or '/' into three parts: "2026-12-15", "12/15/2026"
  TOKEN_TIME,      // digits joined by ':' : "21:07:10.565", "0:00:00.178"
  TOKEN_DURATION,  // a number with a unit of time: "28ms", "(0.00s)", "0.022s", "1.5min"
  TOKEN_DECIMAL,   // a number with a fraction or a share: "0.3%", "(98.8%)", "1.5"
  TOKEN_COUNT,     // digits alone in punctuation: "42", "(3)", "33,", "#1"
  TOKEN_RANGE,     // two counts: "1..3", "[1/22]", "(3/10)", "2-5"
  TOKEN_MIXED,     // any other token with a digit: "x86_64", "v2beta1", "TestMul/case#01"... (a path wins)
  TOKEN_KIND_COUNT
};

// One kind of the vocabulary: its name, whether its values differ from run
// to run by their nature (a pid, a time: an entry written from one run must
// take any), and tokens of it.
struct CTokenKind {
  ETokenKind m_eKind;
  const char* m_pszName;
  bool m_bVariesByRun;
  const char* m_examples[4];
};
extern const CTokenKind TOKEN_KINDS[TOKEN_KIND_COUNT];

// The kind of a token (no blank in it).
ETokenKind TokenKindOf(std::string_view token);

// A token that differs between the lines of one message by its nature: one
// with a digit (a number, a time, an id, a version). Every kind but
// TOKEN_LEADER, TOKEN_WORD, TOKEN_MONTH and TOKEN_WEEKDAY.
bool IsVariableToken(std::string_view token);

// True when the token is of TOKEN_LEADER: dots alone, two or four and more.
inline bool IsLeaderToken(std::string_view token) {
  return token.size() >= 2 && token.size() != 3 && token[0] == '.' && token.find_first_not_of('.') == std::string_view::npos;
}

// How a token of TOKEN_LEADER is written in a pattern: any run of two dots
// or more.
inline constexpr const char* LEADER_PATTERN = "\\.\\.+";

// True when the two tokens differ in their digits only ("sshd[12]:" and
// "sshd[345]:", not "systemd-logind[12]:"). Inline: the clustering asks it
// of every variable position of every line.
inline bool SameShape(std::string_view left, std::string_view right) {
  const auto IsDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < left.size() && j < right.size()) {
    if (IsDigit(left[i]) && IsDigit(right[j])) {
      while (i < left.size() && IsDigit(left[i])) ++i;
      while (j < right.size() && IsDigit(right[j])) ++j;
      continue;
    }
    if (left[i] != right[j]) return false;
    ++i;
    ++j;
  }
  return i == left.size() && j == right.size();
}

// True when the token holds an id: a run of letters and digits, both, of
// at least SUGGEST_MIN_ID_RUN bytes (a key's fingerprint "SHA256:/+rYlr5Q...",
// a hash), whose letters vary from line to line as its digits do.
inline bool HoldsId(std::string_view token);

// ---- runs inside a token ----------------------------------------------------------

// The kinds of a run of letters and digits inside a token, which the
// template writer joins upwards where values differ.
enum ERunKind { RUN_DIGITS, RUN_HEX, RUN_WORD, RUN_MIXED };
// Digits alone; hexadecimal digits with a letter, of one case, at least
// SUGGEST_MIN_HEX_RUN; letters alone; else mixed.
inline ERunKind RunKindOf(std::string_view run);

// ---- names of dates ---------------------------------------------------------------

// The kind of a date's name a word is: a month's or a weekday's, in full or
// in three letters, in any case ("Dec", "DECEMBER", "mon"); DATE_NONE for
// any other word.
enum EDateName { DATE_NONE, DATE_MONTH, DATE_WEEKDAY };
EDateName DateNameOf(std::string_view word);

// The name a token holds without the punctuation around it ("Dec," and
// "(Mon)": "Dec" and "Mon").
std::string_view DateNameCore(std::string_view token);

// The names of one kind, capitalised and in full ("January", ...), and how
// many there are.
const std::string_view* DateNames(EDateName eKind, std::size_t& nNames);

// ---- inline: the clustering and the template writer ask these of every token ----

inline bool HoldsId(std::string_view token) {
  std::size_t nRun = 0;
  bool bDigit = false, bLetter = false;
  for (std::size_t i = 0; i <= token.size(); ++i) {
    const char ch = i < token.size() ? token[i] : ' ';
    if ((ch >= '0' && ch <= '9') || ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) {
      ++nRun;
      bDigit = bDigit || (ch >= '0' && ch <= '9');
      bLetter = bLetter || ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'));
      continue;
    }
    if (nRun >= SUGGEST_MIN_ID_RUN && bDigit && bLetter) return true;
    nRun = 0;
    bDigit = bLetter = false;
  }
  return false;
}

inline ERunKind RunKindOf(std::string_view run) {
  bool bDigit = false, bLetter = false, bHexOnly = true, bLower = false, bUpper = false;
  for (const char ch : run) {
    if ((ch >= '0' && ch <= '9')) {
      bDigit = true;
      continue;
    }
    bLetter = true;
    bLower = bLower || (ch >= 'a' && ch <= 'z');
    bUpper = bUpper || (ch >= 'A' && ch <= 'Z');
    bHexOnly = bHexOnly && ((ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'));
  }
  if (!bLetter) return RUN_DIGITS;
  if (!bDigit) return RUN_WORD;
  if (bHexOnly && !(bLower && bUpper) && run.size() >= SUGGEST_MIN_HEX_RUN) return RUN_HEX;
  return RUN_MIXED;
}
