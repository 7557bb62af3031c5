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
#   heldout               the tool was kept out of the tuning of --suggest
#   kind system           a system's log (a service's or a kernel's messages, not
#                         a build's or a test run's): reported in its own rows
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


# An announcement of what apt will do, and its package list, is free (read
# when it matters); a removal's announcement and its list must be read: a
# removal nobody expected is the line that tells it.
log("apt-install", "apt-get update and install of servers and pytest, a failed install, a removal", "apt", [
    BLANK,
    ("keep", "apt-error", r"^E: "),
    ("keep", "apt-waiting-lock", r"^Waiting for cache lock: "),
    ("keep", "removed-list-head", r"^The following packages will be REMOVED:$"),
    ("keep", "apt-warning", r"^W: "),
    ("keep", "invoke-rc-d", r"^invoke-rc\.d: "),
    ("drop", "apt-get", r"^(Get|Hit|Ign):[0-9]+ "),
    ("drop", "reading-lists", r"^(Reading package lists|Building dependency tree|Reading state information)\.\.\."),
    ("drop", "already-newest", r" is already the newest version "),
    ("drop", "manually-installed", r" set to manually installed\.$"),
    ("free", "package-list-head", r"^(The following .*:|Suggested packages:|Recommended packages:)$"),
    ("free", "package-list", r"^  [a-z|]"),
    ("drop", "autoremove", r"^Use 'apt autoremove'"),
    ("keep", "upgraded-count", r"^[0-9]+ upgraded, "),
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
], lines={(244, 244): ("keep", "package-list")})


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
    ("keep", "gcc-diagnostic", r"^[^ ]+:[0-9]+:[0-9]+: (error|warning|note): "),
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
    ("keep", "gtest-ran", r"^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\."),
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

log("pytest-failures", "pytest -v: passed, failed, skipped and xfailed tests, failure sections with source "
    "context and E lines, a warnings summary, the short summary", "pytest", [
    BLANK,
    ("drop", "session-starts", r"^=+ test session starts =+$"),
    ("drop", "platform", r"^platform [a-z]+ -- Python "),
    ("drop", "session-info", r"^(cachedir|rootdir|plugins|configfile): "),
    ("drop", "collected", r"^collecting \.\.\. collected [0-9]+ items$"),
    ("drop", "test-passed", r"::.* PASSED +\[ *[0-9]+%\]$"),
    ("keep", "test-failed", r"::.* FAILED +\[ *[0-9]+%\]$"),
    ("keep", "test-skipped", r"::.* (SKIPPED|XFAIL) .*\[ *[0-9]+%\]$"),
    ("keep", "section-banner", r"^=+ (FAILURES|warnings summary|short test summary info) =+$"),
    ("keep", "failure-title", r"^_+ [^ ]+ _+$"),
    ("keep", "failure-source", r"^(    |>   )"),
    ("keep", "failure-e-line", r"^E  "),
    ("keep", "failure-args", r"^[a-z]+ = "),
    ("keep", "failure-location", r"^tests/[a-z_]+\.py:[0-9]+: [A-Za-z]+Error$"),
    ("keep", "warning-test", r"^tests/.*::test_"),
    ("keep", "warning-text", r"^  /tmp/.*Warning: "),
    ("drop", "docs-link", r"^-- Docs: https://docs\.pytest\.org/"),
    ("keep", "short-summary-failed", r"^FAILED tests/"),
    ("keep", "final-summary", r"^=+ [0-9]+ failed, "),
])

log("node-test-failures", "node --test (TAP to a file): passing tests with their YAML blocks, failed tests "
    "with error, stack and diff, a suite failure, a timeout, skip and todo, the closing counts", "node", [
    BLANK,
    ("drop", "tap-version", r"^TAP version [0-9]+$"),
    ("drop", "tap-subtest", r"^ *# Subtest: "),
    ("keep", "tap-not-ok", r"^ *not ok [0-9]+ - "),
    ("keep", "tap-ok-skip-todo", r"^ *ok [0-9]+ - .* # (SKIP|TODO)"),
    ("drop", "tap-ok", r"^ *ok [0-9]+ - "),
    ("drop", "yaml-start", r"^ *---$"),
    ("drop", "yaml-end", r"^ *\.\.\.$"),
    ("drop", "duration", r"^ *duration_ms: [0-9.]+$"),
    ("drop", "tap-plan", r"^ *1\.\.[0-9]+$"),
    ("keep", "count-failures", r"^# (fail|cancelled) [0-9]+$"),
    ("free", "count", r"^# skipped [1-9][0-9]*$"),  # tests skipped: a reader may want them
    ("drop", "count", r"^# (tests|suites|pass|skipped|todo|duration_ms) [0-9.]+$"),
    ("keep", "failure-field", r"^ +(location|failureType|error|code|name|expected|actual|operator|stack|type): "),
    ("keep", "failure-body", r"^ +"),
])

GYP_SPAWN = r"^gyp info spawn args "
log("npm-gyp", "npm install --loglevel info of a package with a native addon built by node-gyp (warnings), "
    "then npm rebuild where the addon fails to compile: gyp ERR! and npm error lines", "npm,gcc,make", [
    BLANK,
    ("drop", "npm-info-using", r"^npm info using "),
    ("drop", "npm-http", r"^npm http (fetch|cache) "),
    ("drop", "npm-info-run", r"^npm info run [^ ]+ install [.][.]/native node-gyp rebuild$"),
    ("drop", "npm-info-run-ok", r"^npm info run .*\{ code: 0, signal: null \}$"),
    ("keep", "npm-info-run-failed", r"^npm info run .*\{ code: [1-9]"),
    ("drop", "script-banner", r"^> "),
    ("drop", "gyp-info", r"^gyp info "),
    ("drop", "make-directory", r"^make: (Entering|Leaving) directory "),
    ("drop", "gyp-cc", r"^  (CC|CXX)\(target\) "),
    ("drop", "gyp-solink", r"^  SOLINK_MODULE\(target\) "),
    ("drop", "gyp-copy", r"^  COPY "),
    ("keep", "npm-added", r"^added [0-9]+ packages? in "),
    ("keep", "npm-warn", r"^npm warn "),
    ("drop", "npm-info-ok", r"^npm info ok $|^npm info ok$"),
] + GCC_DIAGNOSTICS + [
    ("keep", "gcc-note", r"^\.\./src/[a-z]+\.c:[0-9]+:[0-9]+: note: "),
    ("keep", "make-error", r"^make: \*\*\* "),
    ("keep", "gyp-err", r"^gyp ERR! "),
    ("keep", "npm-error", r"^npm error "),
])

RUST_BACKTRACE = [
    ("keep", "backtrace-frame", r"^ +[0-9]+: "),
    ("keep", "backtrace-at", r"^ +at "),
]
log("cargo-test-panics", "cargo build and cargo test (offline) of a crate with a warning and three panicking "
    "tests with RUST_BACKTRACE=1", "cargo", [
    BLANK,
    ("drop", "compiling", r"^ +Compiling "),
    ("drop", "finished", r"^ +Finished "),
    ("drop", "running-unittests", r"^ +Running unittests "),
    ("drop", "running-n-tests", r"^running [0-9]+ tests?$"),
    ("drop", "test-ok", r"^test [^ ]+ \.\.\. ok$"),
    ("keep", "test-failed", r"^test [^ ]+ \.\.\. FAILED$"),
    ("keep", "test-ignored", r"^test [^ ]+ \.\.\. ignored$"),
    ("keep", "warning", r"^warning: "),
    ("keep", "rust-location", r"^ *--> "),
    ("keep", "rust-context", r"^ *([0-9]+ )?\|"),
    ("keep", "rust-note", r"^ *= note: "),
    ("keep", "failures-head", r"^failures:$"),
    ("keep", "failure-stdout", r"^---- .* stdout ----$"),
    ("keep", "panicked", r"^thread '.*' (\([0-9]+\) )?panicked at "),
    ("keep", "panic-message", r"^(assertion `left == right` failed|attempt to divide by zero|called `Result::unwrap\(\)`)"),
    ("keep", "left-right", r"^ +(left|right): "),
    ("keep", "stack-backtrace", r"^stack backtrace:$"),
] + RUST_BACKTRACE + [
    ("keep", "backtrace-note", r"^note: Some details are omitted"),
    ("keep", "failure-name", r"^    tests::"),
    ("keep", "test-result", r"^test result: FAILED\."),
    ("keep", "error", r"^error: "),
])

log("terraform-apply", "terraform init, plan and apply of built-in terraform_data resources: a CLI config "
    "warning, a failing check block, a local-exec provisioner that fails; the plan body and its note on -out "
    "are free (whether they must be read depends on the reader), and so is the command a provisioner executes "
    "(its worth depends on whether it fails)", "terraform", [
    BLANK,
    ("keep", "cli-config-problem", r"^There are some problems with the CLI configuration:$"),
    ("keep", "diagnostic-box", r"^(╷|│|╵)"),
    ("drop", "initializing", r"^Initializing (the backend|provider plugins|modules)\.\.\.$"),
    ("drop", "provider-builtin", r"^- terraform\.io/builtin/terraform is built in to Terraform$"),
    ("drop", "initialized", r"^Terraform has been successfully initialized!$"),
    ("drop", "init-prose", r"^(You may now begin working with Terraform|any changes that are required|should now work|If you ever set or change modules|rerun this command to reinitialize|commands will detect it and remind)"),
    ("drop", "plan-intro", r"^(Terraform used the selected providers to generate the following execution|plan\. Resource actions are indicated with the following symbols:|Terraform will perform the following actions:)"),
    ("drop", "plan-symbol", r"^  \+ create$"),
    ("free", "plan-body", r"^ *(#|\+|\]|\})"),
    ("free", "plan-summary", r"^Plan: [0-9]+ to add, "),
    ("free", "plan-outputs", r"^Changes to Outputs:$"),
    ("keep", "warning", r"^Warning: "),
    ("keep", "error", r"^Error: "),
    ("keep", "diagnostic-where", r"^  (on|with) "),
    ("keep", "diagnostic-source", r"^ +[0-9]+: "),
    ("keep", "diagnostic-values", r"^    (├|│)"),
    ("keep", "check-message", r"^fewer than ten nodes are configured$"),
    ("drop", "rule", r"^─+$"),
    ("free", "no-out-note", r"^(Note: You didn't use the -out option|guarantee to take exactly these actions)"),
    ("drop", "creating", r": Creating\.\.\.$"),
    ("drop", "creation-complete", r": Creation complete after [0-9]+s \[id="),
    ("drop", "provisioning", r": Provisioning with 'local-exec'\.\.\.$"),
    ("free", "local-exec-executing", r" \(local-exec\): Executing: "),
    ("drop", "local-exec-output", r" \(local-exec\): migrating$"),
    ("keep", "local-exec-error", r" \(local-exec\): psql: error: "),
    ("keep", "error-body", r"^(Error running command|>&2; exit 3'|psql: error: )"),
])

log("pip-offline", "pip install with no index: build isolation that cannot fetch setuptools, local "
    "packages built without isolation, a requirement that cannot be found, a reinstall", "pip", [
    BLANK,
    ("drop", "looking-in-links", r"^Looking in links: /opt/wheels$"),
    ("drop", "processing", r"^Processing \./"),
    ("drop", "build-deps-started", r"^  Installing build dependencies: started$"),
    ("keep", "status-error", r": finished with status 'error'$"),
    ("drop", "preparing-metadata", r"^  Preparing metadata \(pyproject\.toml\): (started|finished with status 'done')$"),
    ("drop", "building-wheels", r"^Building wheels for collected packages: "),
    ("drop", "building-wheel", r"^  Building wheel for [a-z]+ \(pyproject\.toml\): (started|finished with status 'done')$"),
    ("drop", "created-wheel", r"^  Created wheel for "),
    ("drop", "stored-in", r"^  Stored in directory: "),
    ("drop", "successfully-built", r"^Successfully built "),
    ("drop", "installing-collected", r"^Installing collected packages: "),
    ("drop", "successfully-installed", r"^Successfully installed "),
    ("drop", "attempting-uninstall", r"^  Attempting uninstall: "),
    ("drop", "found-existing", r"^    Found existing installation: "),
    ("drop", "uninstalling", r"^    Uninstalling "),
    ("drop", "uninstalled", r"^      Successfully uninstalled "),
    ("keep", "error-box", r"^ *(×|│|╰─>)"),
    ("keep", "error", r"^ *(error|ERROR|note|hint): "),
    ("keep", "subprocess-output", r"^      "),
    ("keep", "error-blank", r"^  $"),
])

log("syslog", "a Debian rsyslog's syslog and auth.log of one run, merged in time order: cron starting "
    "and running jobs, sshd sessions opening and closing, failed logins, su sessions, segfault reports "
    "from the kernel, pam warnings of a container", "syslog", [
    ("keep", "kernel-segfault", r" kernel: \[ *[0-9.]+\] [^ ]+\[[0-9]+\]: segfault at "),
    ("keep", "kernel-code", r" kernel: \[ *[0-9.]+\] Code: "),
    ("drop", "rsyslogd-start", r" rsyslogd: \[origin software=\"rsyslogd\" .*\] start$"),
    ("drop", "cron-info", r" cron\[[0-9]+\]: \(CRON\) (INFO|STARTUP) "),
    ("drop", "cron-cmd", r" CRON\[[0-9]+\]: \([a-z]+\) CMD \("),
    ("drop", "session-opened", r": pam_unix\([a-z]+:session\): session opened for user "),
    ("drop", "session-closed", r": pam_unix\([a-z]+:session\): session closed for user "),
    ("keep", "pam-systemd-failed", r": pam_systemd\([a-z]+:session\): Failed to connect to system bus"),
    ("keep", "pam-limits", r": pam_limits\([a-z]+:session\): Could not set limit "),
    ("keep", "pam-env-deprecated", r": pam_env\([a-z]+:session\): deprecated reading"),
    ("drop", "su-to", r" su\[[0-9]+\]: \(to [a-z]+\) [a-z]+ on "),
    ("drop", "sshd-listening", r" sshd\[[0-9]+\]: Server listening on "),
    ("drop", "sshd-accepted", r" sshd\[[0-9]+\]: Accepted publickey for "),
    ("drop", "sshd-received-disconnect", r" sshd\[[0-9]+\]: Received disconnect from .*: disconnected by user$"),
    ("drop", "sshd-disconnected", r" sshd\[[0-9]+\]: Disconnected from user "),
    ("keep", "sshd-invalid-user", r" sshd\[[0-9]+\]: (Invalid user |Connection closed by invalid user )"),
    ("drop", "sshd-terminating", r" sshd\[[0-9]+\]: Received signal 15; terminating\.$"),
])

log("redis", "a Redis 7 server's own log at loglevel verbose: start, memory warning, clients connecting "
    "and closing, background saves, a maxmemory warning, shutdown", "", [
    ("keep", "redis-warning", r" # WARNING"),
    ("drop", "redis-starting", r" # oO0OoO0OoO0Oo Redis is starting"),
    ("drop", "redis-version", r" # Redis version="),
    ("drop", "redis-config-loaded", r" # Configuration loaded$"),
    ("drop", "redis-clock", r" \* monotonic clock: "),
    ("drop", "redis-mode", r" \* Running mode="),
    ("drop", "redis-initialized", r" # Server initialized$"),
    ("drop", "redis-ready", r" \* Ready to accept connections"),
    ("drop", "redis-accepted", r" - Accepted [0-9.]+:[0-9]+$"),
    ("drop", "redis-client-closed", r" - Client closed connection id="),
    ("drop", "redis-changes-saving", r" \* [0-9]+ changes in [0-9]+ seconds\. Saving\.\.\.$"),
    ("drop", "redis-bgsave-started", r" \* Background saving started by pid "),
    ("drop", "redis-fork-cow", r" [-*] Fork CoW for RDB: "),
    ("drop", "redis-db-saved", r" \* DB saved on disk$"),
    ("drop", "redis-bgsave-ok", r" \* Background saving terminated with success$"),
    ("drop", "redis-db-keys", r" - DB [0-9]+: [0-9]+ keys "),
    ("drop", "redis-shutdown", r" # User requested shutdown\.\.\.$"),
    ("drop", "redis-final-save", r" \* Saving the final RDB snapshot before exiting\.$"),
    ("drop", "redis-removing-pid", r" \* Removing the pid file\.$"),
    ("drop", "redis-bye", r" # Redis is now ready to exit, bye bye\.\.\.$"),
])

log("nginx-error", "an nginx 1.22 error log at level info: start, keepalive closes, missing files, "
    "a refused upstream, rate limiting, a reload and a graceful quit", "", [
    ("keep", "ngx-open-failed", r" \[error\] .*open\(\) \".*\" failed "),
    ("keep", "ngx-upstream-refused", r" \[error\] .*connect\(\) failed \(111: "),
    ("keep", "ngx-limiting", r" \[error\] .*limiting requests, "),
    ("drop", "ngx-keepalive", r" \[info\] .* client [0-9.]+ closed keepalive connection$"),
    ("drop", "ngx-event-method", r" \[notice\] .* using the \"epoll\" event method$"),
    ("drop", "ngx-version", r" \[notice\] [0-9#]+: (nginx/[0-9.]+|OS: |getrlimit)"),
    ("drop", "ngx-start-workers", r" \[notice\] [0-9#]+: start worker process(es| [0-9]+)$"),
    ("drop", "ngx-signal", r" \[notice\] [0-9#]+: signal [0-9]+ \([A-Z]+\) received"),
    ("drop", "ngx-signal-process", r" \[notice\] [0-9#]+: signal process started$"),
    ("drop", "ngx-reconfiguring", r" \[notice\] [0-9#]+: reconfiguring$"),
    ("drop", "ngx-shutting-down", r" \[notice\] [0-9#]+: gracefully shutting down$"),
    ("drop", "ngx-exiting", r" \[notice\] [0-9#]+: exiting$"),
    ("drop", "ngx-exit", r" \[notice\] [0-9#]+: exit$"),
    ("drop", "ngx-worker-exited", r" \[notice\] [0-9#]+: worker process [0-9]+ exited with code 0$"),
])

log("nginx-access", "an nginx access log in the combined format: pages served, files not found, a refused "
    "upstream (502) and rate-limited requests (503)", "", [
    ("keep", "access-error-status", r"\" [45][0-9][0-9] [0-9]+ \""),
    ("drop", "access-ok", r"\" (200|304) [0-9]+ \""),
])

LOGCAT = r"^[0-9]{2}-[0-9]{2} [0-9:.]+ +[0-9]+ +[0-9]+ "
log("logcat", "written from the documented format of Android's logcat -v threadtime (MM-DD hh:mm:ss.mmm "
    "pid tid level tag: message): framework chatter at V/D/I, warnings and errors at W/E, an app crash "
    "(AndroidRuntime) and a native crash (F libc, F DEBUG)", "", [
    ("keep", "logcat-W", LOGCAT + r"W [^:]+: "),
    ("keep", "logcat-E", LOGCAT + r"E [^:]+: "),
    ("keep", "logcat-F", LOGCAT + r"F [^:]+: "),
    ("keep", "logcat-kill", LOGCAT + r"I Process: Sending signal\. PID: [0-9]+ SIG: 9$"),
    ("drop", "connectivity-validation", LOGCAT + r"D ConnectivityService: NetworkAgentInfo "),
    ("drop", "start-proc", LOGCAT + r"I ActivityManager: Start proc "),
    ("drop", "displayed", LOGCAT + r"I ActivityTaskManager: Displayed "),
    ("drop", "wifi-handle-message", LOGCAT + r"D WifiStateMachine: handleMessage: "),
    ("drop", "audio-set-parameters", LOGCAT + r"V AudioFlinger: setParameters\(\)"),
    ("drop", "chatty", LOGCAT + r"I chatty: uid=[0-9]+\(system\) .* identical [0-9]+ lines$"),
    ("drop", "battery-values", LOGCAT + r"D BatteryService: Processing new values: "),
    ("drop", "location-unbound", LOGCAT + r"I GCoreUlr: Unbound from all location providers$"),
    ("drop", "sim-state", LOGCAT + r"D KeyguardUpdateMonitor: onSimStateChanged"),
])

GLOG = r"^[IWEF][0-9]{4} [0-9:.]+ +[0-9]+ [a-z_]+\.cc:[0-9]+\] "
log("glog", "written from the documented format of Google's glog ([IWEF]mmdd hh:mm:ss.uuuuuu threadid "
    "file:line] msg): a server's request, cache and compaction chatter at I, slow requests and evictions "
    "at W, failed writes and timeouts at E, a failed CHECK at F with its stack and the abort", "", [
    ("drop", "glog-header", r"^(Log file created at|Running on machine|Running duration \(h:mm:ss\)|Log line format): "),
    ("keep", "glog-W", r"^W[0-9]{4} "),
    ("keep", "glog-E", r"^E[0-9]{4} "),
    ("keep", "glog-F", r"^F[0-9]{4} "),
    ("keep", "check-failure-trace", r"^\*\*\* Check failure stack trace: \*\*\*$"),
    ("keep", "check-failure-frame", r"^    @ +0x"),
    ("keep", "aborted", r"^Aborted \(core dumped\)$"),
    ("drop", "accepted-connection", GLOG + r"Accepted connection from "),
    ("drop", "request-took", GLOG + r"GET /api/v1/items/[0-9]+ took "),
    ("drop", "cache-ratio", GLOG + r"cache hit ratio "),
    ("drop", "compacted-shard", GLOG + r"compacted shard "),
    ("drop", "closed-connection", GLOG + r"Closed connection from "),
    ("drop", "heartbeat", GLOG + r"heartbeat sent to "),
])

LOG4J = r"^2026-12-15 [0-9:,]+ "
log("log4j", "written from log4j's documented PatternLayout (%d %-5p [%t] %c - %m%n) for a web shop: "
    "request, SQL and job lines at DEBUG and INFO, retries and pool warnings at WARN, declined payments "
    "and a servlet exception with its stack and cause at ERROR, a FATAL at start-up", "", [
    ("keep", "log4j-WARN", LOG4J + r"WARN "),
    ("keep", "log4j-ERROR", LOG4J + r"ERROR "),
    ("keep", "log4j-FATAL", LOG4J + r"FATAL "),
    ("keep", "java-exception", r"^(java\.[a-z.]+\.[A-Za-z]+Exception|Caused by): "),
    ("keep", "java-frame", r"^\t(at |\.\.\. [0-9]+ common frames omitted)"),
    ("drop", "request-logged", LOG4J + r"INFO  \[http-nio-8080-exec-[0-9]+\] c\.e\.shop\.web\.RequestLogger - GET "),
    ("drop", "sql", LOG4J + r"DEBUG \[.*\] o\.h\.SQL - select "),
    ("drop", "cart-updated", LOG4J + r"INFO  \[.*\] c\.e\.shop\.cart\.CartService - cart [0-9]+ updated: "),
    ("drop", "stock-synced", LOG4J + r"DEBUG \[pool-1-thread-[0-9]+\] c\.e\.shop\.sync\.StockSync - synced "),
    ("drop", "sessions-removed", LOG4J + r"INFO  \[scheduler-1\] c\.e\.shop\.jobs\.Cleanup - removed "),
    ("drop", "dispatcher-completed", LOG4J + r"DEBUG \[.*\] o\.s\.w\.s\.DispatcherServlet - Completed 200 OK$"),
    ("drop", "application-started", LOG4J + r"INFO  \[main\] c\.e\.shop\.Application - Started Application in "),
])

JOURNAL = r"^Dec 15 [0-9:]+ buildbox "
log("journal", "written from the documented short output of journalctl (Mon dd hh:mm:ss host unit[pid]: "
    "msg) for a server: systemd units starting, finishing and deactivating, ssh and cron sessions "
    "opening and closing, firewall blocks, failed logins, a unit killed and restarted, a full "
    "directory index, the OOM killer", "syslog", [
    ("drop", "systemd-starting", JOURNAL + r"systemd\[1\]: Starting [^ ]+\.service - .*\.\.\.$"),
    ("drop", "systemd-deactivated", JOURNAL + r"systemd\[1\]: [^ ]+\.(service|scope): Deactivated successfully\.$"),
    ("drop", "systemd-finished", JOURNAL + r"systemd\[1\]: Finished [^ ]+\.service - "),
    ("drop", "systemd-started", JOURNAL + r"systemd\[1\]: Started [^ ]+\.(service|scope|timer) - "),
    ("drop", "systemd-stopped", JOURNAL + r"systemd\[1\]: Stopped [^ ]+\.service - "),
    ("drop", "systemd-reloading", JOURNAL + r"systemd\[1\]: Reloading( finished in [0-9]+ ms)?\.$"),
    ("keep", "systemd-main-exited", JOURNAL + r"systemd\[1\]: [^ ]+\.service: Main process exited, code=killed"),
    ("keep", "systemd-failed-result", JOURNAL + r"systemd\[1\]: [^ ]+\.service: Failed with result "),
    ("drop", "sshd-accepted", JOURNAL + r"sshd\[[0-9]+\]: Accepted publickey for "),
    ("drop", "session-opened", JOURNAL + r"[A-Za-z]+\[[0-9]+\]: pam_unix\([a-z]+:session\): session opened for user "),
    ("drop", "session-closed", JOURNAL + r"[A-Za-z]+\[[0-9]+\]: pam_unix\([a-z]+:session\): session closed for user "),
    ("drop", "logind-new-session", JOURNAL + r"systemd-logind\[[0-9]+\]: New session [0-9]+ of user "),
    ("drop", "logind-logged-out", JOURNAL + r"systemd-logind\[[0-9]+\]: Session [0-9]+ logged out\. "),
    ("drop", "logind-removed", JOURNAL + r"systemd-logind\[[0-9]+\]: Removed session [0-9]+\.$"),
    ("drop", "sshd-received-disconnect", JOURNAL + r"sshd\[[0-9]+\]: Received disconnect from .*: disconnected by user$"),
    ("drop", "sshd-disconnected", JOURNAL + r"sshd\[[0-9]+\]: Disconnected from user "),
    ("keep", "sshd-invalid-user", JOURNAL + r"sshd\[[0-9]+\]: (Invalid user |Connection closed by invalid user )"),
    ("drop", "cron-cmd", JOURNAL + r"CRON\[[0-9]+\]: \([a-z]+\) CMD \("),
    ("drop", "ufw-block", JOURNAL + r"kernel: \[UFW BLOCK\] "),
    ("keep", "ext4-warning", JOURNAL + r"kernel: EXT4-fs warning "),
    ("keep", "oom-killed", JOURNAL + r"kernel: Out of memory: Killed process "),
])

log("maven-surefire", "mvn -o -B test (the plugins from Debian's Maven repository): resources, compiler "
    "warnings from -Xlint, surefire running JUnit 4 classes with a failure and an error, BUILD FAILURE "
    "and its help block; the terminal resets (ESC[0m) are as Maven wrote them", "maven", [
    BLANK,
    ("drop", "terminal-reset", r"^(\x1b\[0m)+$"),
    ("drop", "scanning", r"^(\x1b\[0m)*\[INFO\] Scanning for projects\.\.\.$"),
    ("drop", "info-blank", r"^\[INFO\] ?$"),
    ("drop", "project-rule", r"^\[INFO\] -+< [^ ]+ >-+$"),
    ("drop", "building", r"^\[INFO\] Building [^ ]+ [^ ]+$"),
    ("drop", "packaging-rule", r"^\[INFO\] -+\[ [a-z-]+ \]-+$"),
    ("drop", "mojo", r"^\[INFO\] --- [a-z-]+:[0-9.]+:[A-Za-z-]+ \([A-Za-z-]+\) @ [^ ]+ ---$"),
    ("drop", "skip-resources", r"^\[INFO\] skip non existing resourceDirectory "),
    ("drop", "changes-detected", r"^\[INFO\] Changes detected - recompiling the module!$"),
    ("drop", "compiling", r"^\[INFO\] Compiling [0-9]+ source files? to "),
    ("drop", "rule", r"^\[INFO\] -+$"),
    ("drop", "tests-banner", r"^\[INFO\]  T E S T S$"),
    ("drop", "running-class", r"^\[INFO\] Running [^ ]+$"),
    ("drop", "class-passed", r"^\[INFO\] Tests run: [0-9]+, Failures: 0, Errors: 0, Skipped: 0, Time elapsed: [0-9.]+ s - in "),
    ("drop", "results", r"^\[INFO\] Results:$"),
    ("drop", "total-time", r"^\[INFO\] Total time: "),
    ("drop", "finished-at", r"^\[INFO\] Finished at: "),
    ("keep", "build-failure", r"^\[INFO\] BUILD FAILURE$"),
    ("keep", "warning", r"^\[WARNING\] "),
    ("keep", "error", r"^\[ERROR\]"),
    ("keep", "java-exception", r"^java\.lang\.[A-Za-z]+: "),
    ("keep", "java-frame", r"^\tat "),
])

log("make-gcc-error", "make -k run twice over a plain Makefile: echoed cc commands, a compile error and warnings "
    "with their context, make's error and the target not remade", "make,gcc", [
    BLANK,
    ("drop", "cc-command", r"^cc -Wall -Wextra -O2 -c [^ ]+\.c -o [^ ]+\.o$"),
] + GCC_DIAGNOSTICS + [
    ("keep", "make-error", r"^make: \*\*\* "),
    ("keep", "make-not-remade", r"^make: Target '[^']*' not remade because of errors\.$"),
])

PYLOG = r"^2026-12-15 [0-9:,]+ "
log("python-worker", "a Python worker's own log through the logging module (asctime levelname name: "
    "message) at DEBUG: jobs picked, queries, resizes and timings, warnings over a budget, exceptions "
    "logged with their tracebacks, and the uncaught error that ends it", "", [
    ("keep", "py-WARNING", PYLOG + r"WARNING "),
    ("keep", "py-ERROR", PYLOG + r"ERROR "),
    ("keep", "traceback", r"^Traceback \(most recent call last\):$"),
    ("keep", "traceback-frame", r"^  File \"[^\"]+\", line [0-9]+, in "),
    ("keep", "traceback-source", r"^    "),
    ("keep", "exception", r"^[A-Za-z.]*(Error|Exception): "),
    ("drop", "picked-job", PYLOG + r"INFO     worker: picked job [0-9]+ from queue "),
    ("drop", "select", PYLOG + r"DEBUG    worker\.db: SELECT id, path FROM images WHERE job_id = "),
    ("drop", "resized", PYLOG + r"INFO     worker: resized image [0-9]+ to "),
    ("drop", "job-done", PYLOG + r"DEBUG    worker: job [0-9]+ done in [0-9]+ ms$"),
])

# ---- one small project per tool, run twice: clean, then with a compile error,
# a warning, a failing test with an assertion diff and a crashing test. The
# tools of HELD_OUT are kept out of the miner's tuning; their figures are
# reported apart.
HELD_OUT = {"jest", "tsc", "eslint", "python-unittest", "webpack"}
# Logs of systems and services rather than of builds and test runs: their
# noise is the lines that are not warnings or errors, measured apart.
SYSTEM_LOGS = {"glog", "journal", "log4j", "logcat", "nginx-access", "nginx-error", "postgres", "python-worker",
               "redis", "syslog"}

log("go-clean", "go build, go vet and go test -v of a module: passing, skipped and subtests", None, [
    BLANK,
    ("drop", "go-package", r"^example\.com/[a-z/]+$"),
    ("drop", "go-run", r"^=== RUN "),
    ("drop", "go-pass", r"^ *--- PASS: "),
    ("keep", "go-skip", r"^ *--- SKIP: "),
    ("keep", "go-location", r"^ +[a-z_]+\.go:[0-9]+: "),
    ("drop", "go-pass-all", r"^PASS$"),
    ("drop", "go-ok", r"^ok  \t"),
    ("drop", "go-no-tests", r"^\?   \t"),
])

log("go-faults", "go build, go vet and go test -v with a compile error, a vet warning, failing tests with "
    "diffs and a test that panics (and the same tests without -v)", None, [
    BLANK,
    ("drop", "go-package", r"^example\.com/[a-z/]+$"),
    ("keep", "go-package-header", r"^# "),
    ("drop", "go-run", r"^=== RUN "),
    ("drop", "go-pass", r"^ *--- PASS: "),
    ("keep", "go-fail", r"^ *--- FAIL: "),
    ("drop", "go-no-tests", r"^\?   \t"),
    ("keep", "go-fail-all", r"^FAIL"),
    ("keep", "go-location", r"^ *[a-z_/]+\.go:[0-9]+"),
    ("keep", "go-message", r"^go: "),
    ("keep", "go-diff", r"^ +(got|want): "),
    ("keep", "go-panic", r"^\t?panic"),
    ("keep", "go-goroutine", r"^goroutine "),
    ("keep", "go-frame", r"^(\t/|testing\.|example\.com/calc/calc\.Test|created by )"),
])

log("ant-junit-clean", "ant compile, jar and junit (plain formatter) of a small Java project, twice", None, [
    BLANK,
    ("drop", "ant-buildfile", r"^Buildfile: "),
    ("drop", "ant-target", r"^[a-z-]+:$"),
    ("drop", "ant-task-step", r"^ +\[(mkdir|jar|delete)\] "),
    ("drop", "javac-compiling", r"^ +\[javac\] Compiling "),
    ("drop", "junit-running", r"^ +\[junit\] (Running|Testsuite:) "),
    ("drop", "junit-tally-none", r"^ +\[junit\] Tests run: [0-9]+, Failures: 0, Errors: 0, "),
    ("free", "junit-blank", r"^ +\[junit\]$"),
    ("drop", "junit-testcase", r"^ +\[junit\] Testcase: [a-z]+ took "),
    ("keep", "junit-skipped", r"^ +\[junit\] \tSKIPPED: "),
    ("drop", "ant-success", r"^BUILD SUCCESSFUL$"),
    ("drop", "ant-total-time", r"^Total time: "),
])

log("ant-junit-faults", "ant with javac warnings, failing JUnit tests with their stacks, a test that throws, "
    "a compile error, a missing build file and javac by hand", None, [
    BLANK,
    ("keep", "ant-missing-buildfile", r"^Buildfile: .* does not exist"),
    ("drop", "ant-buildfile", r"^Buildfile: "),
    ("drop", "ant-target", r"^[a-z-]+:$"),
    ("drop", "ant-task-step", r"^ +\[(mkdir|jar|delete)\] "),
    ("drop", "javac-compiling", r"^ +\[javac\] Compiling "),
    ("keep", "javac-diagnostic", r"^ +\[javac\] "),
    ("drop", "junit-running", r"^ +\[junit\] (Running|Testsuite:) "),
    ("drop", "junit-tally-none", r"^ +\[junit\] Tests run: [0-9]+, Failures: 0, Errors: 0, "),
    ("keep", "junit-tally", r"^ +\[junit\] Tests run: "),
    ("free", "junit-blank", r"^ +\[junit\]$"),
    ("drop", "junit-testcase", r"^ +\[junit\] Testcase: [a-z]+ took "),
    ("keep", "junit-failure", r"^ +\[junit\] "),
    ("drop", "ant-total-time", r"^Total time: "),
    ("keep", "ant-failure", r"."),
], {(43, 43): ("keep", "junit-testcase"), (55, 55): ("keep", "junit-testcase"), (67, 67): ("keep", "junit-testcase")})

log("mocha-clean", "mocha with its default and its TAP reporters: passing and pending tests", None, [
    BLANK,
    ("drop", "mocha-suite", r"^  calc$"),
    ("drop", "mocha-pass", r"^    \u2714 "),
    ("keep", "mocha-pending", r"^    - "),
    ("drop", "mocha-passing", r"^  [0-9]+ passing "),
    ("keep", "mocha-pending-count", r"^  [0-9]+ pending$"),
    ("keep", "tap-skip", r"# SKIP"),
    ("drop", "tap-ok", r"^ok [0-9]+ "),
    ("drop", "tap-count", r"^# (tests|pass) [0-9]+$|^# fail 0$"),
    ("drop", "tap-plan", r"^1\.\.[0-9]+$"),
])

log("mocha-faults", "mocha with its default and its TAP reporters: failing tests with diffs, a crashing test and "
    "a test file that cannot load its module", None, [
    BLANK,
    ("drop", "mocha-suite", r"^  calc$"),
    ("drop", "mocha-pass", r"^    \u2714 "),
    ("drop", "mocha-passing", r"^  [0-9]+ passing "),
    ("drop", "tap-ok", r"^ok [0-9]+ "),
    ("drop", "tap-count", r"^# (tests|pass) [0-9]+$"),
    ("drop", "tap-plan", r"^1\.\.[0-9]+$"),
    ("keep", "mocha-failure", r"."),
])

log("node-tap-clean", "the tap test runner (node-tap) over passing tests, nested and flat, three runs", None, [
    BLANK,
    ("drop", "tap-version", r"^TAP version"),
    ("drop", "tap-subtest", r"^ *# Subtest: "),
    ("drop", "tap-plan", r"^ *1\.\.[0-9]+$"),
    ("drop", "tap-time", r"^ *# time="),
    ("drop", "tap-ok", r"^ *ok [0-9]+ - "),
])

log("node-tap-faults", "the tap test runner (node-tap): failing asserts with YAML diagnostics and diffs, a "
    "crashing test and a test file that exits early", None, [
    BLANK,
    ("drop", "tap-version", r"^TAP version"),
    ("drop", "tap-subtest", r"^ *# Subtest: "),
    ("drop", "tap-plan", r"^ *1\.\.[0-9]+$"),
    ("drop", "tap-time", r"^ *# time="),
    ("drop", "tap-ok", r"^ *ok [0-9]+ - "),
    ("keep", "tap-failed-count", r"^ *# failed "),
    ("keep", "tap-not-ok", r"^ *not ok "),
    ("free", "tap-yaml-frame", r"^ *(---|\.\.\.)$"),
    ("keep", "tap-yaml", r"."),
])

PROVE_CLEAN = [
    BLANK,
    ("keep", "tap-skip", r"^ok [0-9]+ # skip"),
    ("drop", "prove-ok", r"^t/[0-9a-z-]+\.t \.+ ok$"),
    ("drop", "tap-plan", r"^1\.\.[0-9]+$"),
    ("drop", "tap-ok", r"^ok( [0-9]+ - .*)?$"),
    ("drop", "prove-all-ok", r"^All tests successful\.$"),
    ("drop", "prove-files", r"^Files=[0-9]+, "),
    ("drop", "prove-pass", r"^Result: PASS$"),
    ("drop", "mm-step", r"^(Generating a Unix-style Makefile|Writing Makefile for|Writing MYMETA|cp lib/|PERL_DL_NONLAZY=)"),
    ("drop", "prove-start", r"^t/[0-9a-z-]+\.t \.+$"),
]

log("tap-perl-clean", "prove and make test (Test::More, TAP::Harness) over passing tests, quiet and verbose",
    None, PROVE_CLEAN)

log("tap-perl-faults", "prove and make test (Test::More): failed tests with got and expected, a warning, a test "
    "that dies, a missing module, a TODO test; quiet and verbose", None, [
    BLANK,
    ("keep", "tap-skip", r"^ok [0-9]+ # skip"),
    ("free", "tap-todo", r"# TODO |^#   Failed \(TODO\)"),
    ("keep", "tap-comment", r"^#"),
    ("drop", "prove-ok", r"^t/[0-9a-z-]+\.t \.+ ok$"),
    ("drop", "tap-plan", r"^1\.\.[0-9]+$"),
    ("drop", "tap-ok", r"^ok( [0-9]+ - .*)?$"),
    ("keep", "tap-not-ok", r"^not ok "),
    ("drop", "prove-files", r"^Files=[0-9]+, "),
    ("drop", "mm-step", r"^(Generating a Unix-style Makefile|Writing Makefile for|Writing MYMETA|cp lib/|PERL_DL_NONLAZY=)"),
    ("keep", "prove-start", r"^t/[0-9a-z-]+\.t \.+$"),
    ("keep", "prove-failure", r"."),
], {(64, 64): ("drop", "prove-start"), (82, 82): ("drop", "prove-start"), (86, 86): ("free", "tap-todo")})

log("valgrind-clean", "valgrind memcheck over a program that frees all it allocates, twice", None, [
    ("free", "valgrind-blank", r"^==[0-9]+== ?$"),
    ("free", "program-output", r"^sum start"),
    ("drop", "valgrind-header", r"^==[0-9]+== (Memcheck|Copyright|Using Valgrind|Command:)"),
    ("drop", "valgrind-heap", r"^==[0-9]+== +(HEAP SUMMARY:|in use at exit:|total heap usage:|All heap blocks were freed)"),
    ("drop", "valgrind-rerun", r"^==[0-9]+== For lists of detected"),
    ("drop", "valgrind-error-summary", r"^==[0-9]+== ERROR SUMMARY: 0 errors"),
])

log("valgrind-faults", "valgrind memcheck over a program with an invalid write, an uninitialised jump, a double "
    "free and a leak, and over a program that crashes on a null pointer", None, [
    ("free", "valgrind-blank", r"^==[0-9]+== ?$"),
    ("free", "program-output", r"^(done leak|about to crash)$"),
    ("drop", "valgrind-header", r"^==[0-9]+== (Memcheck|Copyright|Using Valgrind|Command:)"),
    ("drop", "valgrind-heap", r"^==[0-9]+== +(HEAP SUMMARY:|in use at exit:|total heap usage:)"),
    ("free", "valgrind-leak-head", r"^==[0-9]+== LEAK SUMMARY:"),
    ("keep", "valgrind-lost", r"^==[0-9]+== +definitely lost: [1-9]"),
    ("drop", "valgrind-leak-tally", r"^==[0-9]+== +(definitely|indirectly|possibly) lost: 0 |^==[0-9]+== +(still reachable|suppressed): "),
    ("free", "valgrind-advice", r"^==[0-9]+== (Rerun with|Use --track-origins)"),
    ("drop", "valgrind-rerun", r"^==[0-9]+== For lists of detected"),
    ("keep", "valgrind-error", r"."),
])

log("rust-clean", "cargo build, clippy and test of a small crate: passing tests", None, [
    BLANK,
    ("drop", "cargo-status", r"^ +(Compiling|Checking|Finished|Running|Doc-tests) "),
    ("drop", "running-n-tests", r"^running [0-9]+ tests?$"),
    ("drop", "test-ok", r"^test [^ ]+ \.\.\. ok$"),
    ("drop", "test-result-ok", r"^test result: ok\."),
])

log("rust-faults", "rustc and cargo build, clippy and test with warnings, clippy lints, a type error and "
    "panicking tests with RUST_BACKTRACE=1", None, [
    BLANK,
    ("drop", "cargo-status", r"^ +(Compiling|Checking|Finished|Running|Doc-tests) "),
    ("drop", "running-n-tests", r"^running [0-9]+ tests?$"),
    ("drop", "test-ok", r"^test [^ ]+ \.\.\. ok$"),
    ("keep", "rust-diagnostic", r"."),
])

log("esbuild-clean", "esbuild bundling, minifying and writing to a folder", None, [
    BLANK,
    ("drop", "esbuild-output", r"^  dist/"),
    ("drop", "esbuild-done", r"^\u26a1 Done in "),
])

log("esbuild-faults", "esbuild with an unresolved import, a syntax error, a large bundle, an assignment to a "
    "constant and a warning", None, [
    BLANK,
    ("keep", "esbuild-size-warning", "\u26a0"),
    ("drop", "esbuild-output", r"^  dist/"),
    ("drop", "esbuild-done", r"^\u26a1 Done in "),
    ("keep", "esbuild-diagnostic", r"."),
])

log("jest-clean", "jest over passing and skipped tests, twice", None, [
    BLANK,
    ("drop", "jest-pass-file", r"^PASS "),
    ("drop", "jest-suite", r"^  (calc|text)$"),
    ("drop", "jest-ok", r"^    \u2713 "),
    ("keep", "jest-skipped", r"^    \u25cb "),
    ("drop", "jest-tally", r"^(Test Suites|Tests|Snapshots): "),
    ("drop", "jest-time", r"^Time: "),
    ("drop", "jest-ran", r"^Ran all test suites"),
])

log("jest-faults", "jest with failing tests and their diffs, a crashing test, a console warning, a missing "
    "module and a syntax error", None, [
    BLANK,
    ("keep", "jest-fail-file", r"^FAIL "),
    ("drop", "jest-suite", r"^  (calc|text)$"),
    ("drop", "jest-ok", r"^    \u2713 "),
    ("keep", "jest-failed-test", r"^    \u2715 "),
    ("keep", "jest-tally-failed", r"^(Test Suites|Tests): .*failed"),
    ("drop", "jest-tally", r"^(Test Suites|Tests|Snapshots): "),
    ("drop", "jest-time", r"^Time: "),
    ("drop", "jest-ran", r"^Ran all test suites"),
    ("keep", "jest-failure", r"."),
])

log("tsc-clean", "tsc --build --verbose of a project with references, four runs", None, [
    BLANK,
    ("drop", "tsc-status", r"."),
])

log("tsc-faults", "tsc --build --verbose with a syntax error, type errors, a missing module and removed options",
    None, [
    BLANK,
    ("keep", "tsc-error", r"\): error TS"),
    ("free", "tsc-needs-report", r"indicates that program needs to report"),
    ("drop", "tsc-status", r"."),
])

log("eslint-clean", "eslint over clean sources: it prints nothing", None, [BLANK])

log("eslint-faults", "eslint in the stylish and compact formats with errors and a warning, and a missing plugin",
    None, [
    BLANK,
    ("free", "eslint", r"^ESLint: [0-9.]+$"),  # the version line of a crash report
    ("keep", "eslint", r"."),
])

log("python-unittest-clean", "python -m unittest -v over passing and skipped tests", None, [
    BLANK,
    ("drop", "unittest-ok", r" \.\.\. ok$"),
    ("keep", "unittest-skipped", r" \.\.\. skipped "),
    ("drop", "unittest-rule", r"^(=+|-+)$"),
    ("drop", "unittest-ran", r"^Ran [0-9]+ tests? in "),
    ("drop", "unittest-ok-verdict", r"^OK( \(.*\))?$"),
])

log("python-unittest-faults", "python -m unittest -v with failures and diffs, errors, a warning, an import "
    "error, a syntax error and a test that aborts the interpreter", None, [
    BLANK,
    ("drop", "unittest-ok", r" \.\.\. ok$"),
    ("free", "unittest-rule", r"^(=+|-+)$"),
    ("drop", "unittest-ran", r"^Ran [0-9]+ tests? in "),
    ("free", "unittest-expected-failure", r" \.\.\. expected failure$"),
    ("free", "unittest-ok-alone", r"^ok$"),
    ("keep", "unittest-failure", r"."),
])

log("webpack-clean", "webpack production, development and verbose builds", None, [
    BLANK,
    ("drop", "webpack-output", r"."),
])

log("webpack-faults", "webpack with a missing module (and its resolution trace), a parse error and an export "
    "warning, three runs", None, [
    BLANK,
    ("keep", "webpack-module-error", r"\[[0-9]+ errors?\]$"),
    ("drop", "webpack-asset", r"^(asset|assets by status|runtime modules|orphan modules|cacheable modules) "),
    ("drop", "webpack-module", r"^  \./src/"),
    ("keep", "webpack-error-block", r"."),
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
        line = line.rstrip("\r ")  # the filter decides on the line without its end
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
    if name.rsplit("-", 1)[0] in HELD_OUT:
        text += "heldout\n"
    if name in SYSTEM_LOGS:
        text += "kind system\n"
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
