// The diagnostic detector (see Diagnostics.h): words, level fields,
// locations, phrases and shapes of a single line, and the blocks that follow
// a failure. Entry points: LooksLikeDiagnostic, StartsFailureBlock,
// StartsStep, IsLevelToken, CDiagnosticTracker::MustStay. Cost: one pass over
// the line for its words plus a few bounded look-ups; no allocation.
#include "Diagnostics.h"

#include <algorithm>
#include <cstdint>

#include "CheckBudgets.h"
#include "RegPattern.h"
#include "RegProgram.h"

namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }
bool IsWordByte(char ch) { return regisword(static_cast<unsigned char>(ch)); }
bool IsLetter(char ch) { return regisasciiletter(static_cast<unsigned char>(ch)); }

bool StartsWith(std::string_view text, std::string_view prefix) {
  // The first byte first: most lines differ there, without a call.
  return text.size() >= prefix.size() && (prefix.empty() || text[0] == prefix[0]) &&
         text.compare(0, prefix.size(), prefix) == 0;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The text without its leading blanks.
std::string_view SkipBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return text.substr(i);
}

// True when `word` equals `lower` (lower case) without ASCII case.
bool EqualsFolded(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (regfoldascii(static_cast<unsigned char>(word[i])) != static_cast<unsigned char>(lower[i])) return false;
  }
  return true;
}

bool EndsWithCase(std::string_view word, std::string_view suffix) {
  return word.size() > suffix.size() && word.substr(word.size() - suffix.size()) == suffix;
}

// Words with which exception, warning and sanitizer names end.
constexpr std::string_view CLASS_SUFFIXES[] = {"Error", "Exception", "Warning", "Sanitizer"};

// The rules of the detector, as data: what each looks for and a line of a
// real tool it fires on (the tests run every example). The shapes are the
// functions further down.
bool IsTerraformFrame(std::string_view line);
bool IsQuotedSource(std::string_view line);
bool IsCodeContext(std::string_view line);
bool HasErrorStatus(std::string_view line);
bool HasSevereLevelField(std::string_view line);
bool HasSourceLocation(std::string_view line);

constexpr CDiagnosticRule DIAGNOSTIC_RULES[] = {
    // The kin of error, warning and failure, and the log levels from warning up.
    {DIAGNOSTIC_WORD, "error", "collect2: error: ld returned 1 exit status"},
    {DIAGNOSTIC_WORD, "errors", "2 errors generated."},
    {DIAGNOSTIC_WORD, "err", "npm ERR! code ELIFECYCLE"},
    {DIAGNOSTIC_WORD, "warning", "configure: WARNING: unrecognized options: --enable-foo", nullptr, true},
    {DIAGNOSTIC_WORD, "warnings", "1 warning and 0 errors", nullptr, true},
    {DIAGNOSTIC_WORD, "warn", "npm warn config production Use `--omit=dev` instead.", nullptr, true},
    {DIAGNOSTIC_WORD, "failed", "test result: FAILED. 1 passed; 1 failed"},
    {DIAGNOSTIC_WORD, "failure", "Build failure in target all"},
    {DIAGNOSTIC_WORD, "failures", "failures:"},
    {DIAGNOSTIC_WORD, "fail", "# fail 1"},
    {DIAGNOSTIC_WORD, "fails", "the second check fails here"},
    {DIAGNOSTIC_WORD, "failing", "  1 failing"},
    {DIAGNOSTIC_WORD, "fatal", "fatal: not a git repository"},
    {DIAGNOSTIC_WORD, "exception", "Exception in thread \"main\" java.lang.NullPointerException"},
    {DIAGNOSTIC_WORD, "exceptions", "2 exceptions raised"},
    {DIAGNOSTIC_WORD, "traceback", "Traceback (most recent call last):"},
    {DIAGNOSTIC_WORD, "deprecated", "npm warn deprecated inflight@1.0.6: not supported", nullptr, true},
    {DIAGNOSTIC_WORD, "deprecation", "(node:123) [DEP0040] DeprecationWarning: the punycode module", nullptr, true},
    {DIAGNOSTIC_WORD, "panicked", "thread 'main' panicked at src/main.rs:4:5:"},
    {DIAGNOSTIC_WORD, "panic", "panic: runtime error: index out of range"},
    {DIAGNOSTIC_WORD, "unable", "Unable to open the database file", nullptr, true},
    {DIAGNOSTIC_WORD, "cannot", "cannot find module 'left-pad'", nullptr, true},
    {DIAGNOSTIC_WORD, "critical", "CRITICAL: disk full"},
    {DIAGNOSTIC_WORD, "crit", "Jan 1 00:00:00 host kernel: CRIT something"},
    {DIAGNOSTIC_WORD, "severe", "SEVERE: servlet failed"},
    {DIAGNOSTIC_WORD, "alert", "ALERT: raid degraded", nullptr, true},
    {DIAGNOSTIC_WORD, "emerg", "kernel: EMERG: power lost"},
    {DIAGNOSTIC_WORD, "emergency", "Emergency shutdown"},
    {DIAGNOSTIC_WORD, "abort", "abort: push creates new remote head"},
    {DIAGNOSTIC_WORD, "aborted", "Aborted (core dumped)"},
    {DIAGNOSTIC_WORD, "aborting", "Aborting: the tree is dirty"},
    {DIAGNOSTIC_WORD, "crash", "the worker crash left no report"},
    {DIAGNOSTIC_WORD, "crashed", "Test crashed with signal 11"},
    {DIAGNOSTIC_WORD, "denied", "open /etc/shadow: permission denied"},
    {DIAGNOSTIC_WORD, "refused", "dial tcp 127.0.0.1:5432: connect: connection refused"},
    {DIAGNOSTIC_WORD, "unhandled", "Unhandled rejection at promise"},
    {DIAGNOSTIC_WORD, "uncaught", "Uncaught TypeError: x is not a function"},
    {DIAGNOSTIC_WORD, "assertion", "t_hash: t_hash.c:9: main: Assertion `h == 3' failed."},
    {DIAGNOSTIC_WORD, "segfault", "kernel: app[123]: segfault at 0 ip 0 sp 0"},
    {DIAGNOSTIC_WORD, "sigsegv", "signal: SIGSEGV: segmentation violation"},
    {DIAGNOSTIC_WORD, "sigabrt", "process didn't exit successfully (signal: 6, SIGABRT: process abort signal)"},
    {DIAGNOSTIC_WORD, "sigbus", "caught SIGBUS"},
    {DIAGNOSTIC_WORD, "sigill", "caught SIGILL"},
    {DIAGNOSTIC_WORD, "sigfpe", "caught SIGFPE"},
    {DIAGNOSTIC_WORD, "killed", "Killed"},
    {DIAGNOSTIC_WORD, "ignored", "the option was ignored", nullptr, true},
    {DIAGNOSTIC_WORD, "invalid", "invalid option -- 'q'", nullptr, true},
    {DIAGNOSTIC_WORD, "problem", "a problem was found", nullptr, true},
    {DIAGNOSTIC_WORD, "problems", "3 problems (1 error, 2 warnings)", nullptr, true},
    {DIAGNOSTIC_WORD, "undefined", "TypeError: Cannot read properties of undefined", nullptr, true},
    {DIAGNOSTIC_WORD, "overfull", "Overfull \\hbox (198.1217pt too wide) in paragraph at lines 13--14", nullptr, true},
    {DIAGNOSTIC_WORD, "underfull", "Underfull \\vbox (badness 10000) has occurred while \\output is active", nullptr, true},
    {DIAGNOSTIC_WORD, "leaked", "Direct leak of 64 byte(s) leaked in 1 object(s)"},
    {DIAGNOSTIC_WORD, "dubious", "Dubious, test returned 2 (wstat 512, 0x200)"},
    {DIAGNOSTIC_WORD, "skipped", "    [junit] \tSKIPPED: later", nullptr, true},
    {DIAGNOSTIC_WORD, "lost", "==13258== 16 bytes in 1 blocks are definitely lost in loss record 1 of 1"},
    {DIAGNOSTIC_WORD, "uninitialised", "==13258== Conditional jump or move depends on uninitialised value(s)", nullptr, true},
    {DIAGNOSTIC_WORD, "uninitialized", "Use of uninitialized value $x in concatenation (.) or string at t/01.t line 7.", nullptr, true},
    // Words that mark a diagnostic when a ':' follows them.
    {DIAGNOSTIC_LABEL, "note", "note: declared here", nullptr, true},
    {DIAGNOSTIC_LABEL, "hint", "hint: use --force to overwrite", nullptr, true},
    // Phrases of diagnostics and failures that carry none of the words above.
    {DIAGNOSTIC_PHRASE, "In function ", "main.c: In function 'main':"},
    {DIAGNOSTIC_PHRASE, "In member function ", "calc.cpp: In member function 'int Calc::add()':"},
    {DIAGNOSTIC_PHRASE, "In constructor ", "a.cpp: In constructor 'A::A()':"},
    {DIAGNOSTIC_PHRASE, "In destructor ", "a.cpp: In destructor 'A::~A()':"},
    {DIAGNOSTIC_PHRASE, "In instantiation of", "a.h: In instantiation of 'T f(T) [with T = int]':"},
    {DIAGNOSTIC_PHRASE, "In file included from ", "In file included from include/config.h:2,"},
    {DIAGNOSTIC_PHRASE, "required from ", "a.cpp:9:5:   required from here"},
    {DIAGNOSTIC_PHRASE, "At top level:", "a.c: At top level:"},
    {DIAGNOSTIC_PHRASE, "At global scope:", "cc1plus: At global scope:"},
    {DIAGNOSTIC_PHRASE, "could not ", "could not read Username for 'https://x'"},
    {DIAGNOSTIC_PHRASE, "Could not ", "Could not resolve host: example.invalid"},
    {DIAGNOSTIC_PHRASE, "Could NOT ", "-- Could NOT find ZLIB (missing: ZLIB_LIBRARY)"},
    {DIAGNOSTIC_PHRASE, "undefined reference", "main.c:(.text+0x1b): undefined reference to `missing'"},
    {DIAGNOSTIC_PHRASE, "multiple definition of", "b.o: multiple definition of `f'; a.o: first defined here"},
    {DIAGNOSTIC_PHRASE, "Segmentation fault", "bash: line 1: 21923 Segmentation fault      b/store_test"},
    {DIAGNOSTIC_PHRASE, "core dumped", "Illegal instruction (core dumped)"},
    {DIAGNOSTIC_PHRASE, "terminate called", "terminate called after throwing an instance of 'std::runtime_error'"},
    {DIAGNOSTIC_PHRASE, "what():", "  what():  boom"},
    {DIAGNOSTIC_PHRASE, "stack backtrace:", "stack backtrace:"},
    {DIAGNOSTIC_PHRASE, "Which is:", "    Which is: 3"},
    {DIAGNOSTIC_PHRASE, "Illegal instruction", "Illegal instruction"},
    {DIAGNOSTIC_PHRASE, "timed out", "Test #4: slow_test ........................***Timeout 10.01 sec timed out"},
    {DIAGNOSTIC_PHRASE, "Stack trace:", "Stack trace:"},
    {DIAGNOSTIC_PHRASE, "Call Trace:", "kernel: Call Trace:"},
    {DIAGNOSTIC_PHRASE, "[  PASSED  ] 0 tests", "[  PASSED  ] 0 tests."},
    {DIAGNOSTIC_PHRASE, "] Code: ", "[pool-1] Code: 500"},
    {DIAGNOSTIC_PHRASE, "not found", "#9 0.412 ./check.sh: line 3: flake8: command not found"},
    {DIAGNOSTIC_PHRASE, "***", "make[1]: *** [Makefile:5: main.o] Error 1"},
    {DIAGNOSTIC_PHRASE, "!==", "      true !== false"},
    {DIAGNOSTIC_PHRASE, "Can't ", "Can't locate Missing/Module.pm in @INC (you may need to install the Missing::Module module)"},
    {DIAGNOSTIC_PHRASE, "can't ", "ls: can't open 'x': No such file or directory"},
    {DIAGNOSTIC_PHRASE, "# skip", "ok 3 # skip no network", nullptr, true},
    {DIAGNOSTIC_PHRASE, "# SKIP", "ok 3 calc later # SKIP -", nullptr, true},
    {DIAGNOSTIC_PHRASE, "--- SKIP", "--- SKIP: TestNetwork (0.00s)", nullptr, true},
    // Lines that open the way diagnostics do.
    {DIAGNOSTIC_LINE_START, "E ", "E       assert 3 == 4"},
    {DIAGNOSTIC_LINE_START, "E: ", "E: Unable to locate package foo"},
    {DIAGNOSTIC_LINE_START, "W: ", "W: Some index files failed to download"},
    {DIAGNOSTIC_LINE_START, "! ", "! Undefined control sequence."},
    {DIAGNOSTIC_LINE_START, "!!", "!! the command failed"},
    {DIAGNOSTIC_TEXT_START, "not ok", "not ok 1 - divides"},
    {DIAGNOSTIC_TEXT_START, "Aborted", "Aborted"},
    // Shapes.
    {DIAGNOSTIC_SHAPE, "a terraform frame", "\xE2\x95\xB7", IsTerraformFrame},
    {DIAGNOSTIC_SHAPE, "a quoted source line", ">       assert divide(7, 2) == 4", IsQuotedSource},
    {DIAGNOSTIC_SHAPE, "a compiler's code context", "      |             ^~", IsCodeContext},
    {DIAGNOSTIC_SHAPE, "a request answered 400 and up", "1.2.3.4 - - [x] \"GET /x HTTP/1.1\" 404 0", HasErrorStatus},
    {DIAGNOSTIC_SHAPE, "a severe level field", "W/ActivityManager( 1234): slow", HasSevereLevelField},
    {DIAGNOSTIC_SHAPE, "a source location", "src/calc.go:12:5: undeclared name: total", HasSourceLocation},
};

// The longest word of the table: a longer word is none of them.
constexpr std::size_t LONGEST_WORD = [] {
  std::size_t nLongest = 0;
  for (const CDiagnosticRule& rule : DIAGNOSTIC_RULES) {
    if (rule.m_eKind == DIAGNOSTIC_WORD || rule.m_eKind == DIAGNOSTIC_LABEL) nLongest = std::max(nLongest, rule.m_text.size());
  }
  return nLongest;
}();

// True when the text holds one of the phrases: one pass, a phrase compared
// only where its first byte stands.
bool HasDiagnosticPhrase(std::string_view text, bool bFailuresOnly = false) {
  // The first two bytes of the phrases, as a set of byte pairs.
  static const struct CFirstPairs {
    std::uint64_t m_bits[65536 / 64] = {};
    static unsigned Pair(char chFirst, char chSecond) {
      return static_cast<unsigned>(static_cast<unsigned char>(chFirst)) << 8 | static_cast<unsigned char>(chSecond);
    }
    bool Holds(unsigned nPair) const { return (m_bits[nPair >> 6] >> (nPair & 63)) & 1; }
    CFirstPairs() {
      for (const CDiagnosticRule& rule : DIAGNOSTIC_RULES) {
        if (rule.m_eKind != DIAGNOSTIC_PHRASE) continue;
        const unsigned nPair = Pair(rule.m_text[0], rule.m_text[1]);
        m_bits[nPair >> 6] |= std::uint64_t{1} << (nPair & 63);
      }
    }
  } FIRST_PAIRS;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (!FIRST_PAIRS.Holds(CFirstPairs::Pair(text[i], text[i + 1]))) continue;
    for (const CDiagnosticRule& rule : DIAGNOSTIC_RULES) {
      if (rule.m_eKind == DIAGNOSTIC_PHRASE && !(bFailuresOnly && rule.m_bWarning) && rule.m_text[0] == text[i] &&
          text.compare(i, rule.m_text.size(), rule.m_text) == 0) {
        return true;
      }
    }
  }
  return false;
}

// Level words, bare or in brackets; the warning and error levels among them
// are diagnostic words as well.
constexpr std::string_view LEVEL_WORDS[] = {"trace", "debug", "dbg",  "info",  "notice", "verbose", "warn",  "warning",
                                   "error", "err",   "fatal", "critical", "crit", "severe", "panic", "alert",
                                   "emerg", "fine",  "finer", "finest", "config"};

// A word is part of an identifier when a '-' or '.' joins it to a word byte
// on either side (liberror-perl, gtest-failure.cc); '_' already makes one word.
bool IsIdentifierPiece(std::string_view line, std::size_t nStart, std::size_t nEnd) {
  const auto Joins = [](char chJoin) { return chJoin == '-' || chJoin == '.'; };
  if (nStart >= 2 && Joins(line[nStart - 1]) && IsWordByte(line[nStart - 2])) return true;
  return nEnd + 1 < line.size() && Joins(line[nEnd]) && IsWordByte(line[nEnd + 1]);
}

// True when ": 0" follows the word ending at nEnd and the count ends there
// ("Failures: 0, Errors: 0"): a tally that says nothing went wrong.
bool IsZeroCount(std::string_view line, std::size_t nEnd) {
  if (nEnd + 3 > line.size() || line.compare(nEnd, 3, ": 0") != 0) return false;
  return nEnd + 3 == line.size() || line[nEnd + 3] == ',' || IsBlank(line[nEnd + 3]);
}

// gtest's echo of the filter it runs with: its "Note:" labels no diagnostic.
constexpr std::string_view GTEST_FILTER_NOTE = "Note: Google Test filter = ";

bool HasDiagnosticWord(std::string_view line, bool bFailuresOnly = false) {
  const bool bLabels = !StartsWith(line, GTEST_FILTER_NOTE);
  for (std::size_t i = 0; i < line.size();) {
    if (!IsWordByte(line[i])) {
      ++i;
      continue;
    }
    const std::size_t nStart = i;
    while (i < line.size() && IsWordByte(line[i])) ++i;
    const std::string_view word = line.substr(nStart, i - nStart);
    if (word.size() < 3 || !IsLetter(word[0])) continue;
    for (const std::string_view suffix : CLASS_SUFFIXES) {
      if (EndsWithCase(word, suffix) && !(bFailuresOnly && suffix == "Warning")) return true;
    }
    if (word.size() > LONGEST_WORD) continue;
    if (IsIdentifierPiece(line, nStart, i)) continue;
    if (IsZeroCount(line, i)) continue;
    const bool bLabel = bLabels && i < line.size() && line[i] == ':';
    for (const CDiagnosticRule& rule : DIAGNOSTIC_RULES) {
      if ((rule.m_eKind == DIAGNOSTIC_WORD || (bLabel && rule.m_eKind == DIAGNOSTIC_LABEL)) &&
          !(bFailuresOnly && rule.m_bWarning) && EqualsFolded(word, rule.m_text)) {
        return true;
      }
    }
  }
  return false;
}

bool AllDigits(std::string_view text) {
  for (const char ch : text) {
    if (!IsDigit(ch)) return false;
  }
  return !text.empty();
}

// Extensions of source and build files: "name.ext:line" anywhere is a location.
constexpr std::string_view SOURCE_EXTENSIONS[] = {
    "c",    "cc",   "cpp", "cxx",  "c++", "h",     "hh",   "hpp",  "hxx",  "inl",  "ipp",   "tcc",  "cu",
    "rs",   "py",   "go",  "java", "kt",  "kts",   "scala", "js",  "mjs",  "cjs",  "ts",    "tsx",  "jsx",
    "rb",   "php",  "cs",  "fs",   "vb",  "swift", "m",    "mm",   "pl",   "pm",   "sh",    "lua",  "cmake",
    "txt",  "mk",   "in",  "s",    "asm", "f90",   "zig",  "d",    "dart", "ex",   "exs",   "erl",  "hs",
    "ml",   "tf",   "yml", "yaml", "json", "xml",  "toml", "gradle", "proto", "sql", "vue",  "groovy", "pyx"};

bool IsSourceExtension(std::string_view ext) {
  for (const std::string_view listed : SOURCE_EXTENSIONS) {
    if (EqualsFolded(ext, listed)) return true;
  }
  return false;
}

// "NAME:LINE:" or "NAME:LINE" + end, "NAME(LINE):" / "NAME(LINE,COL):" at the
// start of the token; NAME ends in a letter or a '>' ("<stdin>"). No
// compiler writes a ')' before ":LINE:" (its parenthesised form is the
// second one), so "step(x):12:" is no location; nor a digit (a time, a
// port or a dated name ends in one).
bool HasLocationPrefix(std::string_view token) {
  const std::size_t nColon = token.find(':');
  if (nColon != std::string_view::npos && nColon > 0 && !AllDigits(token.substr(0, nColon)) &&
      (IsLetter(token[nColon - 1]) || token[nColon - 1] == '>')) {
    std::size_t i = nColon + 1;
    while (i < token.size() && IsDigit(token[i])) ++i;
    if (i > nColon + 1 && i < token.size() && token[i] == ':') return true;
  }
  const std::size_t nParen = token.find('(');
  if (nParen != std::string_view::npos && nParen > 0) {
    std::size_t i = nParen + 1;
    while (i < token.size() && (IsDigit(token[i]) || token[i] == ',')) ++i;
    if (i > nParen + 1 && i + 1 < token.size() && token[i] == ')' && token[i + 1] == ':') return true;
  }
  return false;
}

// "path/file.ext:LINE" anywhere in the token, ext a source file's.
bool HasFileLocation(std::string_view token) {
  for (std::size_t nColon = token.find(':'); nColon != std::string_view::npos; nColon = token.find(':', nColon + 1)) {
    if (nColon + 1 >= token.size() || !IsDigit(token[nColon + 1])) continue;
    // glog's "file.cc:42]" names where a line was logged, not a fault.
    std::size_t nEnd = nColon + 1;
    while (nEnd < token.size() && IsDigit(token[nEnd])) ++nEnd;
    if (nEnd < token.size() && token[nEnd] == ']') continue;
    const std::string_view name = token.substr(0, nColon);
    const std::size_t nDot = name.rfind('.');
    if (nDot == std::string_view::npos || nDot == 0) continue;
    if (IsSourceExtension(name.substr(nDot + 1))) return true;
  }
  return false;
}

// "  42 | code", "     |   ^~~": the code lines under a diagnostic; and the
// older caret line of blanks, '^', '~' and '-' only.
bool IsCodeContext(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  while (i < line.size() && IsDigit(line[i])) ++i;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i > 0 && i < line.size() && line[i] == '|' && (i + 1 == line.size() || line[i + 1] == ' ')) return true;
  bool bCaret = false;
  for (const char ch : line) {
    if (ch == '^') {
      bCaret = true;
    } else if (!IsBlank(ch) && ch != '~' && ch != '-') {
      return false;
    }
  }
  return bCaret;
}

// A time or date piece that opens logcat's, glog's and most logs' lines.
bool IsTimeLike(std::string_view token) {
  bool bDigit = false;
  for (const char ch : token) {
    if (IsDigit(ch)) {
      bDigit = true;
    } else if (ch != ':' && ch != '.' && ch != '-' && ch != ',' && ch != '/' && ch != 'T' && ch != 'Z' &&
               ch != '[' && ch != ']' && ch != '+') {
      return false;
    }
  }
  return bDigit;
}

bool IsSeverityLetter(char ch) { return ch == 'W' || ch == 'E' || ch == 'F' || ch == 'C' || ch == 'A'; }

// The single-letter level fields at warning and above, and syslog's "<N>".
bool HasSevereLevelField(std::string_view line) {
  const std::string_view text = SkipBlanks(line);
  if (text.empty()) return false;
  // "<N>" with severity N % 8 from 0 (emergency) to 4 (warning).
  if (text[0] == '<') {
    std::size_t i = 1;
    unsigned nPriority = 0;
    while (i < text.size() && i < 5 && IsDigit(text[i])) nPriority = nPriority * 10 + static_cast<unsigned>(text[i++] - '0');
    if (i > 1 && i < text.size() && text[i] == '>' && nPriority % 8 <= 4) return true;
  }
  // glog: "W1215 12:00:00.123456 ..." (level letter, MMDD, a time).
  if (IsSeverityLetter(text[0]) && text.size() > 6 && AllDigits(text.substr(1, 4)) && text[5] == ' ' &&
      IsDigit(text[6])) {
    return true;
  }
  // logcat brief: "W/Tag( 123): ..."; tornado: "[E 170516 13:53:08 ...]".
  if (IsSeverityLetter(text[0]) && text.size() > 2 && text[1] == '/' && IsLetter(text[2])) return true;
  if (text[0] == '[' && text.size() > 3 && IsSeverityLetter(text[1]) && text[2] == ' ' && IsDigit(text[3])) return true;
  // A letter alone after the times and numbers that open the line (logcat's
  // threadtime: "03-17 16:13:46.764  2227  2794 E Tag: ...").
  std::size_t i = 0;
  for (int nToken = 0; nToken < 6 && i < text.size(); ++nToken) {
    std::size_t nEnd = i;
    while (nEnd < text.size() && !IsBlank(text[nEnd])) ++nEnd;
    const std::string_view token = text.substr(i, nEnd - i);
    if (nToken > 0 && token.size() == 1 && IsSeverityLetter(token[0]) && nEnd < text.size()) return true;
    if (!IsTimeLike(token)) return false;
    i = nEnd;
    while (i < text.size() && IsBlank(text[i])) ++i;
  }
  return false;
}

// "NAME:LINE" alone on the line, NAME a file's (docker's "Dockerfile:9"
// over the lines it quotes).
bool IsBareLocation(std::string_view text) {
  const std::size_t nColon = text.find(':');
  if (nColon == std::string_view::npos || nColon == 0 || !IsLetter(text[nColon - 1])) return false;
  for (std::size_t i = 0; i < nColon; ++i) {
    if (!IsWordByte(text[i]) && text[i] != '.' && text[i] != '/' && text[i] != '-') return false;
  }
  return AllDigits(text.substr(nColon + 1));
}

bool HasLocation(std::string_view text) {
  std::size_t i = 0;
  bool bFirst = true;
  while (i < text.size()) {
    std::size_t nEnd = i;
    while (nEnd < text.size() && !IsBlank(text[nEnd])) ++nEnd;
    const std::string_view token = text.substr(i, nEnd - i);
    if ((bFirst && HasLocationPrefix(token)) || HasFileLocation(token)) return true;
    bFirst = false;
    i = nEnd;
    while (i < text.size() && IsBlank(text[i])) ++i;
  }
  return false;
}

// A separator line of at least this many '=' or '_' (pytest's and unittest's
// headers and rules).
constexpr std::size_t MIN_RULE_LENGTH = 3;

bool IsRuleOf(std::string_view text, char ch) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ch) ++i;
  return i >= MIN_RULE_LENGTH;
}

// An access log's request answered with a status from 400 up:
// '"GET /x HTTP/1.1" 404'.
bool HasErrorStatus(std::string_view line) {
  for (std::size_t nAt = line.find(" HTTP/"); nAt != std::string_view::npos; nAt = line.find(" HTTP/", nAt + 1)) {
    std::size_t i = nAt + 6;
    while (i < line.size() && line[i] != '"' && !IsBlank(line[i])) ++i;
    if (i + 5 < line.size() && line[i] == '"' && line[i + 1] == ' ' && (line[i + 2] == '4' || line[i + 2] == '5') &&
        IsDigit(line[i + 3]) && IsDigit(line[i + 4]) && (i + 5 == line.size() || line[i + 5] == ' ')) {
      return true;
    }
  }
  return false;
}

// npm's banner over a package script it runs, "> name@1.0.0 install" (a
// scoped "@scope/name@1.0.0" too): a quoted name and version and the
// script's name, where pytest's failing source line is "> " and three more
// blanks or more.
bool IsNpmScriptBanner(std::string_view line) {
  const std::string_view text = line.substr(2);
  const std::size_t nBlank = text.find(' ');
  if (nBlank == std::string_view::npos || nBlank == 0) return false;
  const std::string_view package = text.substr(0, nBlank), script = text.substr(nBlank + 1);
  const std::size_t nAt = package.rfind('@');
  if (nAt == std::string_view::npos || nAt == 0 || nAt + 1 >= package.size() || !IsDigit(package[nAt + 1])) return false;
  if (script.empty()) return false;
  for (const char ch : script) {
    if (!IsWordByte(ch) && ch != ':' && ch != '-') return false;
  }
  return true;
}

// Terraform frames each diagnostic in box-drawing lines.
bool IsTerraformFrame(std::string_view line) {
  const std::string_view text = SkipBlanks(line);
  return StartsWith(text, "\xE2\x95\xB7") || StartsWith(text, "\xE2\x94\x82") || StartsWith(text, "\xE2\x95\xB5");
}

// A build tool's header over a step of a project, "> Task :app:compileJava",
// "> Configure project :app": words, the ':'-path of the project, and at
// most an outcome in capitals ("UP-TO-DATE"; "FAILED" is a word of its own).
bool IsProjectStepHeader(std::string_view line) {
  const std::string_view text = line.substr(2);
  std::size_t i = 0;
  while (i < text.size() && IsLetter(text[i])) {
    while (i < text.size() && IsLetter(text[i])) ++i;
    if (i == text.size() || text[i] != ' ') return false;
    ++i;
  }
  if (i == 0 || i == text.size() || text[i] != ':') return false;
  while (i < text.size() && !IsBlank(text[i])) ++i;
  if (i == text.size()) return true;
  const std::string_view outcome = text.substr(i + 1);
  if (text[i] != ' ' || outcome.empty()) return false;
  for (const char ch : outcome) {
    if (!(ch >= 'A' && ch <= 'Z') && ch != '-') return false;
  }
  return true;
}

// pytest's failing source line, "> " or ">   " opening the line, and a code
// frame's marked line, "> 12 |   expect(total)" (but npm's banner over a
// script it runs, "> name@1.0.0 install", and a step's header).
bool IsQuotedSource(std::string_view line) {
  return (StartsWith(line, "> ") && !IsNpmScriptBanner(line) && !IsProjectStepHeader(line)) ||
         (StartsWith(line, ">") && StartsWith(line.substr(1), "   "));
}

// TAP's line of a test that passed, "ok 4 - undef warning", with no
// directive ("# SKIP", "# TODO"): its words name the test, not a fault.
bool IsPassedTapTest(std::string_view text) {
  if (!StartsWith(text, "ok ") || Contains(text, "#")) return false;
  std::size_t i = 3;
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i > 3 && (i == text.size() || text[i] == ' ');
}

// A source location: "file:line:" or "file(line):" opening the line,
// "path/file.ext:line" anywhere, "NAME:LINE" alone on the line.
bool HasSourceLocation(std::string_view line) {
  const std::string_view text = SkipBlanks(line);
  return HasLocation(text) || IsBareLocation(text);
}

}  // namespace

std::span<const CDiagnosticRule> DiagnosticRules() { return DIAGNOSTIC_RULES; }

bool LooksLikeDiagnostic(std::string_view line) {
  const std::string_view text = SkipBlanks(line);
  // A configure check that a tool skipped as not needed ("-- Check for
  // working C compiler: /usr/bin/cc - skipped") reports no skipped test: the
  // line is judged on the rest of its text.
  constexpr std::string_view SKIPPED_CHECK = " - skipped";
  if (StartsWith(line, "-- ") && line.size() > SKIPPED_CHECK.size() &&
      line.substr(line.size() - SKIPPED_CHECK.size()) == SKIPPED_CHECK) {
    return LooksLikeDiagnostic(line.substr(0, line.size() - SKIPPED_CHECK.size()));
  }
  if (IsPassedTapTest(text)) return false;
  for (const CDiagnosticRule& rule : DIAGNOSTIC_RULES) {
    const bool bFires = rule.m_eKind == DIAGNOSTIC_LINE_START   ? StartsWith(line, rule.m_text)
                        : rule.m_eKind == DIAGNOSTIC_TEXT_START ? StartsWith(text, rule.m_text)
                        : rule.m_eKind == DIAGNOSTIC_SHAPE      ? rule.m_pShape(line)
                                                                : false;
    if (bFires) return true;
  }
  // The words and the phrases, each in one pass over the line.
  return HasDiagnosticPhrase(text) || HasDiagnosticWord(line);
}

bool LooksLikeFailure(std::string_view line) {
  const std::string_view text = SkipBlanks(line);
  if (StartsFailureBlock(line) || HasDiagnosticPhrase(text, true) || HasDiagnosticWord(line, true)) return true;
  for (const CDiagnosticRule& rule : DIAGNOSTIC_RULES) {
    if (rule.m_bWarning) continue;
    if ((rule.m_eKind == DIAGNOSTIC_LINE_START && StartsWith(line, rule.m_text)) ||
        (rule.m_eKind == DIAGNOSTIC_TEXT_START && StartsWith(text, rule.m_text))) {
      return true;
    }
  }
  return false;
}

bool StartsFailureBlock(std::string_view line) {
  const std::string_view text = SkipBlanks(line);
  if (StartsWith(text, "FAIL") || StartsWith(text, "--- FAIL") || StartsWith(text, "not ok") ||
      StartsWith(text, "stack backtrace:") || StartsWith(text, "---- ") || StartsWith(text, "panic:") ||
      StartsWith(text, "goroutine ") || StartsWith(text, "thread '") || StartsWith(text, "[  FAILED  ]")) {
    return true;
  }
  if (Contains(text, ": Failure") || Contains(text, "undefined reference") || Contains(text, "Segmentation fault") ||
      Contains(text, "terminate called") || Contains(text, "panicked at")) {
    return true;
  }
  // A pytest failure header: "____ test_divide ____".
  if (IsRuleOf(text, '_') && text.back() == '_' && Contains(text, " ")) return true;
  // A compiler's or linker's error: a location, then "error".
  const std::size_t nError = text.find(" error");
  if (nError != std::string_view::npos && nError > 0 && text[nError - 1] == ':' && HasLocation(text.substr(0, nError))) {
    return true;
  }
  return StartsWith(text, "error:") || StartsWith(text, "error[") || StartsWith(text, "fatal error:");
}

namespace {

// The width cargo right-aligns its status verbs to, and the verbs.
constexpr std::size_t CARGO_STATUS_WIDTH = 12;
constexpr std::string_view CARGO_STATUS_VERBS[] = {
    "Compiling", "Checking",  "Finished",   "Running",   "Doc-tests", "Documenting", "Downloaded", "Downloading",
    "Updating",  "Locking",   "Adding",     "Fresh",     "Installing", "Installed",  "Replacing",  "Packaging",
    "Verifying", "Blocking",  "Archiving",  "Uploading", "Removed",   "Generated"};

// Cargo's status lines: one of its verbs right-aligned to twelve columns
// ("   Compiling cg v0.1.0", "    Finished `dev` profile").
bool IsCargoStatus(std::string_view line) {
  const std::string_view text = SkipBlanks(line);
  const std::size_t nVerb = text.find(' ');
  if (nVerb == std::string_view::npos || line.size() - text.size() + nVerb != CARGO_STATUS_WIDTH) return false;
  for (const std::string_view verb : CARGO_STATUS_VERBS) {
    if (text.substr(0, nVerb) == verb) return true;
  }
  return false;
}

// The step lines of a quiet make (node-gyp's, the kernel's): two blanks, a
// tag in capitals ("CC", "SOLINK_MODULE", "CXX(target)"), blanks and the one
// file made, "  CC(target) Release/obj.target/x/src/a.o".
bool IsQuietMakeStep(std::string_view line) {
  if (!StartsWith(line, "  ") || line.size() < 3 || !(line[2] >= 'A' && line[2] <= 'Z')) return false;
  std::size_t i = 2;
  while (i < line.size() && ((line[i] >= 'A' && line[i] <= 'Z') || IsDigit(line[i]) || line[i] == '_')) ++i;
  if (i - 2 < 2) return false;
  for (const std::string_view toolset : {std::string_view("(target)"), std::string_view("(host)")}) {
    if (StartsWith(line.substr(i), toolset)) i += toolset.size();
  }
  const std::size_t nTag = i;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i == nTag || i == line.size()) return false;
  const std::string_view file = line.substr(i);
  for (const char ch : file) {
    if (IsBlank(ch)) return false;
  }
  // "  FAILED a/b.py", "  ERROR x.o": a verdict, which ends no block.
  return (Contains(file, "/") || Contains(file, ".")) && !HasDiagnosticWord(line);
}

// make's own lines around the work of a folder: "make: Entering directory
// '/x'" and "make: Leaving directory '/x'" (a sub-make's "make[1]: ..." is
// a step by its prefix).
bool IsMakeDirectoryLine(std::string_view text) {
  return StartsWith(text, "make: Entering directory ") || StartsWith(text, "make: Leaving directory ") ||
         StartsWith(text, "gmake: Entering directory ") || StartsWith(text, "gmake: Leaving directory ");
}

}  // namespace

bool StartsStep(std::string_view line) {
  const std::string_view text = SkipBlanks(line);
  if (text.empty()) return false;
  static constexpr std::string_view STEP_PREFIXES[] = {
      "[ RUN      ]", "[       OK ]", "[----------]", "[==========]", "[  PASSED  ]", "[  SKIPPED ]",
      "[ DISABLED ]", "=== RUN",      "--- PASS",     "ok ",          "test ",        "Start ",
      "> Task ",      "Step ",        "Running ",     "Compiling ",   "make[",        "Scanning dependencies",
      "Ran ",         "PASS",         "OK",           "# Subtest:",
      // pip's own steps: what it does after an error it reported.
      "Looking in links:", "Looking in indexes:", "Processing ", "Collecting "};
  for (const std::string_view prefix : STEP_PREFIXES) {
    if (StartsWith(text, prefix)) return true;
  }
  if (IsCargoStatus(line) || IsQuietMakeStep(line) || IsMakeDirectoryLine(text)) return true;
  // "[ 40%]" (CMake's makefiles), "[3/9]" (ninja), "1/3 Test #1:" (ctest).
  if (text[0] == '[') {
    std::size_t i = 1;
    while (i < text.size() && (text[i] == ' ' || IsDigit(text[i]))) ++i;
    if (i > 1 && i < text.size() && (text[i] == '%' || text[i] == '/') && IsDigit(text[i - 1])) return true;
  }
  std::size_t i = 0;
  while (i < text.size() && IsDigit(text[i])) ++i;
  if (i > 0 && i < text.size() && text[i] == '/' && Contains(text.substr(0, 24), " Test ")) return true;
  // pytest's progress "tests/test_x.py::test_y PASSED", its and unittest's
  // "=====" headers.
  if (Contains(text, "::") && (Contains(text, " PASSED") || Contains(text, " SKIPPED"))) return true;
  return IsRuleOf(text, '=');
}

bool IsLevelToken(std::string_view token, std::string_view previous) {
  if (token.size() == 1) {
    const char ch = token[0];
    const bool bLetter = ch == 'V' || ch == 'D' || ch == 'I' || IsSeverityLetter(ch);
    if (!bLetter || previous.empty()) return false;
    for (const char chPrevious : previous) {
      if (IsDigit(chPrevious)) return true;
    }
    return false;
  }
  // Brackets and a colon around the word: "[INFO]", "INFO:", "<warn>".
  std::size_t nStart = 0, nEnd = token.size();
  if (nStart < nEnd && (token[nStart] == '[' || token[nStart] == '<' || token[nStart] == '(')) ++nStart;
  while (nEnd > nStart && (token[nEnd - 1] == ']' || token[nEnd - 1] == '>' || token[nEnd - 1] == ')' ||
                           token[nEnd - 1] == ':')) {
    --nEnd;
  }
  const std::string_view word = token.substr(nStart, nEnd - nStart);
  for (const std::string_view level : LEVEL_WORDS) {
    if (EqualsFolded(word, level)) return true;
  }
  return false;
}

namespace {

// A tag in brackets that a build tool puts before every line of a task it
// runs (ant's "    [junit] ", "[javac]"): the line's text is what follows.
std::string_view SkipTaskTag(std::string_view text) {
  if (text.size() < 3 || text[0] != '[') return text;
  std::size_t i = 1;
  while (i < text.size() && IsLetter(text[i])) ++i;
  if (i == 1 || i + 1 >= text.size() || text[i] != ']' || !IsBlank(text[i + 1])) return text;
  return SkipBlanks(text.substr(i + 1));
}

// The lines that open a unit of work named on them, which a later line closes
// with its outcome: when the unit crashes, the opening line is the only trace
// of it. Each row: the text that opens the line (after the indentation and a
// task's tag), and the text the line must end with ("" for any).
constexpr CStartRule START_RULES[] = {
    {"[ RUN      ]", "", "[ RUN      ] Calc.Add"},
    {"=== RUN ", "", "=== RUN   TestDivide/by_zero"},
    {"Testcase: ", "", "    [junit] Testcase: testAdd took 0.002 sec"},
    {"Running ", "", "Running calc.test.js"},
    {"test ", "...", "test tests::divides ..."},
    {"Start ", "", "    Start 1: calc_test"},
};
// The verdicts that close such a unit.
constexpr std::string_view CLOSE_PREFIXES[] = {"[       OK ]", "[  FAILED  ]", "[  SKIPPED ]", "--- PASS", "--- FAIL",
                                               "--- SKIP"};

bool OpensUnit(std::string_view line) {
  const std::string_view text = SkipTaskTag(SkipBlanks(line));
  for (const CStartRule& rule : START_RULES) {
    if (!StartsWith(text, rule.m_prefix) || text.size() == rule.m_prefix.size()) continue;
    std::size_t nEnd = text.size();
    while (nEnd > 0 && IsBlank(text[nEnd - 1])) --nEnd;
    if (text.substr(0, nEnd).ends_with(rule.m_suffix)) return true;
  }
  return false;
}

bool ClosesUnit(std::string_view line) {
  const std::string_view text = SkipTaskTag(SkipBlanks(line));
  for (const std::string_view prefix : CLOSE_PREFIXES) {
    if (StartsWith(text, prefix)) return true;
  }
  // ctest's "1/3 Test #1: calc ....   Passed".
  return IsDigit(text.empty() ? ' ' : text[0]) && Contains(text, " Test ") && Contains(text, "#");
}

// The first token of the line when it is a mark that a tool puts before
// every line of one record (TAP's "#", valgrind's "==1234==", meson's ">>>",
// ant's "[junit]", a process id "[1234]"): punctuation, with digits inside
// it only, or a word in brackets that is no level. Bullets of status output
// ("-", "--", "*") are none.
std::string_view RecordMark(std::string_view line) {
  const std::string_view text = SkipBlanks(line);
  std::size_t nEnd = 0;
  while (nEnd < text.size() && !IsBlank(text[nEnd])) ++nEnd;
  const std::string_view token = text.substr(0, nEnd);
  if (token.empty() || token.size() > 24) return {};
  if (token.find_first_not_of("-*") == std::string_view::npos) return {};
  bool bLetter = false;
  for (const char ch : token) bLetter = bLetter || IsLetter(ch);
  if (bLetter) {
    if (token.front() != '[' || token.back() != ']' || IsLevelToken(token, {})) return {};
    for (std::size_t i = 1; i + 1 < token.size(); ++i) {
      if (!IsLetter(token[i])) return {};
    }
    return token;
  }
  if (IsDigit(token.front()) || IsDigit(token.back()) || Contains(token, ":") || Contains(token, ".")) return {};
  return token;
}

}  // namespace

std::span<const CStartRule> StartRules() { return START_RULES; }

CLineKinds ClassifyLine(std::string_view line) {
  CLineKinds kinds;
  kinds.m_bDiagnostic = LooksLikeDiagnostic(line);
  kinds.m_bFailureStart = StartsFailureBlock(line);
  kinds.m_bStep = StartsStep(line);
  const std::string_view text = SkipBlanks(line);
  kinds.m_bOpensStep = OpensUnit(line) && !kinds.m_bDiagnostic;
  // Indented as they may be, a test's start (TAP's "# Subtest: name" under
  // the stack of the test before), cargo's status lines and a quiet make's
  // steps belong to no diagnostic above them.
  kinds.m_bNeverBody = kinds.m_bOpensStep || StartsWith(text, "# Subtest:") || IsCargoStatus(line) || IsQuietMakeStep(line);
  kinds.m_bClosesStep = ClosesUnit(line);
  kinds.m_bFailedCommand = StartsWith(line, "FAILED: ");
  kinds.m_bRunStart = StartsWith(text, "[==========] Running ");
  kinds.m_bRunSummary = !kinds.m_bRunStart && (StartsWith(text, "[==========]") || StartsWith(text, "[  PASSED  ]"));
  kinds.m_bHeading = StartsWith(line, "Error: ") || StartsWith(line, "Warning: ");
  if (StartsWith(line, "> ")) {
    kinds.m_bScriptBanner = IsNpmScriptBanner(line);
    kinds.m_bQuoted = true;
    kinds.m_bQuotedDiagnostic = LooksLikeDiagnostic(line.substr(2));
  }
  return kinds;
}

bool CDiagnosticTracker::MustStay(std::string_view line) { return MustStay(line, ClassifyLine(line)); }

bool CDiagnosticTracker::MustStay(std::string_view line, const CLineKinds& kinds) {
  // The command under npm's banner ("> node-gyp rebuild") is what it says.
  const bool bDiagnostic = m_bAfterScriptBanner && kinds.m_bQuoted ? kinds.m_bQuotedDiagnostic : kinds.m_bDiagnostic;
  m_bAfterScriptBanner = kinds.m_bScriptBanner;
  if (kinds.m_bFailureStart) {
    m_bInFailure = true;
  } else if (m_bInFailure && kinds.m_bStep) {
    m_bInFailure = false;
  }
  const bool bIndented = !line.empty() && IsBlank(line[0]);
  // The lines of one record go on under the mark the diagnostic opened with
  // ("==1234==    at 0x4848: main (a.c:3)" under "==1234== Invalid read",
  // "#   at t/01.t line 8." under "#   Failed test"), up to one whose text
  // after the mark is blank or starts another step.
  bool bRecord = false, bMarkAlone = false;
  if (!m_strRecordMark.empty()) {
    const std::string_view text = SkipBlanks(line);
    const bool bMarked = StartsWith(text, m_strRecordMark);
    const std::string_view rest = bMarked ? SkipBlanks(text.substr(m_strRecordMark.size())) : std::string_view();
    bMarkAlone = bMarked && rest.empty();
    bRecord = !rest.empty() && !kinds.m_bNeverBody && !kinds.m_bScriptBanner && !StartsStep(rest) && !OpensUnit(rest);
    if (!bRecord) m_strRecordMark.clear();
  }
  const bool bBody = (bIndented && m_bInBody && !kinds.m_bNeverBody && !bMarkAlone) || bRecord;
  // A test run's summary says how the run ended: after a failure it stays.
  if (kinds.m_bRunStart) m_bRunFailed = false;
  m_bRunFailed = m_bRunFailed || kinds.m_bFailureStart;
  // The frame and timing of a TAP test's YAML block ("  ---", "  ...",
  // "  duration_ms: 0.2") say nothing of a failure: held by neither the
  // block nor a body, though a body goes on past them.
  const std::string_view text = SkipBlanks(line);
  const bool bFrame = text == "---" || text == "..." || StartsWith(text, "duration_ms: ");
  // A diagnostic in paragraphs: its heading, a blank line, the indented
  // context, then the detail up to its blank line.
  const bool bBlank = text.empty();
  bool bParagraph = false;
  switch (m_eParagraphs) {
    case PARAGRAPHS_HEADING:
      m_eParagraphs = bBlank ? PARAGRAPHS_CONTEXT : PARAGRAPHS_NONE;
      bParagraph = bBlank;
      break;
    case PARAGRAPHS_CONTEXT:
    case PARAGRAPHS_DETAIL:
      // The next step (pip's "Looking in links:") ends it as well.
      if (kinds.m_bStep) {
        m_eParagraphs = PARAGRAPHS_NONE;
        break;
      }
      if (m_eParagraphs == PARAGRAPHS_CONTEXT && !bBlank && !bIndented) m_eParagraphs = PARAGRAPHS_DETAIL;
      if ((m_eParagraphs == PARAGRAPHS_DETAIL && bBlank) || --m_nParagraphLines == 0) m_eParagraphs = PARAGRAPHS_NONE;
      bParagraph = true;
      break;
    case PARAGRAPHS_NONE:
      break;
  }
  if (kinds.m_bHeading) {
    m_eParagraphs = PARAGRAPHS_HEADING;
    m_nParagraphLines = DIAGNOSTIC_BLOCK_MAX_LINES;
  }
  // A frame of '-' rules right under a line that stays (docker's failed
  // step and the Dockerfile lines it quotes): the lines up to the same rule
  // again, both rules too, at most DIAGNOSTIC_BLOCK_MAX_LINES of them.
  const bool bDashRule = text.size() == line.size() && text.size() >= MIN_RULE_LENGTH &&
                         text.find_first_not_of('-') == std::string_view::npos;
  bool bInFrame = false;
  if (m_nFrameLines > 0) {
    bInFrame = true;
    m_nFrameLines = line == m_strFrameRule ? 0 : m_nFrameLines - 1;
  } else if (bDashRule && m_bLastStayed) {
    bInFrame = true;
    m_strFrameRule.assign(line);
    m_nFrameLines = DIAGNOSTIC_BLOCK_MAX_LINES;
  }
  const bool bMustStay = bDiagnostic || kinds.m_bFailureStart || ((m_bInFailure || bBody) && !bFrame) ||
                         m_bAfterFailed || (m_bRunFailed && kinds.m_bRunSummary) || bParagraph || bInFrame;
  m_bLastStayed = bMustStay;
  // The step the line is in: opened by a test's start, closed by its verdict.
  m_bKeepOpenStep = false;
  if (kinds.m_bOpensStep) {
    m_strOpenStep.assign(line);
  } else if (kinds.m_bClosesStep) {
    m_strOpenStep.clear();
  } else if (!m_strOpenStep.empty() && (bDiagnostic || kinds.m_bFailureStart)) {
    m_bKeepOpenStep = true;
  }
  m_bInBody = bDiagnostic || bBody;
  if ((bDiagnostic || kinds.m_bFailureStart) && m_strRecordMark.empty()) m_strRecordMark.assign(RecordMark(line));
  m_bAfterFailed = kinds.m_bFailedCommand;
  return bMustStay;
}
