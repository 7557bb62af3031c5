// The diagnostic detector: which lines of a log a developer must read, so
// that nothing muffra-check offers or ships may ever drop them. One home for
// --suggest, the preset tests and anything else that asks.
//
// Entry points: LooksLikeDiagnostic (one line alone), IsLevelToken (a log
// level field, which a template keeps constant) and CDiagnosticTracker (a
// log line by line: the single lines, the blocks that follow a failure and
// the context lines under a diagnostic). Cost: O(line length) per line; the
// tracker copies the line that opened a step and a frame's rule into
// strings of its own (an allocation when one outgrows the last).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// True when the line alone says something went wrong or may go wrong:
// - a diagnostic word as a word of its own, in any case, not a piece of an
//   identifier (liberror-perl, gtest-failure.cc, error_prone are none): error,
//   warning, failed, fatal, exception, traceback, deprecated and their kin,
//   the log levels WARN, WARNING, ERROR, ERR, FATAL, CRITICAL, CRIT, SEVERE,
//   PANIC, ALERT, EMERG, FAIL; a word ending in Error, Exception, Warning or
//   Sanitizer (AssertionError); a word that tallies none ("Failures: 0,")
//   is none; note and hint before a colon (but gtest's "Note: Google Test
//   filter = ...", the echo of its filter);
// - a single-letter level field W, E, F, C or A where the line's shape makes
//   it one: after the time and numbers that open the line (logcat's
//   "MM-DD hh:mm:ss.mmm pid tid W Tag:"), glog's "W1215 12:00:00.123456",
//   logcat's "W/Tag(", "[E 170516 ...]"; a syslog priority "<N>" whose
//   severity is 0-4;
// - a source location: "file:line:" or "file(line):" opening the line,
//   "path/file.ext:line" with a source file's extension anywhere, "NAME:LINE"
//   alone on the line (a host and port, a time or a dated file name is
//   none);
// - the phrases of failures that carry no such word: linker and crash
//   messages (undefined reference, Segmentation fault, core dumped, Aborted,
//   not found (a shell's command, CMake's check that found nothing),
//   terminate called, what():, stack backtrace:), test verdicts (not ok,
//   Which is:), a compiler's "In function" and "In file included from";
// - the shapes of diagnostics: apt's "E: " and "W: ", pytest's "E   " and
//   ">   " lines (and "> " lines but npm's banner over a script it runs,
//   "> name@1.0.0 install", and a step's header over a project path,
//   "> Task :app:jar"), make's and ctest's "***", a compiler's context and caret
//   lines ("  42 | code", "     |   ^~~", "    ^~~~"), terraform's frame
//   ("╷", "│ ...", "╵"), an access log's request answered 400 and up.
// TAP's line of a test that passed ("ok 4 - undef warning", no "#"
// directive) is none, whatever the test's name.
bool LooksLikeDiagnostic(std::string_view line);

// The rules LooksLikeDiagnostic applies, as data: each a kind, the text it
// looks for (a shape's name for a shape) and a line of a real tool it fires
// on; the tests run every example. A new tool's warning format is one more
// row.
enum EDiagnosticRule {
  DIAGNOSTIC_WORD,        // the word on its own, in any case, not a piece of an identifier nor a tally of none
  DIAGNOSTIC_LABEL,       // the word right before a ':'
  DIAGNOSTIC_PHRASE,      // the text anywhere after the indentation, as written
  DIAGNOSTIC_LINE_START,  // the text opens the line
  DIAGNOSTIC_TEXT_START,  // the text opens the line after its indentation
  DIAGNOSTIC_SHAPE,       // m_pShape says so
};
struct CDiagnosticRule {
  EDiagnosticRule m_eKind;
  std::string_view m_text;
  std::string_view m_example;
  bool (*m_pShape)(std::string_view line) = nullptr;
  bool m_bWarning = false;  // it tells of what may go wrong (a warning, a skip), not of a failure
};
std::span<const CDiagnosticRule> DiagnosticRules();

// True when the line tells of a failure, not only of what may go wrong: a
// rule that is no warning fires on it (an error, a failed test, a crash), or
// it starts a failure block. The shapes (levels, locations) say nothing of
// which.
bool LooksLikeFailure(std::string_view line);

// True when the line opens a failure: what follows it, up to the next test,
// step or target, explains it (a FAIL line, a gtest failure, a pytest
// failure header, a stack backtrace, a panic, a compiler or linker error).
// A traceback or an exception's stack alone is a diagnostic with a body (its
// indented frames), so a service's log goes on being mined after one.
bool StartsFailureBlock(std::string_view line);

// True when the line begins a test, a build step or a target (gtest's
// "[ RUN      ]", ctest's "1/3 Test #1:", "[ 40%]", "[3/9]", a pytest header,
// "test x ... ok", pip's "Looking in links:" and "Processing ./pkg", cargo's
// right-aligned "   Compiling", a quiet make's "  CC(target) path/a.o",
// "make: Leaving directory '/x'"): a failure block ends before it (and a
// diagnostic's body before cargo's status lines and a quiet make's steps).
bool StartsStep(std::string_view line);

// True when `token` is a log level field: a level word (INFO, DEBUG, TRACE,
// NOTICE, VERBOSE and the warning and error levels above, bare, in brackets
// or before a colon), or a single letter V, D, I, W, E, F, C or A right after
// a token with a digit (logcat's level column). `previous` is the token
// before it (empty for the first).
bool IsLevelToken(std::string_view token, std::string_view previous);

// What a line is, alone (the part of CDiagnosticTracker's work that does
// not depend on the lines before; a line seen again may bring it along).
struct CLineKinds {
  bool m_bDiagnostic = false;    // LooksLikeDiagnostic
  bool m_bFailureStart = false;  // StartsFailureBlock
  bool m_bStep = false;          // StartsStep
  bool m_bNeverBody = false;     // a test's start, cargo's status line, a quiet make's step: no diagnostic's body
  bool m_bOpensStep = false;     // a unit's start line (StartRules: "[ RUN      ]", "=== RUN", ctest's "Start N:")
  bool m_bClosesStep = false;    // its verdict
  bool m_bFailedCommand = false; // ninja's "FAILED: "
  bool m_bRunStart = false;      // gtest's "[==========] Running ..."
  bool m_bRunSummary = false;    // gtest's other "[==========]" and "[  PASSED  ]" lines
  bool m_bHeading = false;       // "Error: " or "Warning: " opening the line, as terraform writes them
  bool m_bScriptBanner = false;  // npm's banner over a script it runs, "> name@1.0.0 install"
  bool m_bQuoted = false;        // "> " opening the line
  bool m_bQuotedDiagnostic = false;  // such a line's text after the "> " alone is a diagnostic
};
CLineKinds ClassifyLine(std::string_view line);

// The lines that open a unit of work named on them, which a later line
// closes with its outcome ("=== RUN   TestX" ... "--- PASS: TestX"): when the
// unit crashes, the opening line is the only trace of it, so it stays when a
// failure follows before the unit's verdict. Each row: the text that opens the
// line (after the indentation and a task's tag such as ant's "[junit]"), the
// text it must end with ("" for any), a line of a real tool.
struct CStartRule {
  std::string_view m_prefix;
  std::string_view m_suffix;
  std::string_view m_example;
};
std::span<const CStartRule> StartRules();

// A log read line by line: says of each line whether it must stay, the
// diagnostics themselves and the lines that belong to them:
// - a failure block: the lines after StartsFailureBlock up to the next
//   StartsStep line;
// - a diagnostic's body: the indented lines right after a diagnostic or
//   after another such line (the message under "CMake Warning at ...:", a
//   Java stack's "at ..." frames, a compiler's context), but for a test's
//   start ("# Subtest: x", "[ RUN      ]"), cargo's status lines and a
//   quiet make's steps;
// - the command under ninja's "FAILED: " line;
// - the lines of one record: after a diagnostic that opens with a mark (TAP's
//   "#", valgrind's "==1234==", meson's ">>>", ant's "[junit]"), the lines
//   with the same mark, up to one whose text after the mark is blank or
//   starts another step;
// - a diagnostic in paragraphs (terraform's): a heading "Error: ..." or
//   "Warning: ..." opening the line (in that case), then a blank line; the indented lines
//   and blank lines after it (where, the code, the values) and the first
//   paragraph that opens at the line's start (the detail), up to the blank
//   line that ends that paragraph or the next StartsStep line, at most
//   DIAGNOSTIC_BLOCK_MAX_LINES;
// - a frame: a rule of '-' alone on a line right under a line that stays,
//   the lines after it and the same rule again that closes it (docker's
//   failed step, the Dockerfile lines it quotes), at most
//   DIAGNOSTIC_BLOCK_MAX_LINES;
// but never, by belonging alone, a TAP test's YAML frame and timing
// ("  ---", "  ...", "  duration_ms: N"). The command under npm's banner
// ("> node-gyp rebuild" under "> name@1.0.0 install") is a diagnostic only
// when its text after the "> " is one.
class CDiagnosticTracker {
 public:
  // True when `line` (the next line of the log) must stay.
  bool MustStay(std::string_view line);
  // The same with the line's kinds known (ClassifyLine of it).
  bool MustStay(std::string_view line, const CLineKinds& kinds);
  // After a MustStay call: the line that opened the step a failure or crash
  // has just been seen in (gtest's "[ RUN      ] Suite.Test" with no verdict
  // yet, ctest's "Start N: name"), which must stay too since it names what
  // failed; empty when none. Valid until the next MustStay.
  std::string_view OpenStepToKeep() const { return m_bKeepOpenStep ? std::string_view(m_strOpenStep) : std::string_view(); }

 private:
  std::string m_strOpenStep;      // the last line that opened a step still open
  bool m_bKeepOpenStep = false;
  bool m_bInFailure = false;   // a failure block is open
  bool m_bRunFailed = false;   // a failure since the test run began
  bool m_bInBody = false;      // the line before was a diagnostic or its body
  bool m_bAfterFailed = false; // the line before began "FAILED: "
  bool m_bAfterScriptBanner = false;  // the line before was npm's banner over a script
  // Where a diagnostic in paragraphs stands.
  enum EParagraphs { PARAGRAPHS_NONE, PARAGRAPHS_HEADING, PARAGRAPHS_CONTEXT, PARAGRAPHS_DETAIL };
  EParagraphs m_eParagraphs = PARAGRAPHS_NONE;
  std::size_t m_nParagraphLines = 0;  // lines the open diagnostic in paragraphs may still hold
  bool m_bLastStayed = false;        // the line before had to stay
  std::string m_strRecordMark;      // the mark the open record's lines start with (RecordMark), empty when none
  std::string m_strFrameRule;        // the '-' rule that opened the frame
  std::size_t m_nFrameLines = 0;     // lines the open frame may still hold; 0: none open
};
