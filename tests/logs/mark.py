#!/usr/bin/env python3
# The hand marks of the real-log corpus: for every log of tests/logs/, the
# rules its lines were marked by, written after reading the log (before any
# list or suggestion was run over it), and the lines decided one by one where
# a rule would not do. Entry point: main (`mark.py` writes every NAME.marks,
# `mark.py --show NAME` prints the log with each line's mark and label for
# review). Cost: one pass over each log, each line tried against the log's
# rules in order.
#
# A line is "keep" (a developer must read it: an error, a warning, a failure
# and its whole block, the name of a crashed test, a summary that reports a
# failure), "drop" (noise) or "free" (blank lines and lines whose worth
# depends on what follows, named in the log's rules). Every line also gets a
# label, the short name of the message template it is an instance of, so
# that the share of the lines an entry drops that belong to the entry's own
# message (its purity) can be measured. The first rule whose expression is
# found in the line decides it; a line no rule fits is an error here, so
# every line is looked at. Line overrides (1-based, inclusive) come first.
#
# The .marks format (read by tests/presets_test.cpp and bench/suggest.py):
#   presets NAME,NAME      the presets that fit the log (may be absent)
#   keep N-M N ...         lines that must reach the output
#   drop N-M N ...         lines that must not
#   label LABEL N-M N ...  the message template of the lines (every line has one)
# Lines named in neither keep nor drop are free. Comments start with '#'.
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

BLANK = ("free", "blank", r"^\s*$")

# name: (presets, what the log is, overrides {(first, last): (mark, label)}, rules [(mark, label, regex)])
LOGS = {}


def log(name, about, presets, rules, lines=None):
    LOGS[name] = (presets, about, lines or {}, rules)


log("apt-install", "apt-get update and install of servers and pytest, a failed install, a removal", "apt", [
    BLANK,
    ("keep", "apt-error", r"^E: "),
    ("keep", "apt-warning", r"^W: "),
    ("keep", "invoke-rc-d", r"^invoke-rc\.d: "),
    ("drop", "apt-get", r"^(Get|Hit|Ign):[0-9]+ "),
    ("drop", "reading-lists", r"^(Reading package lists|Building dependency tree|Reading state information)\.\.\."),
    ("drop", "already-newest", r" is already the newest version "),
    ("drop", "manually-installed", r" set to manually installed\.$"),
    ("drop", "package-list-head", r"^(The following .*:|Suggested packages:|Recommended packages:)$"),
    ("drop", "package-list", r"^  [a-z|]"),
    ("drop", "autoremove", r"^Use 'apt autoremove'"),
    ("drop", "upgraded-count", r"^[0-9]+ upgraded, "),
    ("drop", "need-to-get", r"^Need to get "),
    ("drop", "after-operation", r"^After this operation, "),
    ("drop", "debconf-delay", r"^debconf: delaying"),
    ("drop", "fetched", r"^Fetched "),
    ("drop", "selecting", r"^Selecting previously unselected package "),
    ("drop", "reading-database", r"^\(Reading database "),
    ("drop", "preparing", r"^Preparing to unpack "),
    ("drop", "unpacking", r"^Unpacking "),
    ("drop", "setting-up", r"^Setting up "),
    ("drop", "removing", r"^Removing "),
    ("drop", "processing-triggers", r"^Processing triggers for "),
    ("drop", "created-symlink", r"^Created symlink "),
    ("drop", "creating-key", r"^Creating SSH2 [A-Z0-9]+ key"),
    ("drop", "key-fingerprint", r"^[0-9]+ SHA256:"),
    ("drop", "creating-config", r"^Creating config file "),
    ("drop", "adding-user", r"^Adding (group|system-user|system user|user) "),
    ("drop", "update-alternatives", r"^update-alternatives: using "),
    ("drop", "exim-db", r"^exim: DB upgrade"),
    ("drop", "done", r"^Done\.$"),
])


CMAKE_CONFIGURE = [
    ("drop", "compiler-id", r"^-- The [A-Z]+ compiler identification is "),
    ("drop", "detecting", r"^-- Detecting [A-Z]+ "),
    ("drop", "check-working", r"^-- Check for working "),
    ("keep", "looking-for-not-found", r"^-- Looking for .* - not found$"),
    ("drop", "looking-for", r"^-- Looking for "),
    ("keep", "performing-test-failed", r"^-- Performing Test .* - Failed$"),
    ("drop", "performing-test", r"^-- Performing Test "),
    ("drop", "found", r"^-- Found "),
    ("drop", "configuring-done", r"^-- (Configuring|Generating) done"),
    ("drop", "build-files", r"^-- Build files have been written to: "),
]

GCC_DIAGNOSTICS = [
    ("keep", "gcc-diagnostic", r"^(/|[A-Za-z_.]+\.[a-z]+:)[^ ]*:[0-9]+:[0-9]+: (error|warning|note): "),
    ("keep", "gcc-in-function", r": In (function|member function|substitution of|instantiation of) "),
    ("keep", "gcc-included-from", r"^(In file included from|                 from) "),
    ("keep", "gcc-required", r":[0-9]+:[0-9]+:   required (from|by) "),
    ("keep", "gcc-context", r"^ +([0-9]+ )?\| "),
]

log("cmake-make-link", "cmake configure with feature checks, make building a static library with -Wall warnings, "
    "a link that fails with an undefined reference", "cmake,make,gcc", [
    BLANK,
] + CMAKE_CONFIGURE + GCC_DIAGNOSTICS + [
    ("drop", "building-object", r"^\[ *[0-9]+%\] Building C object "),
    ("drop", "linking", r"^\[ *[0-9]+%\] Linking "),
    ("drop", "built-target", r"^\[ *[0-9]+%\] Built target "),
    ("keep", "ld-in-function", r"^/usr/bin/ld: .*: in function "),
    ("keep", "undefined-reference", r": undefined reference to "),
    ("keep", "collect2", r"^collect2: error: "),
    ("keep", "make-error", r"^g?make(\[[0-9]+\])?: \*\*\* "),
])

log("ninja-gxx-error", "cmake configure and a ninja build of a C++ library where one unit fails with "
    "template errors; ninja goes on with -k 0", "cmake,ninja,gcc", [
    BLANK,
] + CMAKE_CONFIGURE + GCC_DIAGNOSTICS + [
    ("keep", "ninja-failed", r"^FAILED: "),
    ("keep", "failed-command", r"^/usr/bin/c\+\+ "),
    ("drop", "ninja-step", r"^\[[0-9]+/[0-9]+\] "),
    ("keep", "ninja-stopped", r"^ninja: build stopped"),
])

GTEST_NOISE = [
    ("drop", "gtest-main", r"^Running main\(\) from "),
    ("drop", "gtest-running", r"^\[==========\] Running [0-9]+ tests? from "),
    ("drop", "gtest-environment", r"^\[----------\] Global test environment "),
    ("drop", "gtest-suite", r"^\[----------\] [0-9]+ tests? from "),
    ("drop", "gtest-ok", r"^\[       OK \] "),
    ("drop", "gtest-ran", r"^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\."),
    ("drop", "gtest-filter", r"^Note: Google Test filter = "),
]
GTEST_FAILURES = [
    ("keep", "gtest-failure", r":[0-9]+: Failure$"),
    ("keep", "gtest-expected", r"^Expected(: | equality of these values:$)"),
    ("keep", "gtest-which-is", r"^    Which is: "),
    ("keep", "gtest-failed", r"^\[  FAILED  \] "),
    ("keep", "gtest-passed-count", r"^\[  PASSED  \] [0-9]+ tests?\.$"),
    ("keep", "gtest-failed-count", r"^ [0-9]+ FAILED TESTS?$"),
    ("keep", "assertion-failed", r": Assertion `.*' failed\.$"),
    ("keep", "gtest-message", r"^integer division$"),
]

log("gtest-crash", "two GoogleTest programs run by hand: failures, a segmentation fault and an assertion "
    "that aborts, each leaving its RUN line as the test's only trace", "gtest", [
    BLANK,
] + GTEST_NOISE + GTEST_FAILURES + [
    ("keep", "shell-signal", r"^bash: line [0-9]+: +[0-9]+ (Segmentation fault|Aborted) "),
    ("drop", "gtest-run", r"^\[ RUN      \] "),
    ("keep", "gtest-value", r"^  "),
], {(43, 43): ("keep", "gtest-run"), (55, 55): ("keep", "gtest-run"), (6, 6): ("drop", "gtest-ok")})

CTEST_NOISE = [
    ("drop", "ctest-changing-dir", r"^Internal ctest changing into directory: "),
    ("drop", "ctest-project", r"^Test project "),
    ("drop", "ctest-start", r"^ +Start +[0-9]+: "),
    ("drop", "ctest-passed", r"^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$"),
    ("drop", "ctest-total-time", r"^Total Test time \(real\) = "),
]
CTEST_FAILURES = [
    ("keep", "ctest-failed", r"^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*"),
    ("keep", "ctest-summary", r"^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$"),
    ("keep", "ctest-failed-head", r"^The following tests FAILED:$"),
    ("keep", "ctest-failed-item", r"^\t +[0-9]+ - "),
    ("keep", "ctest-errors", r"^Errors while running CTest$"),
]

log("ctest-gtest-crash", "ctest --output-on-failure over GoogleTest cases found by gtest_discover_tests and "
    "plain programs: failures, a segmentation fault, an assertion abort, an uncaught exception", "ctest,gtest", [
    BLANK,
] + CTEST_NOISE + CTEST_FAILURES + GTEST_NOISE + GTEST_FAILURES + [
    ("keep", "terminate", r"^terminate called after throwing "),
    ("keep", "what", r"^  what\(\): "),
    ("drop", "gtest-run", r"^\[ RUN      \] "),
    ("keep", "gtest-value", r"^  "),
], {(79, 79): ("keep", "gtest-run"), (136, 136): ("keep", "gtest-run")})

log("postgres", "a PostgreSQL 15 server's own log: start, connections with log_connections on, "
    "statement errors, failed logins, a checkpoint, shutdown", "", [
    ("keep", "pg-error", r" UTC \[[0-9]+\] (ERROR|FATAL|PANIC|WARNING): "),
    ("keep", "pg-detail", r" UTC \[[0-9]+\] (DETAIL|HINT|STATEMENT|CONTEXT): "),
    ("drop", "pg-connection-received", r" LOG:  connection received: "),
    ("drop", "pg-connection-authorized", r" LOG:  connection authorized: "),
    ("drop", "pg-disconnection", r" LOG:  disconnection: "),
    ("drop", "pg-checkpoint-starting", r" LOG:  checkpoint starting: "),
    ("drop", "pg-checkpoint-complete", r" LOG:  checkpoint complete: "),
    ("drop", "pg-listening", r" LOG:  listening on "),
    ("drop", "pg-starting", r" LOG:  starting PostgreSQL "),
    ("drop", "pg-shut-down-at", r" LOG:  database system was shut down at "),
    ("drop", "pg-ready", r" LOG:  database system is ready to accept connections$"),
    ("drop", "pg-shutdown-request", r" LOG:  received (fast|smart) shutdown request$"),
    ("drop", "pg-aborting", r" LOG:  aborting any active transactions$"),
    ("keep", "pg-worker-exited", r" LOG:  background worker .* exited with exit code [1-9]"),
    ("drop", "pg-shutting-down", r" LOG:  shutting down$"),
    ("drop", "pg-shut-down", r" LOG:  database system is shut down$"),
])

def read_lines(name):
    with open(os.path.join(HERE, name + ".log"), "rb") as f:
        data = f.read()
    text = data.decode("utf-8", errors="replace")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def decide(name):
    """Each line's (mark, label), in order."""
    presets, _, overrides, rules = LOGS[name]
    compiled = [(mark, label, re.compile(expr)) for mark, label, expr in rules]
    decided = []
    for number, line in enumerate(read_lines(name), 1):
        choice = None
        for (first, last), fate in overrides.items():
            if first <= number <= last:
                choice = fate
                break
        if choice is None:
            for mark, label, expr in compiled:
                if expr.search(line):
                    choice = (mark, label)
                    break
        if choice is None:
            raise SystemExit("%s.log:%d: no rule fits: %r" % (name, number, line))
        decided.append(choice)
    return decided


def ranges(numbers):
    out = []
    numbers = sorted(numbers)
    i = 0
    while i < len(numbers):
        j = i
        while j + 1 < len(numbers) and numbers[j + 1] == numbers[j] + 1:
            j += 1
        out.append(str(numbers[i]) if i == j else "%d-%d" % (numbers[i], numbers[j]))
        i = j + 1
    return " ".join(out)


def marks_text(name):
    presets, about, _, _ = LOGS[name]
    decided = decide(name)
    text = "# %s.log: %s.\n" % (name, about)
    text += "# Marked by hand (see mark.py): keep lines must reach the output, drop lines must not;\n"
    text += "# lines named in neither are free. Each label line names one message template.\n"
    if presets:
        text += "presets %s\n" % presets
    for mark in ("keep", "drop"):
        numbers = [n for n, (m, _) in enumerate(decided, 1) if m == mark]
        if numbers:
            text += "%s %s\n" % (mark, ranges(numbers))
    labels = {}
    for n, (_, label) in enumerate(decided, 1):
        labels.setdefault(label, []).append(n)
    for label in sorted(labels):
        text += "label %s %s\n" % (label, ranges(labels[label]))
    return text


def main(argv):
    if len(argv) == 3 and argv[1] == "--show":
        for n, (line, (mark, label)) in enumerate(zip(read_lines(argv[2]), decide(argv[2])), 1):
            print("%5d %-4s %-22s %s" % (n, mark, label, line[:160]))
        return 0
    names = argv[1:] or sorted(LOGS)
    for name in names:
        with open(os.path.join(HERE, name + ".marks"), "w") as f:
            f.write(marks_text(name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
