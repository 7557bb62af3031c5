// --suggest in-process: the diagnostic detector both ways on the lines real
// logs showed, the failure blocks a log carries, the writing of templates,
// and the miner's promises (nothing that must stay dropped, no template from
// two lines, purity, the memory budget). The runs over the marked logs
// through the real filter are in presets_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CheckBudgets.h"
#include "Diagnostics.h"
#include "LogClusters.h"
#include "LineIndex.h"
#include "LongLines.h"
#include "RegPattern.h"
#include "Suggest.h"
#include "TemplatePattern.h"
#include "TokenKinds.h"
#include "support/TestFiles.h"
#include "support/TestText.h"

namespace {

TEST(SuggestDiagnostics, LinesThatMustStayAndLinesThatNeedNot) {
  const struct {
    const char* pszLine;
    bool bDiagnostic;
  } cases[] = {
      // Compilers, linkers, build tools.
      {"main.c:7:12: warning: format '%d' expects argument", true},
      {"lib.cpp:9:58: error: 'frobnicate' was not declared", true},
      {"src/calc_test.cpp:4: Failure", true},
      {"C:\\src\\math.cpp(17,5): error C2065: undeclared", true},
      {"  --> src/lib.rs:20:26", true},
      {"    9 | int use() { return 1; }", true},
      {"      |             ^~", true},
      {"        ^~~~~~", true},
      {"main.c: In function 'main':", true},
      {"In file included from include/config.h:2,", true},
      {"note: declared here", true},
      {"-- Could NOT find ZLIB (missing: ZLIB_LIBRARY)", true},
      {"make[1]: *** [Makefile:5: main.o] Error 1", true},
      {"linkme.cpp:(.text+0x1b): undefined reference to `missing()'", true},
      {"main.c:(.text+0x1b): undefined reference to `missing_function'", true},
      {"collect2: error: ld returned 1 exit status", true},
      {"Dockerfile:9", true},
      {"<stdin>:3:1: error: expected expression", true},
      {"step(x):12: fetched 12 objects", false},  // a ')' ends no file name before ":LINE:"
      {"#9 0.412 ./check.sh: line 3: flake8: command not found", true},
      {"-- Looking for strlcpy - not found", true},  // CMake's check that found nothing
      // Tests.
      {"FAIL: testOutfile1 (__main__.TestOut)", true},
      {"--- FAIL: TestDivide (0.00s)", true},
      {"not ok 1 - divides", true},
      {"ok 4 - undef warning", false},  // a test that passed, named for what it checks
      {"    ok 2 - reports errors", false},
      {"ok 3 # skip no network", true},
      {"ok 4 - undef warning # TODO", true},  // a directive: judged on its words
      {"ok: error in config", true},          // no test number: no TAP line
      {"# fail 1", true},
      {"    Which is: 3", true},
      {">       assert divide(7, 2) == 4", true},
      {">   import missing_module", true},
      {"> 12 |   expect(total).toBe(3)", true},
      {"> fastsum@1.0.0 install", false},  // npm's banner over a package script
      {"> @scope/native-addon@2.10.3 postinstall", false},
      {"> fastsum@latest install", true},  // no version: not npm's banner
      {"> Task :app:compileJava", false},   // a step's header over a project path
      {"> Task :buildSrc:jar UP-TO-DATE", false},
      {"> Configure project :app", false},
      {"> Configure project :", false},    // the root project
      {"> Task :app:test FAILED", true},
      {"> Task :app:run prints the total", true},  // more than an outcome after the path
      {"> Run with --scan to get full insights.", true},
      {"> 1 | export function upper(s) { return s.toUpperCase( ; }", true},
      {"E       assert 3 == 4", true},
      {"test tests::divides ... FAILED", true},
      {"stack backtrace:", true},
      {"Segmentation fault (core dumped)", true},
      {"bash: line 1: 21923 Segmentation fault      b/store_test --gtest_color=no", true},
      {"Aborted", true},
      {"terminate called after throwing an instance of 'std::runtime_error'", true},
      {"  what():  boom", true},
      {"[  PASSED  ] 0 tests.", true},
      {"Traceback (most recent call last):", true},
      {"ZeroDivisionError: division by zero", true},
      {"  /tmp/t.py:8: DeprecationWarning: old", true},
      {"==1234==ERROR: AddressSanitizer: heap-use-after-free", true},
      // Package managers.
      {"npm ERR! code ELIFECYCLE", true},
      {"npm warn config production Use `--omit=dev` instead.", true},
      {"E: Unable to locate package foo", true},
      {"W: Some index files failed to download", true},
      // Levels in every common notation.
      {"FATAL: out of memory", true},
      {"2017-05-16 13:53:08.123 1234 ERROR nova.api [-] boom", true},
      {"[WARN] disk almost full", true},
      {"2024-01-01T00:00:00Z level=warning msg=slow", true},
      {"SEVERE: servlet failed", true},
      {"Jan 1 00:00:00 host kernel: CRIT something", true},
      {"panic: runtime error: index out of range", true},
      {"03-17 16:13:46.764  2227  2794 E KeyguardUpdateMonitor: no sim", true},
      {"03-17 16:13:46.764  2227  2794 W ActivityManager: slow", true},
      {"03-17 16:13:46.764  2227  2794 F libc    : Fatal signal 11", true},
      {"W1215 12:00:00.123456  1234 server.cc:42] slow request", true},
      {"E1215 12:00:00.123456  1234 server.cc:42] failed", true},
      {"W/ActivityManager( 1234): slow", true},
      {"<3>kernel: disk failure", true},
      // A tally of none is no diagnostic; of one or more it is.
      {"[INFO] Tests run: 3, Failures: 0, Errors: 0, Skipped: 0, Time elapsed: 0.348 s - in shop.TotalsTest", false},
      {"Tests run: 3, Failures: 1, Errors: 0, Skipped: 0", true},
      {"Tests run: 3, Failures: 0, Errors: 10, Skipped: 0", true},
      {"<4>kernel: low memory", true},
      // Not diagnostics: identifiers, hosts and ports, times and dates, levels below warning.
      {"Setting up libgpg-error-dev (1.46-1) ...", false},
      {"Setting up liberror-perl (0.17029-2) ...", false},
      {"Unpacking liberror-perl (0.17029-2) over (0.17029-2) ...", false},
      {"[3/106] Building CXX object CMakeFiles/t.dir/googletest/src/gtest-failure.cc.o", false},
      {"Downloading error_prone_annotations-2.18.0.jar", false},
      {"connected to host:5070", false},
      {"22:15:29:606 session opened", false},
      {"nova-api.log.1.2017-05-16_13:53:08 2017-05-16 00:00:00.008 25746 INFO nova.osapi_compute.wsgi.server", false},
      {"Connecting to 10.0.0.1:5432 done", false},
      {"Get:1 http://deb.debian.org/debian bookworm InRelease [151 kB]", false},
      {"[ 40%] Building CXX object CMakeFiles/calc.dir/src/parse.cpp.o", false},
      {"cc -Wall -Werror -O2 -c util.c -o util.o", false},
      {"-- Looking for pthread.h - found", false},
      {"12:00:01 job started", false},
      {"Receiving objects: 100% (35/35), done.", false},
      {"03-17 16:13:46.764  2227  2794 I ActivityManager: start", false},
      {"03-17 16:13:46.764  2227  2794 D ActivityManager: start", false},
      {"I1215 12:00:00.123456  1234 server.cc:42] served", false},
      {"<6>kernel: usb 1-1: new device", false},
      {"Ran 7 tests in 0.032s", false},
      {"added 49 packages in 7s", false},
      {"[ RUN      ] Calc.Add", false},
      {"Note: Google Test filter = StoreTest.DropsNull", false},  // gtest's echo of its filter
      {"Note: Recompile with -Xlint:unchecked for details.", true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeDiagnostic(c.pszLine), c.bDiagnostic) << c.pszLine;
}

TEST(SuggestDiagnostics, EveryRuleFiresOnItsExampleWhateverTheTool) {
  // The detector's rules are a table; each row's example is a line of a real
  // tool, and a warning of a new format is one more row.
  for (const CDiagnosticRule& rule : DiagnosticRules()) {
    EXPECT_TRUE(LooksLikeDiagnostic(rule.m_example)) << rule.m_text << ": " << rule.m_example;
  }
  const struct {
    const char* pszLine;
    bool bDiagnostic;
  } cases[] = {
      {"Overfull \\hbox (198.1217pt too wide) in paragraph at lines 13--14", true},
      {"Underfull \\hbox (badness 10000) in paragraph at lines 20--21", true},
      {"! Undefined control sequence.", true},
      {"LaTeX Warning: Reference `fig:x' on page 1 undefined on input line 12.", true},
      {"ld: library not found for -lfoo", true},
      {"ssh: connect to host x port 22: Connection timed out", true},
      {"Dubious, test returned 2 (wstat 512, 0x200)", true},
      {"      true !== false", true},
      {"src/calc.go:12:5: undeclared name: total", true},
      {"Output written on paper.pdf (1 page, 23456 bytes).", false},
      {"!important is a CSS word", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeDiagnostic(c.pszLine), c.bDiagnostic) << c.pszLine;
}

TEST(SuggestDiagnostics, EveryStartRuleOpensAUnit) {
  for (const CStartRule& rule : StartRules()) {
    EXPECT_TRUE(ClassifyLine(rule.m_example).m_bOpensStep) << rule.m_example;
  }
  // A verdict on the same line opens nothing; a diagnostic is no start.
  EXPECT_FALSE(ClassifyLine("test tests::divides ... ok").m_bOpensStep);
  EXPECT_FALSE(ClassifyLine("Running the failed step again").m_bOpensStep);
  // A crash inside a Go test: its RUN line is the only trace of its name.
  CDiagnosticTracker tracker;
  EXPECT_FALSE(tracker.MustStay("=== RUN   TestCrash"));
  EXPECT_TRUE(tracker.MustStay("panic: runtime error: invalid memory address or nil pointer dereference"));
  EXPECT_EQ(tracker.OpenStepToKeep(), "=== RUN   TestCrash");
}

// A log and, per line, whether it must stay.
struct CTrackedLog {
  const char* pszName;
  std::vector<std::pair<const char*, bool>> lines;
};

TEST(SuggestDiagnostics, FailureBlocksBodiesAndOpenSteps) {
  const CTrackedLog logs[] = {
      {"gtest failure",
       {{"[ RUN      ] Calc.Divide", false},
        {"/tmp/calc_test.cpp:4: Failure", true},
        {"Expected equality of these values:", true},
        {"  Divide(7, 2)", true},
        {"    Which is: 3", true},
        {"seven halves", true},
        {"[  FAILED  ] Calc.Divide (0 ms)", true},
        {"[ RUN      ] Calc.Parse", false},
        {"[       OK ] Calc.Parse (0 ms)", false}}},
      {"pytest failure",
       {{"_________________________ test_divide _________________________", true},
        {"", true},
        {"    def test_divide():", true},
        {">       assert divide(7, 2) == 4", true},
        {"E       assert 3 == 4", true},
        {"=================== short test summary info ===================", false}}},
      {"TAP: a failure's lines under its mark",
       {{"#   Failed test 'counts words'", true},
        {"#   at t/01-count.t line 8.", true},
        {"#          got: undef", true},
        {"#     expected: '3'", true},
        {"# Looks like you failed 1 test of 3.", true},
        {"t/02-join.t ..... ok", false}}},
      {"valgrind: an error record up to its blank mark",
       {{"==17294== Invalid read of size 4", true},
        {"==17294==    at 0x109162: main (t_hash.c:9)", true},
        {"==17294==  Address 0x4a9b044 is 0 bytes after a block of size 4 alloc'd", true},
        {"==17294== ", false},
        {"==17294== HEAP SUMMARY:", false}}},
      {"ant: a test's record under its task's tag",
       {{"    [junit] Testcase: testDivide(CalcTest):\tFAILED", true},
        {"    [junit] expected:<4> but was:<3>", true},
        {"    [junit] \tat CalcTest.testDivide(CalcTest.java:12)", true},
        {"    [junit] ", false},
        {"    [junit] Testcase: testAdd took 0.001 sec", false}}},
      {"cargo panic",
       {{"---- tests::divides stdout ----", true},
        {"thread 'tests::divides' panicked at src/lib.rs:16:20:", true},
        {"  left: 3", true},
        {"stack backtrace:", true},
        {"   0: __rustc::rust_begin_unwind", true},
        {"test tests::adds ... ok", false}}},
      {"compiler error and ninja",
       {{"FAILED: CMakeFiles/t.dir/a.cpp.o", true},
        {"/usr/bin/c++ -c a.cpp -o a.o", true},
        {"a.cpp:3:1: error: expected ';'", true},
        {"    3 | int x", true},
        {"      |      ^", true},
        {"some context the compiler printed", true},
        {"[2/9] Building CXX object CMakeFiles/t.dir/b.cpp.o", false}}},
      {"pip error, ended by pip's next step",
       {{"error: subprocess-exited-with-error", true},
        {"", true},
        {"\xC3\x97 pip subprocess to install build dependencies did not run successfully.", true},
        {"\xE2\x94\x82 exit code: 1", true},
        {"note: This error originates from a subprocess, and is likely not a problem with pip.", true},
        {"Looking in links: /opt/wheels", false},
        {"Processing ./geom", false},
        {"  Preparing metadata (pyproject.toml): started", false}}},
      {"TAP failure: its YAML frame and timing",
       {{"not ok 7 - adds 3 and 3", true},
        {"  ---", false},
        {"  duration_ms: 15.206504", false},
        {"  location: '/tmp/corp/nt/test/math.test.js:5:3'", true},
        {"  failureType: 'testCodeFailure'", true},
        {"  error: |-", true},
        {"    Expected values to be strictly equal:", true},
        {"  ...", false},
        {"# Subtest: parses json", false}}},
      {"a warning's indented body",
       {{"CMake Warning at CMakeLists.txt:10 (message):", true},
        {"  option one is not set", true},
        {"", false},
        {"-- Configuring done", false}}},
      {"terraform's diagnostic in paragraphs",
       {{"Warning: Check block assertion failed", true},
        {"", true},
        {"  on main.tf line 16, in check \"health\":", true},
        {"  16:     condition     = length(var.names) > 10", true},
        {"", true},
        {"fewer than ten nodes are configured", true},
        {"", true},
        {"Note: You didn't use the -out option to save this plan", true},  // a note of its own
        {"terraform_data.node[\"beta\"]: Creating...", false}}},
      {"a heading not followed by a blank line holds nothing",
       {{"Warning: low disk", true}, {"Reading package lists...", false}}},
      {"apt's WARNING is no paragraph heading",
       {{"WARNING: apt does not have a stable CLI interface.", true},
        {"", false},
        {"Reading package lists...", false},
        {"Building dependency tree...", false}}},
      {"docker's frames under a failed step",
       {{"#9 ERROR: process \"/bin/sh -c ./check.sh\" did not complete successfully: exit code: 127", true},
        {"------", true},
        {" > [base 5/5] RUN ./check.sh:", true},
        {"0.412 ./check.sh: line 3: flake8: command not found", true},
        {"------", true},
        {"", false},
        {"Dockerfile:9", true},
        {"--------------------", true},
        {"   8 |     COPY . .", true},
        {"--------------------", true},
        {"#10 DONE 0.1s", false},
        {"------", false}}},  // a rule under a line that need not stay opens nothing
      {"cargo's status lines are no warning's body",
       {{"warning: `cg` (lib) generated 1 warning", true},
        {"   Compiling cg v0.1.0 (/tmp/corp/cg)", false},
        {"warning: unused variable: `unused`", true},
        {"    Finished `dev` profile [unoptimized + debuginfo] target(s) in 2.59s", false},
        {"error: this stays", true},
        {"    Expected values to be strictly equal:", true}}},  // aligned like cargo's, but no verb of it
      {"a quiet make's steps are no compiler warning's body",
       {{"../src/sum.c:2:29: warning: unused variable 'y' [-Wunused-variable]", true},
        {"    2 | int sum_unused(int x) { int y; return x; }", true},
        {"      |                             ^", true},
        {"  CC(target) Release/obj.target/fastsum/src/util.o", false},
        {"../src/util.c:2:30: warning: unused variable 'y' [-Wunused-variable]", true},
        {"  NOTE the value is never read", true},  // capitals, but prose: the body goes on
        {"  SOLINK_MODULE(target) Release/obj.target/fastsum.node", false},
        {"  COPY Release/fastsum.node", false}}},
      {"a verdict shaped like a quiet make's step ends no failure block",
       {{"FAIL: test_upper (tests.test_text.TestText)", true},
        {"  FAILED tests/test_text.py", true},
        {"AssertionError: 'ABC' != 'abc'", true},
        {"the failure's detail", true}}},
      {"make leaving its folder ends a compiler error's block",
       {{"../src/parse.c:3:27: error: 'undefined_symbol_here' undeclared", true},
        {"    3 | int broken(void) { return undefined_symbol_here; }", true},
        {"make: *** [fastsum.target.mk:108: Release/obj.target/fastsum/src/parse.o] Error 1", true},
        {"make: Leaving directory '/tmp/corp/npmp/native/build'", false},
        {"gyp info ok", false}}},
      {"the command under npm's banner is no pytest source line",
       {{"> fastsum@1.0.0 install", false},
        {"> node-gyp rebuild", false},
        {"> node-gyp rebuild", true},  // no banner above it
        {"> fastsum@1.0.0 test", false},
        {"> ./check.sh || echo error", true}}},  // a diagnostic in its own text
      {"a test's start is no stack's body",
       {{"not ok 9 - splits", true},
        {"  stack: |-", true},
        {"    TestContext.<anonymous> (/tmp/t/strings.test.js:7:31)", true},
        {"    # Subtest: times out", false},
        {"    not ok 10 - times out", true}}},
  };
  for (const CTrackedLog& log : logs) {
    SCOPED_TRACE(log.pszName);
    CDiagnosticTracker tracker;
    for (const auto& line : log.lines) EXPECT_EQ(tracker.MustStay(line.first), line.second) << line.first;
  }
  // A crash inside a test: the test's start line is the only trace of its name.
  CDiagnosticTracker tracker;
  EXPECT_FALSE(tracker.MustStay("[ RUN      ] Store.DropsNull"));
  EXPECT_TRUE(tracker.OpenStepToKeep().empty());
  EXPECT_TRUE(tracker.MustStay("Segmentation fault (core dumped)"));
  EXPECT_EQ(tracker.OpenStepToKeep(), "[ RUN      ] Store.DropsNull");
  EXPECT_FALSE(tracker.MustStay("[ RUN      ] Store.Loads"));
  EXPECT_FALSE(tracker.MustStay("[       OK ] Store.Loads (0 ms)"));
  EXPECT_TRUE(tracker.OpenStepToKeep().empty());
}

// The template written from the given member lines (one cluster).
std::string TemplateOf(const std::vector<std::string>& lines) {
  CLogClusters clusters;
  CLineTokens tokens;
  std::size_t nCluster = CLogClusters::NONE;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    TokenizeLine(lines[n], tokens);
    const std::size_t nAdded = clusters.Add(tokens, n, true);
    if (nCluster != CLogClusters::NONE && nAdded != nCluster) return "split at " + lines[n];
    nCluster = nAdded;
  }
  const std::vector<std::string_view> members(lines.begin(), lines.end());
  return WriteTemplatePattern(clusters.Clusters()[nCluster], members);
}

TEST(SuggestTokens, EveryKindHoldsItsExamples) {
  // The vocabulary's own table: each example is of its kind, and the kinds
  // come in the order of the enumeration.
  for (int eKind = 0; eKind < TOKEN_KIND_COUNT; ++eKind) {
    const CTokenKind& kind = TOKEN_KINDS[eKind];
    EXPECT_EQ(kind.m_eKind, eKind) << kind.m_pszName;
    for (const char* pszExample : kind.m_examples) {
      EXPECT_EQ(TokenKindOf(pszExample), kind.m_eKind) << kind.m_pszName << ": " << pszExample;
      // A kind with a digit is variable, and only such a kind.
      EXPECT_EQ(IsVariableToken(pszExample),
                eKind != TOKEN_LEADER && eKind != TOKEN_WORD && eKind != TOKEN_MONTH && eKind != TOKEN_WEEKDAY)
          << pszExample;
    }
  }
  // What the clustering and the template writer read alike.
  const struct {
    const char* pszRun;
    ERunKind eKind;
  } runs[] = {{"2026", RUN_DIGITS}, {"deadbeef01", RUN_HEX}, {"DEADBEEF01", RUN_HEX}, {"DeadBeef01", RUN_MIXED},
              {"xyz123", RUN_MIXED},  {"abc", RUN_WORD},         {"beef", RUN_WORD}};
  for (const auto& run : runs) EXPECT_EQ(RunKindOf(run.pszRun), run.eKind) << run.pszRun;
  EXPECT_EQ(DateNameOf("DECEMBER"), DATE_MONTH);
  EXPECT_EQ(DateNameOf("mon"), DATE_WEEKDAY);
  EXPECT_EQ(DateNameOf("Mond"), DATE_NONE);
  EXPECT_EQ(DateNameCore("(Dec),"), "Dec");
  EXPECT_TRUE(SameShape("sshd[12]:", "sshd[345]:"));
  EXPECT_FALSE(SameShape("sshd[12]:", "systemd-logind[12]:"));
  EXPECT_TRUE(HoldsId("SHA256:rYlr5QkTqUu2Xd0nq"));
  EXPECT_FALSE(HoldsId("v2beta1"));
}

TEST(SuggestTemplates, EveryTokenKeepsItsShape) {
  const struct {
    std::vector<std::string> lines;
    std::string pattern;
  } cases[] = {
      // Numbers stay numbers, also where the lines agree; words they share stay.
      {{"[ 20%] Building CXX object CMakeFiles/a.dir/a.cpp.o", "[ 40%] Building CXX object CMakeFiles/b.dir/b.cpp.o",
        "[ 60%] Building CXX object CMakeFiles/c.dir/c.cpp.o"},
       "^[[] [0-9]+%] Building CXX object CMakeFiles/[a-z]+\\.dir/[a-z]+\\.cpp\\.o$"},
      // A version keeps its shape; a hexadecimal id stays hexadecimal.
      {{"Compiling foo v1.2.3 (abc123def0)", "Compiling foo v4.15.0 (0123456789ab)", "Compiling foo v0.1.22 (ffee00112233)"},
       "^Compiling foo v[0-9]+\\.[0-9]+\\.[0-9]+ \\([0-9a-f]+\\)$"},
      // Values of no common shape: one class of the bytes they hold.
      {{"Setting up sl (5.02-1+b1) ...", "Setting up sl (0.17029-2) ...", "Setting up sl (2.1.0-1) ..."},
       "^Setting up sl \\([0-9a-z+.-]+\\) \\.\\.\\.$"},
      // A few plain words: their alternation.
      {{"Unpacking tree (2.1) ...", "Unpacking sl (5.02) ...", "Unpacking jq (1.6) ..."},
       "^Unpacking (jq|sl|tree) \\([0-9]+\\.[0-9]+\\) \\.\\.\\.$"},
      // Indentation and the blanks between tokens that vary are repeats.
      {{"  Start  1: A.One", "    Start 10: A.Two", "  Start  9: A.Three"}, "^ +Start +[0-9]+: A\\.[A-Za-z]+$"},
      // A level field stays constant.
      {{"03-17 16:13:46.764  2227  2794 I Tag: started 1", "03-17 16:13:47.001  2227  2795 I Tag: started 2",
        "03-17 16:13:48.310  2227  2796 I Tag: started 3"},
       "^[0-9]+-[0-9]+ [0-9]+:[0-9]+:[0-9]+\\.[0-9]+  [0-9]+  [0-9]+ I Tag: started [0-9]+$"},
      // A test's qualified name opening a verdict line, with or without
      // digits, does not split the message.
      {{"tests/test_calc.py::test_add[1-2-3] PASSED                               [  4%]",
        "tests/test_strings.py::test_upper[alpha] PASSED                          [ 50%]",
        "tests/test_strings.py::test_upper[beta] PASSED                           [ 54%]"},
       "^[0-9a-z./:[_-]+] PASSED +[[] +[0-9]+%]$"},
      // Too little constant text to anchor on: no template.
      {{"x a1", "x b2", "x c3"}, ""},
      // The month of a date is every month, the day every day, in the case
      // and the form seen: the template still drops next month's lines.
      {{"Dec 15 21:01:31 buildbox CRON[12042]: session closed", "Dec 15 21:03:07 buildbox CRON[17277]: session closed",
        "Dec 16 00:04:13 buildbox CRON[26754]: session closed"},
       "^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) +[0-9]+ [0-9]+:[0-9]+:[0-9]+ buildbox CRON[[][0-9]+]: "
       "session closed$"},
      {{"Mon Dec 15 21:01:31 2026 job ran", "Tue Dec 16 21:01:31 2026 job ran", "Tue Dec 16 22:11:05 2026 job ran"},
       "^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) +(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) +[0-9]+ [0-9]+:[0-9]+:[0-9]+ "
       "[0-9]+ job ran$"},
      {{"MONDAY, 15 DECEMBER 2026: backup done", "MONDAY, 15 DECEMBER 2026: backup done",
        "TUESDAY, 16 DECEMBER 2026: backup done"},
       "^(MONDAY|TUESDAY|WEDNESDAY|THURSDAY|FRIDAY|SATURDAY|SUNDAY), +[0-9]+ "
       "(JANUARY|FEBRUARY|MARCH|APRIL|MAY|JUNE|JULY|AUGUST|SEPTEMBER|OCTOBER|NOVEMBER|DECEMBER) +[0-9]+: backup done$"},
      // Inside a token with a number: an access log's date.
      {{"10.0.0.1 - - [15/Dec/2026:10:00:01 +0000] \"GET /a HTTP/1.1\" 200 5",
        "10.0.0.2 - - [15/Dec/2026:10:00:02 +0000] \"GET /b HTTP/1.1\" 200 7",
        "10.0.0.3 - - [16/Dec/2026:10:00:03 +0000] \"GET /c HTTP/1.1\" 200 9"},
       "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+ - - [[][0-9]+/(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)/[0-9]+:[0-9]+:"
       "[0-9]+:[0-9]+ \\+[0-9]+] \"GET /[a-z]+ HTTP/[0-9]+\\.[0-9]+\" 2[0-9][0-9] [0-9]+$"},
      // A month's name that is no date's stays a word.
      {{"You may now begin 1", "You may now begin 2", "You may now begin 3"}, "^You may now begin [0-9]+$"},
      // Values holding ']' and letters: a class cannot list both (a ']'
      // first in brackets ends the case rewrite's bracket state).
      {{"terraform_data.node[\"beta\"]: Creating...", "terraform_data.node[\"alpha\"]: Creating...",
        "terraform_data.migrate: Creating..."},
       "^[^ ]+: Creating\\.\\.\\.$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.front());
    const std::string pattern = TemplateOf(c.lines);
    EXPECT_EQ(pattern, c.pattern);
    if (pattern.empty()) continue;
    CRegPattern compiled(pattern.c_str());
    for (const std::string& line : c.lines) EXPECT_TRUE(compiled.IsMatch(line.c_str())) << line;
  }
}

TEST(SuggestTemplates, WritingATemplateCutsEveryValueOnce) {
  // Values of many runs each (a version of 240 numbers): cutting every value
  // again for every run would cost the runs times the lines' bytes.
  for (const std::size_t nRuns : {std::size_t{60}, std::size_t{240}}) {
    SCOPED_TRACE(nRuns);
    std::vector<std::string> lines;
    std::size_t nBytes = 0;
    for (std::size_t n = 0; n < 40; ++n) {
      std::string version;
      for (std::size_t r = 0; r < nRuns; ++r) version += (r > 0 ? "." : "") + std::to_string((n * 7 + r * 13) % 1000);
      lines.push_back("Fetching package v" + version + " done");
      nBytes += lines.back().size();
    }
    const std::uint64_t nBefore = TemplateCutWork();
    const std::string pattern = TemplateOf(lines);
    const std::uint64_t nWork = TemplateCutWork() - nBefore;
    EXPECT_LE(nWork, 2 * nBytes);
    ASSERT_EQ(pattern.rfind("^Fetching package v[0-9]+\\.[0-9]+", 0), 0u) << pattern;
    CRegPattern compiled(pattern.c_str());
    for (const std::string& line : lines) EXPECT_TRUE(compiled.IsMatch(line.c_str()));
  }
}

TEST(SuggestTemplates, ADateTemplateDropsTheLinesOfAnotherMonth) {
  const std::string pattern = TemplateOf({"Dec 15 21:01:31 buildbox CRON[12042]: session closed",
                                          "Dec 15 21:03:07 buildbox CRON[17277]: session closed",
                                          "Dec 16 00:04:13 buildbox CRON[26754]: session closed"});
  CRegPattern compiled(pattern.c_str());
  EXPECT_TRUE(compiled.IsMatch("Jan  3 00:00:07 buildbox CRON[5]: session closed")) << pattern;
  EXPECT_TRUE(compiled.IsMatch("May 30 00:00:07 buildbox CRON[5]: session closed")) << pattern;
  EXPECT_FALSE(compiled.IsMatch("Foo 30 00:00:07 buildbox CRON[5]: session closed")) << pattern;
  EXPECT_FALSE(compiled.IsMatch("Dec 15 21:01:31 buildbox CRON[12042]: session opened")) << pattern;
}

TEST(SuggestTemplates, LinesJoinATemplateOnlyOfTheirOwnMessage) {
  const struct {
    std::vector<std::string> lines;
    bool bOneTemplate;
  } cases[] = {
      // One program's lines with other pids: one message.
      {{"Dec 15 21:01:31 buildbox CRON[12042]: pam_unix(cron:session): session closed for user root",
        "Dec 15 21:03:07 buildbox CRON[17277]: pam_unix(cron:session): session closed for user root",
        "Dec 15 21:04:13 buildbox CRON[26754]: pam_unix(cron:session): session closed for user deploy"},
       true},
      // Another program's line of as many tokens: another message.
      {{"Dec 15 21:01:31 buildbox CRON[12042]: pam_unix(cron:session): session closed for user root",
        "Dec 15 21:02:47 buildbox CRON[12042]: pam_unix(cron:session): session opened for user root",
        "Dec 15 21:00:51 buildbox systemd-logind[412]: New session 31 of user root"},
       false},
      // Another month: the same message.
      {{"Dec 31 23:59:31 buildbox CRON[12042]: pam_unix(cron:session): session closed for user root",
        "Jan 1 00:00:07 buildbox CRON[17277]: pam_unix(cron:session): session closed for user root",
        "Jan 1 00:04:13 buildbox CRON[26754]: pam_unix(cron:session): session closed for user deploy"},
       true},
      // A mark of one byte (redis's level) does not split a message.
      {{"21571:C 15 Dec 2026 21:06:36.055 - Fork CoW for RDB: current 0 MB, peak 0 MB, average 0 MB",
        "21571:C 15 Dec 2026 21:06:36.070 * Fork CoW for RDB: current 0 MB, peak 0 MB, average 0 MB",
        "21583:C 15 Dec 2026 21:06:36.246 - Fork CoW for RDB: current 1 MB, peak 1 MB, average 1 MB"},
       true},
      // Keys' fingerprints: an id's letters vary like its digits, so its
      // shape says nothing of the message; one message.
      {{"3072 SHA256:/+rYlr5QGNDJBgSeiN5RGSwicLu1gowWtO+kcinR40Y root@vm (RSA)",
        "256 SHA256:VVwvSd/v8oxoYUNs6jdvxbh6GjG3PxpMFuTMwHDbC8c root@vm (ECDSA)",
        "256 SHA256:VUBhMmAxSUjHM4O2XHcOGFHQ7vzqrc3vBu5nHiFOR4M root@vm (ED25519)"},
       true},
      // A short run of letters and digits is a name: another program's field.
      {{"Dec 15 21:01:31 buildbox sshd2[12042]: session closed for user root",
        "Dec 15 21:01:32 buildbox sshd2[12043]: session closed for user root",
        "Dec 15 21:01:33 buildbox v4l2d[412]: session closed for user root"},
       false},
      // A resource's name before its colon opens the line: one message.
      {{"terraform_data.node[\"beta\"]: Creating...", "terraform_data.node[\"alpha\"]: Creating...",
        "terraform_data.migrate: Creating..."},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.back());
    EXPECT_EQ(TemplateOf(c.lines).rfind("split at ", 0) != 0, c.bOneTemplate);
  }
}

TEST(SuggestTemplates, LiteralLinesHoldEveryByteAsItself) {
  const std::string line = "a.b*c+d?(e)|f^g$h\\i[j]k{2}";
  const std::string pattern = WriteLiteralPattern(line);
  CRegPattern compiled(pattern.c_str());
  EXPECT_TRUE(compiled.IsMatch(line.c_str())) << pattern;
  EXPECT_TRUE(compiled.IsMatch("A.B*C+D?(E)|F^G$H\\I[J]K{2}")) << pattern;
  EXPECT_FALSE(compiled.IsMatch(("x" + line).c_str()));
  EXPECT_FALSE(compiled.IsMatch("aXb*c+d?(e)|f^g$h\\i[j]k{2}"));
  EXPECT_EQ(LiteralText("a\rb"), "a.b");
}

std::vector<CSuggestion> Suggest(const std::vector<std::string>& log, std::size_t nTop = 10) {
  CSuggestMiner miner;
  for (const std::string& line : log) miner.Add(line);
  return miner.Choose(nTop);
}

// Success when no suggestion matches the line (defined below).
::testing::AssertionResult NoneDrops(const std::vector<CSuggestion>& suggestions, const std::string& line);

std::vector<std::string> Patterns(const std::vector<CSuggestion>& suggestions) {
  std::vector<std::string> patterns;
  for (const CSuggestion& suggestion : suggestions) patterns.push_back(suggestion.m_strPattern);
  return patterns;
}

TEST(SuggestMining, RepeatsBecomeLiteralsFromTwoAndLinesSeenOnceMakeNothing) {
  const struct {
    const char* pszName;
    std::vector<std::string> log;
    std::vector<std::string> patterns;
  } cases[] = {
      {"a line repeated without variation", {"Global test environment set-up.", "x", "Global test environment set-up."},
       {"^Global test environment set-up\\.$"}},
      {"two repeats are enough", {"make: Entering directory '/src/a'", "cc -c a.c", "make: Entering directory '/src/a'"},
       {"^make: Entering directory '/src/a'$"}},
      {"lines seen once make nothing", {"Initializing the backend...", "Initializing provider plugins..."}, {}},
      // Two lines of one message are too few for a template: which of their
      // tokens vary is a guess.
      {"two lines of a template make nothing",
       {"[main 1a2b3c4] Document the x option", "[main 5d6e7f8] Document the y option"},
       {}},
      {"a line that must stay, twice", {"npm WARN deprecated foo@1.0.0", "npm WARN deprecated foo@1.0.0"}, {}},
      {"a failure's body, twice",
       {"FAIL: test_a", "  assert x == 1", "ok 2 - b", "FAIL: test_a", "  assert x == 1", "ok 3 - c"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::vector<CSuggestion> suggestions = Suggest(c.log);
    EXPECT_EQ(Patterns(suggestions), c.patterns);
    for (const CSuggestion& suggestion : suggestions) {
      EXPECT_EQ(suggestion.m_nLines, 2u) << suggestion.m_strPattern;
      EXPECT_EQ(suggestion.m_strExample, c.log.front());
    }
  }
  // The repeats are counted.
  std::vector<std::string> log(4, "Global test environment set-up.");
  const std::vector<CSuggestion> suggestions = Suggest(log);
  ASSERT_EQ(suggestions.size(), 1u);
  EXPECT_EQ(suggestions[0].m_nLines, 4u);
}

TEST(SuggestMining, LinesThatDifferOnlyInWhatChangesFromRunToRunAreRepeats) {
  const struct {
    const char* pszName;
    std::vector<std::string> log;
    std::vector<std::string> patterns;
  } cases[] = {
      {"a time, a date and a pid",
       {"2026-12-15 21:07:10.565 UTC [23348] LOG:  database system is ready",
        "2026-12-16 09:00:01.001 UTC [411] LOG:  database system is ready"},
       {"^[0-9]+-[0-9]+-[0-9]+ [0-9]+:[0-9]+:[0-9]+\\.[0-9]+ UTC [[][0-9]+] LOG:  database system is ready$"}},
      {"durations and addresses", {"ok  \texample.com/calc\t0.022s", "ok  \texample.com/calc\t0.145s"},
       {"^ok  \texample\\.com/calc\t[0-9]+\\.[0-9]+s$"}},
      {"counts in a run where nothing failed", {"  2 passing (28ms)", "  3 passing (31ms)"},
       {"^  [0-9]+ passing \\([0-9]+ms\\)$"}},
      // Lines of numbers alone are one message when their shapes agree.
      {"plans of a run where nothing failed", {"1..1", "1..2"}, {"^[0-9]+\\.\\.[0-9]+$"}},
      {"plans where something failed", {"1..1", "not ok 1 - adds", "1..2"}, {}},
      // Where something failed, a count may be what tells it.
      {"counts where something failed",
       {"1 upgraded, 33 newly installed, 0 to remove and 170 not upgraded.", "E: Unable to locate package nosuch",
        "0 upgraded, 0 newly installed, 3 to remove and 166 not upgraded."},
       {}},
      // Dots that lead to a column are as many as the longest name needs.
      {"a leader of dots", {"t/01-add.t .. ok", "t/01-add.t ...... ok"}, {"^t/[0-9]+-add\\.t \\.\\.+ ok$"}},
      {"a word that differs", {"Unpacking libfoo (1.2) ...", "Unpacking libbar (1.3) ..."}, {}},
      {"a path that differs", {"compiling src/a1.c", "compiling src/b2.c"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::vector<CSuggestion> suggestions = Suggest(c.log);
    EXPECT_EQ(Patterns(suggestions), c.patterns);
    for (const CSuggestion& suggestion : suggestions) EXPECT_EQ(suggestion.m_nLines, 2u) << suggestion.m_strPattern;
  }
  // Learned on a run, applied to the next: the leader as long as that run's
  // names need, the outcome as written.
  const std::vector<CSuggestion> learned = Suggest({"t/01-add.t .. ok", "t/02-mul.t .. ok", "t/01-add.t .. ok"});
  EXPECT_FALSE(NoneDrops(learned, "t/01-add.t ...... ok"));
  EXPECT_TRUE(NoneDrops(learned, "t/01-add.t ...... Failed 1/3 subtests"));
}

TEST(SuggestMining, NeverDropsALineThatMustStay) {
  // Each group would make a template that also fits lines that must stay.
  const std::vector<std::string> log = {
      "Downloading alpha 1.2",
      "Downloading beta 1.3",
      "Downloading gamma 1.5",
      "Downloading error 1.4",  // a diagnostic by its word
      "CMake Warning at CMakeLists.txt:10 (message):",
      "  option one is not set",  // the warning's body
      "  option two is not set",
      "  option six is not set",
      "  option ten is not set",
      "FAILED: out/a.o",
      "cc -c a.c -o out/a.o",  // the command that failed
      "cc -c b.c -o out/b.o",
      "cc -c d.c -o out/d.o",
      "cc -c e.c -o out/e.o",
  };
  const std::vector<CSuggestion> suggestions = Suggest(log);
  for (const CSuggestion& suggestion : suggestions) {
    CRegPattern pattern(suggestion.m_strPattern.c_str());
    for (const std::size_t n : {3u, 4u, 5u, 6u, 9u, 10u}) {
      EXPECT_FALSE(pattern.IsMatch(log[n].c_str())) << suggestion.m_strPattern << " drops " << log[n];
    }
  }
}

TEST(SuggestMining, EntriesStayWithinTheirMessage) {
  // Two messages of one shape: each gets its own entry, neither drops the
  // other's lines.
  std::vector<std::string> log;
  for (int i = 1; i <= 5; ++i) {
    log.push_back("Ran " + std::to_string(i) + " tests in 0.0" + std::to_string(i) + "s");
    log.push_back("added " + std::to_string(10 * i) + " packages in " + std::to_string(i) + "s");
  }
  const std::vector<CSuggestion> suggestions = Suggest(log);
  ASSERT_EQ(suggestions.size(), 2u) << ::testing::PrintToString(Patterns(suggestions));
  for (const CSuggestion& suggestion : suggestions) {
    EXPECT_EQ(suggestion.m_nLines, 5u) << suggestion.m_strPattern;
    EXPECT_EQ(suggestion.m_nForeign, 0u) << suggestion.m_strPattern;
  }
}

TEST(SuggestMining, ALineOfTheSameLeafTheThresholdKeptApartCountsAsItsMessage) {
  // Get:5 differs from the first line in enough tokens to make a template
  // of its own ("B]" for "kB]", "all" for "amd64", another name); the entry
  // of the others drops it as one of theirs, and nothing else.
  const std::vector<std::string> log = {
      "Get:1 http://deb.debian.org/debian bookworm/main amd64 cron amd64 3.0pl1-162 [73.1 kB]",
      "Get:2 http://deb.debian.org/debian bookworm/main amd64 logrotate all 3.21.0-1 [62.1 kB]",
      "Get:3 http://deb.debian.org/debian bookworm/main amd64 libidn12 amd64 1.41-1 [9204 B]",
      "Get:4 http://deb.debian.org/debian bookworm/main amd64 openssh-client amd64 1:9.2p1-2 [994 kB]",
      "Get:5 http://deb.debian.org/debian bookworm/main amd64 runit-helper all 2.15.2 [6520 B]",
      "Fetched 5844 kB in 1s (4324 kB/s)",
  };
  const std::vector<CSuggestion> suggestions = Suggest(log);
  ASSERT_EQ(suggestions.size(), 1u) << ::testing::PrintToString(Patterns(suggestions));
  EXPECT_EQ(suggestions[0].m_nLines, 5u) << suggestions[0].m_strPattern;
  EXPECT_EQ(suggestions[0].m_nForeign, 0u);
  CRegPattern pattern(suggestions[0].m_strPattern.c_str());
  EXPECT_FALSE(pattern.IsMatch(log.back().c_str()));
}

TEST(SuggestMining, AMessageWhoseTokenCountVariesIsOneEntry) {
  const std::vector<std::string> log = {
      "Successfully installed alpha-1.0",
      "Downloading alpha 1.2",
      "Successfully installed beta-2.0 gamma-3.1",
      "Successfully installed delta-0.4 eps-1.1 zeta-9.9",
      "Successfully installed eta-1.0 theta-2.0 iota-3.0 kappa-4.0",
  };
  const std::vector<CSuggestion> suggestions = Suggest(log);
  ASSERT_EQ(Patterns(suggestions),
            std::vector<std::string>{"^Successfully installed [0-9a-z.-]+( +[0-9a-z.-]+)*$"});
  EXPECT_EQ(suggestions[0].m_nLines, 4u);
}

TEST(SuggestMining, ALineOfConstantTokensThatOpensLikeASpanCountsAsItsMessage) {
  // "skips on windows" has no token with a digit and no line beside it of
  // its token count: the tree saw no variable in it. The entry of the
  // others drops it as one of theirs.
  const std::vector<std::string> log = {
      "# Subtest: strings",       "    # Subtest: splits",    "# Subtest: parses json",
      "# Subtest: todo later",    "# Subtest: times out",     "# Subtest: skips on windows",
      "1..6",
  };
  const std::vector<CSuggestion> suggestions = Suggest(log);
  ASSERT_EQ(Patterns(suggestions), std::vector<std::string>{"^ *# Subtest: [a-z]+( +[a-z]+)*$"});
  EXPECT_EQ(suggestions[0].m_nLines, 6u);
  EXPECT_EQ(suggestions[0].m_nForeign, 0u);
}

TEST(SuggestMining, StepsAndTheSameStepsWithTheirResultAreOneEntryFromThreeLines) {
  // No token of these lines has a digit, so the tree finds no variable
  // position, and each token count is a template of its own line.
  const std::string detecting = "^-- Detecting [A-Za-z]+( +[A-Za-z]+)*( - done)?$";
  const struct {
    const char* pszName;
    std::vector<std::string> log;
    std::vector<std::string> patterns;
    std::uint64_t nLines;
  } cases[] = {
      {"CMake's steps and their results",
       {"-- Detecting C compiler ABI info", "-- Detecting C compiler ABI info - done", "-- Detecting C compile features",
        "-- Detecting C compile features - done", "-- Configuring done"},
       {detecting},
       4},
      {"another result stays",
       {"-- Detecting C compiler ABI info", "-- Detecting C compiler ABI info - done", "-- Detecting C compile features",
        "-- Detecting C compile features - not found"},
       {detecting},
       3},
      {"two lines are too few", {"-- Detecting C compiler ABI info", "-- Detecting C compiler ABI info - done"}, {}, 0},
      {"no line is another's with a result",
       {"-- Detecting C compiler ABI info", "-- Detecting C compile features", "-- Detecting linker"},
       {},
       0},
      {"lines of one token count that the tree kept apart are other messages",
       {"-- Detecting alpha beta gamma", "-- Detecting delta epsilon zeta", "-- Detecting eta theta iota"},
       {},
       0},
      // "== Building x failed" would be one of the steps.
      {"a result the steps' class would match",
       {"== Building alpha", "== Building alpha done", "== Building beta gamma delta"},
       {},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::vector<CSuggestion> suggestions = Suggest(c.log);
    EXPECT_EQ(Patterns(suggestions), c.patterns);
    if (!suggestions.empty()) {
      EXPECT_EQ(suggestions[0].m_nLines, c.nLines);
    }
  }
  // The entry drops the next run's steps, and keeps a step that failed.
  CRegPattern compiled(detecting.c_str());
  EXPECT_TRUE(compiled.IsMatch("-- Detecting CXX compiler ABI info"));
  EXPECT_TRUE(compiled.IsMatch("-- Detecting CXX compiler ABI info - done"));
  EXPECT_FALSE(compiled.IsMatch("-- Detecting CXX compiler ABI info - failed"));
  EXPECT_FALSE(compiled.IsMatch("-- Detecting CXX compiler ABI info - done - failed"));
}

TEST(SuggestMining, EverySuggestionCompilesAndMatchesTheLinesItCounts) {
  std::vector<std::string> log;
  for (int i = 0; i < 30; ++i) {
    log.push_back("npm http fetch GET 200 https://registry.npmjs.org/pkg" + std::to_string(i) + " " +
                  std::to_string(40 + i) + "ms (cache miss)");
    log.push_back("#" + std::to_string(i) + " sha256:" + std::string(12, "0123456789abcdef"[i % 16]) + " 1." +
                  std::to_string(i) + "MB / 29.13MB 0.9s");
    log.push_back("Compiling crate_" + std::string(1, static_cast<char>('a' + i % 26)) + " v0." + std::to_string(i) +
                  ".1 ($HOME/[src]{x}|*+?^$.)");
  }
  const std::vector<CSuggestion> suggestions = Suggest(log);
  ASSERT_EQ(suggestions.size(), 3u) << ::testing::PrintToString(Patterns(suggestions));
  for (const CSuggestion& suggestion : suggestions) {
    CRegPattern pattern(suggestion.m_strPattern.c_str());
    ASSERT_TRUE(pattern.m_pRegProgram->m_bCompiled) << suggestion.m_strPattern;
    std::size_t nMatched = 0;
    for (const std::string& line : log) nMatched += pattern.IsMatch(line.c_str()) ? 1u : 0u;
    EXPECT_EQ(nMatched, 30u) << suggestion.m_strPattern;
    EXPECT_EQ(suggestion.m_nLines, 30u);
    EXPECT_EQ(suggestion.m_strPattern.front(), '^');
    EXPECT_EQ(suggestion.m_strPattern.back(), '$');
  }
}

TEST(SuggestLongLines, ReadInPiecesALineGivesWhatItGivesWhole) {
  const std::string words = "alpha beta " + std::string(3000, 'q') + " an error here " + std::string(2000, 'z');
  const struct {
    const char* pszName;
    std::string line;             // as read, before its end is trimmed
    std::string text;             // its decision text
    bool bDiagnostic;
  } cases[] = {
      {"plain", std::string(5000, 'a') + "b", std::string(5000, 'a') + "b", false},
      {"a diagnostic word inside", words, words, true},
      {"trimmed end", words + "  \r  ", words, true},
      {"spaces inside stay", "x" + std::string(3000, ' ') + "y  ", "x" + std::string(3000, ' ') + "y", false},
      {"a NUL ends the text", std::string(2000, 'c') + '\0' + " error", std::string(2000, 'c'), false},
      {"short after all", "short" + std::string(4000, ' '), "short", false},
  };
  for (const auto& c : cases) {
    for (const std::size_t nPiece : {std::size_t{1}, std::size_t{7}, std::size_t{100}, std::size_t{4096}, c.line.size()}) {
      SCOPED_TRACE(std::string(c.pszName) + " in pieces of " + std::to_string(nPiece));
      CLongLineReader reader;
      for (std::size_t n = 0; n < c.line.size(); n += nPiece) {
        reader.Take(c.line.data() + n, std::min(nPiece, c.line.size() - n));
      }
      const std::size_t nEdge = SUGGEST_LONG_LINE_EDGE_BYTES;
      EXPECT_EQ(reader.Length(), c.text.size());
      EXPECT_EQ(reader.Head(), c.text.substr(0, nEdge));
      const CLongLine kept = reader.Kept();
      EXPECT_EQ(kept.m_strHead, c.text.substr(0, nEdge));
      EXPECT_EQ(kept.m_strTail, c.text.substr(c.text.size() - std::min(nEdge, c.text.size())));
      for (int ch = 0; ch < 256; ++ch) {
        EXPECT_EQ(kept.Holds(static_cast<unsigned char>(ch)), c.text.find(static_cast<char>(ch)) != std::string::npos) << ch;
      }
      EXPECT_EQ(reader.DiagnosticInside(), c.bDiagnostic);
    }
  }
}

TEST(SuggestLongLines, AnEntryMayDropALongLineOnlyWhereItsEdgesAndBytesAllowIt) {
  CLongLineReader reader;
  const std::string line = "Fetching error pkg-0 " + std::string(3000, 'w') + " ... done";
  reader.Take(line.data(), line.size());
  const CLongLine kept = reader.Kept();
  const struct {
    const char* pszPattern;
    bool bCould;
  } cases[] = {
      {"^Fetching [a-z0-9-]+( +[a-z0-9-]+)* \\.\\.\\. done$", true},
      {"^FETCHING [a-z0-9-]+( +[a-z0-9-]+)* \\.\\.\\. DONE$", true},  // letters in either case
      {"^Fetching pkg-[0-9]+ \\.\\.\\. done$", false},               // another start
      {"^Fetching [a-z0-9-]+( +[a-z0-9-]+)* \\.\\.\\. failed$", false},  // another end
      {"^Fetching [a-z0-9]+( +[a-z0-9]+)* \\.\\.\\. done$", false},   // no '-' anywhere
      {"^Fetching [^ ]+( +[^ ]+)*$", true},
      {"^Fetching (error|warning) .*$", true},
      {"^(Fetching|Getting) .*done$", true},
      {"error", true},  // not anchored
      {"^[[]Fetching .*$", false},
      {"^Fetching .*\\.\\.\\. done( again)?$", true},  // an optional end is no literal end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszPattern);
    EXPECT_EQ(CPatternReach(c.pszPattern).CouldMatch(kept), c.bCould);
    // Never "no" where the engine says "yes".
    CRegPattern compiled(c.pszPattern);
    if (compiled.IsMatch(line.c_str())) {
      EXPECT_TRUE(c.bCould);
    }
  }
}

TEST(SuggestLongLines, ALongLineThatMustStayRefusesEveryEntryThatCouldDropIt) {
  // One message of two token counts (one span entry), and a long line that
  // must stay which that entry would drop.
  std::vector<std::string> log;
  for (int i = 0; i < 60; ++i) {
    log.push_back("Fetching pkg-" + std::to_string(i) + " ... done");
    log.push_back("Fetching pkg-" + std::to_string(i) + " mod-" + std::to_string(i * 3) + " ... done");
  }
  std::string words;
  for (int i = 0; i < 400; ++i) words += " word" + std::to_string(i);
  const std::string longLine = "Fetching error pkg-0" + words + " ... done";
  ASSERT_GT(longLine.size(), SUGGEST_MAX_LINE_LENGTH);
  for (const bool bLong : {false, true}) {
    SCOPED_TRACE(bLong);
    CSuggestMiner miner;
    for (std::size_t n = 0; n < log.size(); ++n) {
      miner.Add(log[n]);
      if (bLong && n == 30) miner.Add(longLine);
    }
    std::size_t nDropping = 0;
    const std::vector<CSuggestion> suggestions = miner.Choose(10);
    SCOPED_TRACE(::testing::PrintToString(Patterns(suggestions)));
    for (const CSuggestion& suggestion : suggestions) {
      CRegPattern compiled(suggestion.m_strPattern.c_str());
      nDropping += compiled.IsMatch(longLine.c_str()) ? 1u : 0u;
    }
    // Without it an entry drops it; with it none does.
    EXPECT_EQ(nDropping, bLong ? 0u : 1u);
  }
  // Past the budget too: long lines that must stay, more than it holds.
  CSuggestMiner miner;
  for (const std::string& line : log) miner.Add(line);
  const std::string other = "warning: " + std::string(3000, '#');
  for (std::size_t n = 0; n < SUGGEST_MEMORY_BYTES / SUGGEST_LONG_LINE_EDGE_BYTES / 2; ++n) miner.Add(other);
  miner.Add(longLine);
  EXPECT_LE(miner.Bytes(), SUGGEST_MEMORY_BYTES);
  for (const CSuggestion& suggestion : miner.Choose(10)) {
    CRegPattern compiled(suggestion.m_strPattern.c_str());
    EXPECT_FALSE(compiled.IsMatch(longLine.c_str())) << suggestion.m_strPattern;
  }
}

TEST(SuggestMining, TheLineIndexFindsEveryTextItWasGivenAndNoOther) {
  // Texts whose hashes collide in the low bits too (a table of many slots
  // probed past one another), and texts that differ in one byte.
  std::vector<std::string> texts;
  for (int n = 0; n < 20000; ++n) texts.push_back("line " + std::to_string(n) + (n % 3 == 0 ? "" : " x"));
  CLineIndex index;
  const auto TextOf = [&](std::size_t n) { return std::string_view(texts[n]); };
  for (std::size_t n = 0; n < texts.size(); ++n) {
    ASSERT_EQ(index.Find(texts[n], CLineIndex::HashOf(texts[n]), TextOf), CLineIndex::NONE);
    index.Insert(CLineIndex::HashOf(texts[n]), n);
  }
  for (std::size_t n = 0; n < texts.size(); ++n) {
    EXPECT_EQ(index.Find(texts[n], CLineIndex::HashOf(texts[n]), TextOf), n);
    const std::string other = texts[n] + "!";
    EXPECT_EQ(index.Find(other, CLineIndex::HashOf(other), TextOf), CLineIndex::NONE);
    // The same hash, another text: found only by its text.
    EXPECT_EQ(index.Find(other, CLineIndex::HashOf(texts[n]), TextOf), CLineIndex::NONE);
  }
}

// True when no suggestion matches the line.
::testing::AssertionResult NoneDrops(const std::vector<CSuggestion>& suggestions, const std::string& line) {
  for (const CSuggestion& suggestion : suggestions) {
    CRegPattern pattern(suggestion.m_strPattern.c_str());
    if (pattern.IsMatch(line.c_str())) {
      return ::testing::AssertionFailure() << suggestion.m_strPattern << " drops " << line.substr(0, 80);
    }
  }
  return ::testing::AssertionSuccess();
}

// --explain asks the miner for the lines of the failure contexts it marks
// (RecordContextLines, MarkWholeLog): asking changes no suggestion, the
// lines come in log order after their failure, and no suggestion drops one.
TEST(SuggestMining, TheContextLinesExplainNamesAreTheOnesNoSuggestionDrops) {
  std::vector<std::filesystem::path> logs;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(MUFFRA_SOURCE_DIR) / "tests" / "logs")) {
    if (entry.path().extension() == ".log") logs.push_back(entry.path());
  }
  std::sort(logs.begin(), logs.end());
  std::size_t nContextLines = 0;
  for (const std::filesystem::path& path : logs) {
    SCOPED_TRACE(path.filename().string());
    CSuggestMiner plain, recording;
    recording.RecordContextLines();
    for (const std::string& line : testsupport::ModelLines(testsupport::ReadFileBytes(path), false)) {
      const std::string text = testsupport::TrimEnd(line.substr(0, line.find('\0')));
      plain.Add(text);
      recording.Add(text);
    }
    const std::vector<CSuggestion> suggestions = plain.Choose(50);
    const std::vector<CSuggestion> recorded = recording.Choose(50);
    ASSERT_EQ(recorded.size(), suggestions.size());
    for (std::size_t i = 0; i < suggestions.size(); ++i) EXPECT_EQ(recorded[i].m_strPattern, suggestions[i].m_strPattern);
    EXPECT_TRUE(plain.ContextLines().empty());
    std::uint64_t nLast = 0;
    for (const CContextLine& line : recording.ContextLines()) {
      EXPECT_LT(line.m_nFailure, line.m_nLine);
      EXPECT_LE(nLast, line.m_nLine);
      nLast = line.m_nLine;
      EXPECT_TRUE(NoneDrops(recorded, std::string(recording.KeptText(line.m_nKept))));
      ++nContextLines;
    }
  }
  EXPECT_GT(nContextLines, 100u);
}

// The line numbers kept for --explain are counted with the runs: a log of
// failures, each with lines after it, past the budget.
TEST(SuggestMining, TheContextLinesOfExplainStayWithinTheBudget) {
  CSuggestMiner miner;
  miner.RecordContextLines();
  for (std::uint64_t n = 0; n < 300000; ++n) {
    if (n % 4 == 0) {
      miner.Add("Error: cannot read input " + std::to_string(n));
    } else {
      // A message of its own each: a word of letters that no other line has.
      std::string word;
      for (std::uint64_t k = n; k > 0; k /= 26) word += static_cast<char>('a' + k % 26);
      miner.Add(word + " holds " + std::string(n % 50, 'd'));
    }
    ASSERT_LE(miner.Bytes(), SUGGEST_MEMORY_BYTES) << "line " << n;
  }
  EXPECT_GT(miner.Figures().m_nNotKept + miner.Figures().m_nMustStayNotKept, 0u);
  miner.MarkWholeLog();
  EXPECT_LE(miner.Bytes(), SUGGEST_MEMORY_BYTES);
  EXPECT_FALSE(miner.ContextLines().empty());
}

TEST(SuggestMining, ALongLineThatMustStayRefusesEveryEntryThatMatchesIt) {
  // Past SUGGEST_MAX_LINE_LENGTH a line is not mined, but one that must stay
  // is still checked against every entry: here one of another token count,
  // which the span of the others would match.
  std::vector<std::string> log;
  for (int i = 1; i <= 60; ++i) log.push_back("Fetching pkg-" + std::to_string(i) + " ... done");
  const std::string error = "Fetching error pkg-0" + std::string(1480, 'x') + " ... done";
  ASSERT_EQ(error.size(), 1509u);
  ASSERT_GT(error.size(), SUGGEST_MAX_LINE_LENGTH);
  log.insert(log.begin() + 30, error);
  log.push_back("Fetching pkg-61 pkg-62 ... done");
  log.push_back("Fetching pkg-63 pkg-64 pkg-65 ... done");
  const std::vector<CSuggestion> suggestions = Suggest(log, 50);
  EXPECT_TRUE(NoneDrops(suggestions, error));
}

TEST(SuggestMining, ALineThatMustStayPastTheBudgetRefusesEveryEntryThatCouldMatchIt) {
  CSuggestMiner miner;
  std::string line;
  for (int i = 1; i <= 60; ++i) miner.Add("Fetching pkg-" + std::to_string(i) + " ... done");
  miner.Add("Fetching pkg-61 pkg-62 ... done");
  miner.Add("Fetching pkg-63 pkg-64 pkg-65 ... done");
  // Lines that must stay, distinct, until the budget has no room left.
  for (std::uint64_t n = 0; miner.Figures().m_nMustStayNotKept == 0; ++n) {
    miner.Add("error " + std::to_string(n) + " " + std::string(4000, 'e'));
    ASSERT_LE(miner.Bytes(), SUGGEST_MEMORY_BYTES);
  }
  const std::string error = "Fetching error pkg-0 more words ... done";
  miner.Add(error);
  for (int i = 66; i <= 80; ++i) miner.Add("Fetching pkg-" + std::to_string(i) + " ... done");
  EXPECT_LE(miner.Bytes(), SUGGEST_MEMORY_BYTES);
  EXPECT_TRUE(NoneDrops(miner.Choose(50), error));
}

TEST(SuggestMining, WhatTellsAFailureFromAPassIsNeverGeneralised) {
  const struct {
    const char* pszName;
    std::vector<std::string> log;   // a clean run
    std::vector<std::string> kept;  // lines of the next run that must not be dropped
  } cases[] = {
      {"a tally of none stays as written",
       {"[junit] Tests run: 3, Failures: 0, Errors: 0, Skipped: 0, Time elapsed: 0.05 sec",
        "[junit] Tests run: 5, Failures: 0, Errors: 0, Skipped: 0, Time elapsed: 0.11 sec",
        "[junit] Tests run: 8, Failures: 0, Errors: 0, Skipped: 0, Time elapsed: 0.02 sec",
        "[junit] Tests run: 1, Failures: 0, Errors: 0, Skipped: 0, Time elapsed: 0.3 sec"},
       {"[junit] Tests run: 3, Failures: 1, Errors: 0, Skipped: 0, Time elapsed: 0.05 sec",
        "[junit] Tests run: 3, Failures: 0, Errors: 2, Skipped: 0, Time elapsed: 0.05 sec"}},
      {"a leak count of none",
       {"==100==    definitely lost: 0 bytes in 0 blocks", "==200==    definitely lost: 0 bytes in 0 blocks"},
       {"==300==    definitely lost: 24 bytes in 1 blocks"}},
      {"a success is never widened into a failure",
       {"t/01-count.t .... ok", "t/02-join.t ..... ok", "t/03-split.t .... ok", "t/04-trim.t ..... ok",
        "t/05-case.t ..... skipped", "t/06-zip.t ...... ok"},
       {"t/01-count.t .... failed", "t/07-new.t ...... Failed 1/3 subtests", "t/01-count.t .... FAIL"}},
      {"a one-off total carries, its pid too",
       {"# TOTAL: 6", "==17294==", "# TOTAL: 6", "==17294=="},
       {"# FAIL: 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::vector<CSuggestion> suggestions = Suggest(c.log, 50);
    for (const std::string& line : c.kept) EXPECT_TRUE(NoneDrops(suggestions, line));
  }
  // A line repeated is written by its shape: tomorrow's count and pid differ.
  EXPECT_EQ(Patterns(Suggest({"# TOTAL: 6", "==17294==", "# TOTAL: 6", "==17294=="})),
            (std::vector<std::string>{"^# TOTAL: [0-9]+$", "^==[0-9]+==$"}));
  EXPECT_EQ(WriteShapedLiteralPattern("==9== at 0x4848A0F: malloc (vg.c:1) Failures: 0"),
            "^==[0-9]+== at 0x[0-9a-f]+: malloc \\(vg\\.c:[0-9]+\\) Failures: 0$");
}

TEST(SuggestMining, APatternNamesNoFolderOfThisMachine) {
  // The checkout and the home folder differ on the next machine; the
  // message does not.
  CSuggestMiner miner;
  miner.SetLocalFolders({"/home/dev/", "/home/dev/src/calc"});
  for (const char* pszFile : {"add", "mul", "div", "sub"}) {
    miner.Add(std::string("    [mkdir] Created dir: /home/dev/src/calc/build/") + pszFile);
    miner.Add(std::string("Reading /home/dev/.config/") + pszFile + ".toml");
  }
  const std::vector<CSuggestion> suggestions = miner.Choose(10);
  ASSERT_EQ(suggestions.size(), 2u) << ::testing::PrintToString(Patterns(suggestions));
  for (const CSuggestion& suggestion : suggestions) {
    EXPECT_EQ(suggestion.m_strPattern.find("/home"), std::string::npos) << suggestion.m_strPattern;
    CRegPattern pattern(suggestion.m_strPattern.c_str());
    EXPECT_TRUE(pattern.IsMatch("    [mkdir] Created dir: /builds/ci/calc/build/add") ||
                pattern.IsMatch("Reading /Users/ann/.config/add.toml"))
        << suggestion.m_strPattern;
  }
}

TEST(SuggestMining, APatternNamesNoFolderTheLogShowsItsRunWorkedIn) {
  // A log of a checkout elsewhere: its paths share the run's folder, which
  // the next run (another checkout, another machine) does not.
  const std::vector<std::string> log = {
      "Buildfile: /work/ci/presets/java/clean/build.xml",
      "    [mkdir] Created dir: /work/ci/presets/java/clean/build/classes",
      "    [javac] Compiling 1 source file to /work/ci/presets/java/clean/build/classes",
      "    [mkdir] Created dir: /work/ci/presets/java/clean/build/test-classes",
      "BUILD SUCCESSFUL",
      "Buildfile: /work/ci/presets/java/clean/build.xml",
      "    [mkdir] Created dir: /work/ci/presets/java/clean/build/classes",
      "    [javac] Compiling 1 source file to /work/ci/presets/java/clean/build/classes",
      "    [mkdir] Created dir: /work/ci/presets/java/clean/build/test-classes",
      "BUILD SUCCESSFUL"};
  const std::vector<CSuggestion> suggestions = Suggest(log, 50);
  for (const CSuggestion& suggestion : suggestions) {
    EXPECT_EQ(suggestion.m_strPattern.find("/work"), std::string::npos) << suggestion.m_strPattern;
  }
  for (const char* pszNext :
       {"Buildfile: /home/ann/shop/build.xml", "    [mkdir] Created dir: /builds/ci/shop/build/classes",
        "    [javac] Compiling 3 source file to /builds/ci/shop/build/classes"}) {
    EXPECT_FALSE(NoneDrops(suggestions, pszNext)) << pszNext;
  }
  // The message itself still counts: another file is another line.
  EXPECT_TRUE(NoneDrops(suggestions, "Buildfile: /home/ann/shop/other.xml"));
  // Folders everyone's system has are no run's folder, nor is a folder few
  // paths name.
  EXPECT_EQ(Patterns(Suggest({"make: Entering directory '/src/a'", "cc -c a.c", "make: Entering directory '/src/a'"})),
            std::vector<std::string>{"^make: Entering directory '/src/a'$"});
}

TEST(SuggestMining, AUnitsStartLineIsNeverMinedWhateverTheTool) {
  // A line that opens a unit named on it, which a later line closes with an
  // outcome: when the unit crashes tomorrow, it is the only trace.
  const struct {
    const char* pszName;
    std::vector<std::string> log;
  } cases[] = {
      {"go", {"=== RUN   TestAdd", "--- PASS: TestAdd (0.00s)", "=== RUN   TestSub", "--- PASS: TestSub (0.00s)",
              "=== RUN   TestMul", "--- PASS: TestMul (0.00s)", "=== RUN   TestDiv", "--- PASS: TestDiv (0.00s)"}},
      {"a tool no rule knows",
       {"begin case alpha_one", "case alpha_one: passed", "begin case beta_two", "case beta_two: passed",
        "begin case gamma_three", "case gamma_three: passed", "begin case delta_four", "case delta_four: passed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::vector<CSuggestion> suggestions = Suggest(c.log, 50);
    for (std::size_t n = 0; n < c.log.size(); n += 2) EXPECT_TRUE(NoneDrops(suggestions, c.log[n]));
    // The verdicts themselves may go.
    EXPECT_FALSE(suggestions.empty());
  }
  // A duration, a time or an address that a verdict repeats names no unit:
  // the summary before it is no start line.
  const std::vector<std::string> timed = {
      "    # time=87.312ms", "ok 1 - test/calc.tap.js # time=87.312ms", "    # time=80.109ms",
      "ok 1 - test/calc.tap.js # time=80.109ms", "    # time=82.83ms", "ok 1 - test/calc.tap.js # time=82.83ms"};
  const std::vector<CSuggestion> suggestions = Suggest(timed, 50);
  EXPECT_FALSE(NoneDrops(suggestions, timed[0]));
}

TEST(SuggestMining, MemoryStaysWithinTheBudgetAndEveryLineIsCounted) {
  // Distinct lines far past the budget, of a few templates and of none.
  CSuggestMiner miner;
  std::string line;
  const std::uint64_t nLines = 250000;
  for (std::uint64_t n = 0; n < nLines; ++n) {
    line = "worker " + std::to_string(n % 7) + " handled request " + std::to_string(n * 7919) + " for client " +
           std::to_string(n) + " path /api/v1/items/" + std::to_string(n * 31) + std::string(30, 'x');
    if (n % 3 == 0) line = std::to_string(n) + " " + std::string(n % 40, 'q') + " unique" + std::to_string(n % 9973);
    miner.Add(line);
    if (n % 25000 == 0) {
      ASSERT_LE(miner.Bytes(), SUGGEST_MEMORY_BYTES);
    }
  }
  miner.Add(std::string(SUGGEST_MAX_LINE_LENGTH + 1, 'y'));
  EXPECT_LE(miner.Bytes(), SUGGEST_MEMORY_BYTES);
  const CSuggestFigures& figures = miner.Figures();
  EXPECT_EQ(figures.m_nLines, nLines + 1);
  EXPECT_EQ(figures.m_nTooLong, 1u);
  EXPECT_GT(figures.m_nNotKept, 0u);
  const std::vector<CSuggestion> suggestions = miner.Choose(5);
  ASSERT_FALSE(suggestions.empty());
  EXPECT_NE(suggestions[0].m_strPattern.find("handled request"), std::string::npos) << suggestions[0].m_strPattern;
}

}  // namespace
