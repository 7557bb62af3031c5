#!/usr/bin/env python3
"""Writes the benchmark corpus: a long, realistic stream of noisy tool output.

Entry point: main() (run as `bench/make_corpus.py [--out FILE] [--lines N]`).
Cost: one pass, linear in the number of lines; about 10 s for the default
1,000,000+ lines (~70 MB). Standard library only; a fixed seed makes the
output byte-identical on every run and every machine.

The stream is a sequence of blocks, each imitating one tool of a CI log:
apt (with CR-overwritten progress), pip and npm (progress bars redrawn with
CRs inside one line), git clone progress, CMake configure, make and ninja
builds with GCC diagnostics ("In file included from", code and caret lines),
the linker, GoogleTest, CTest and pytest runs, a Windows build log with
CR LF line ends, and application logs. Most lines are noise that the lists
in bench/lists/ quiet; warnings, errors, failures and odd lines are kept.

Invariants the benchmark relies on (so that `muffra` and the grep pipeline,
whose output is compared after the same end-of-line trim, decide alike):
  * every line is valid UTF-8 and holds no NUL and no Ctrl-Z byte;
  * lines that end in CR LF or in spaces come only from blocks whose lines no
    exact entry and no `$`-anchored pattern is written for (the Windows log,
    progress lines, padded log lines), since muffra trims those ends before
    deciding and grep does not.
"""

import os
import random
import sys

import corpus_file

SEED = 20261215
DEFAULT_LINES = 1_000_000
DEFAULT_BYTES = 70_000_000

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "out", "corpus.txt")

SYLLABLES = ["ab", "ac", "al", "ar", "ba", "be", "bu", "ca", "co", "cu", "da", "de", "do",
             "el", "en", "er", "fa", "fi", "ga", "ge", "ha", "he", "in", "io", "ka", "la",
             "le", "li", "lo", "ma", "me", "mi", "mo", "na", "ne", "no", "or", "pa", "pe",
             "po", "ra", "re", "ri", "ro", "sa", "se", "si", "so", "ta", "te", "ti", "to",
             "un", "ur", "va", "ve", "xi", "yo", "za", "ze"]
DIRS = ["src", "src/core", "src/net", "src/net/http", "src/ui", "src/ui/widgets", "src/io",
        "src/util", "lib/json", "lib/codec", "third_party/zlib", "third_party/fmt/src",
        "tools/gen", "engine/render", "engine/audio", "engine/physics", "app", "plugins/sql"]
CXX_TYPES = ["int", "std::size_t", "const char*", "double", "bool", "std::string",
             "std::vector<int>", "Node*", "uint32_t", "std::string_view"]
DEB_PKGS = ["libc6", "libssl3", "zlib1g", "libstdc++6", "libgcc-s1", "perl-base", "libxml2",
            "libsqlite3-0", "libcurl4", "libicu72", "python3.11-minimal", "libpython3.11",
            "ca-certificates", "openssl", "git", "git-man", "liberror-perl", "cmake",
            "cmake-data", "libarchive13", "libjsoncpp25", "librhash0", "libuv1", "make",
            "g++-12", "cpp-12", "libisl23", "libmpc3", "libmpfr6", "binutils", "libbinutils",
            "libctf0", "libgprofng0", "manpages-dev", "libc-dev-bin", "linux-libc-dev",
            "libcrypt-dev", "rpcsvc-proto", "libtirpc-dev", "libnsl-dev", "patch", "xz-utils"]
PY_PKGS = ["requests", "urllib3", "idna", "certifi", "charset-normalizer", "numpy", "pandas",
           "python-dateutil", "pytz", "six", "pyyaml", "jinja2", "markupsafe", "click",
           "flask", "werkzeug", "itsdangerous", "attrs", "pluggy", "pytest", "iniconfig",
           "packaging", "tomli", "coverage", "typing-extensions", "setuptools", "wheel"]
NPM_PKGS = ["react", "react-dom", "scheduler", "loose-envify", "js-tokens", "lodash",
            "@babel/core", "@babel/parser", "@babel/types", "chalk", "debug", "ms", "semver",
            "webpack", "terser", "acorn", "esbuild", "postcss", "nanoid", "picocolors",
            "source-map-js", "@types/node", "typescript", "eslint", "glob", "minimatch",
            "inflight", "rimraf", "uuid", "request", "har-validator", "querystring"]
WARNINGS = [
    ("unused variable ‘{v}’", "-Wunused-variable"),
    ("unused parameter ‘{v}’", "-Wunused-parameter"),
    ("comparison of integer expressions of different signedness: ‘int’ and ‘{t}’",
     "-Wsign-compare"),
    ("‘{v}’ may be used uninitialized", "-Wmaybe-uninitialized"),
    ("‘{f}’ is deprecated", "-Wdeprecated-declarations"),
    ("implicitly-declared ‘constexpr {C}& {C}::operator=(const {C}&)’ is deprecated",
     "-Wdeprecated-copy"),
    ("conversion from ‘{t}’ to ‘int’ may change value", "-Wconversion"),
    ("control reaches end of non-void function", "-Wreturn-type"),
    ("enumeration value ‘{E}’ not handled in switch", "-Wswitch"),
    ("this statement may fall through", "-Wimplicit-fallthrough="),
    ("declaration of ‘{v}’ shadows a previous local", "-Wshadow"),
    ("suggest parentheses around assignment used as truth value", "-Wparentheses"),
    ("redundant move in return statement", "-Wredundant-move"),
    ("unused function ‘{f}’", "-Wunused-function"),
]
ERRORS = [
    "‘{f}’ was not declared in this scope",
    "no matching function for call to ‘{C}::{f}({t})’",
    "expected ‘;’ before ‘}}’ token",
    "invalid use of incomplete type ‘class {C}’",
    "‘{t}’ is not a member of ‘std’",
    "cannot convert ‘{t}’ to ‘{t2}’ in initialization",
]


class CCorpus:
    """The random source and the vocabulary of one corpus."""

    def __init__(self, seed):
        self.r = random.Random(seed)
        r = self.r
        self.files = []
        for d in DIRS:
            for _ in range(r.randint(6, 18)):
                self.files.append(f"{d}/{self.word(2, 4)}{r.choice(['', '_', ''])}"
                                  f"{self.word(1, 2)}")
        self.targets = sorted({self.word(2, 3) for _ in range(40)})
        self.classes = [self.word(2, 3).capitalize() + self.word(1, 2).capitalize()
                        for _ in range(60)]
        self.suites = [c + "Test" for c in self.classes[:30]]
        self.user = r.choice(["dev", "runner", "build", "ci"])
        self.root = f"/home/{self.user}/work/{self.word(2, 3)}"

    def word(self, lo, hi):
        return "".join(self.r.choice(SYLLABLES) for _ in range(self.r.randint(lo, hi)))

    def ident(self):
        r = self.r
        w = self.word(1, 3)
        return w if r.random() < 0.6 else w + "_" + self.word(1, 2)

    def version(self):
        r = self.r
        return f"{r.randint(0, 12)}.{r.randint(0, 30)}.{r.randint(0, 20)}"

    def size(self):
        r = self.r
        if r.random() < 0.7:
            return f"{r.randint(2, 999)} kB"
        return f"{r.randint(1, 40)}.{r.randint(0, 9)} MB"

    # --- blocks: each appends (text, ending) pairs to out ---

    def apt_block(self, out):
        r = self.r
        pkgs = r.sample(DEB_PKGS, r.randint(3, 14))
        out.append(("Reading package lists... Done", "\n"))
        out.append(("Building dependency tree... Done", "\n"))
        out.append(("Reading state information... Done", "\n"))
        out.append(("The following NEW packages will be installed:", "\n"))
        out.append(("  " + " ".join(pkgs), "\n"))
        out.append((f"0 upgraded, {len(pkgs)} newly installed, 0 to remove and "
                    f"{r.randint(0, 40)} not upgraded.", "\n"))
        out.append((f"Need to get {r.randint(1, 90)}.{r.randint(0, 9)} MB of archives.", "\n"))
        n = 0
        for p in pkgs:
            n += 1
            ver = f"{self.version()}-{r.randint(1, 9)}"
            progress = ""
            if r.random() < 0.3:
                # apt redraws its status line with CRs before the next Get line.
                progress = "".join(f"{pct}% [Working]\r" if r.random() < 0.5 else
                                   f"{pct}% [{n} {p} {self.size()}]\r"
                                   for pct in sorted(r.sample(range(1, 99), r.randint(2, 6))))
                progress += " " * r.randint(10, 40) + "\r"
            out.append((f"{progress}Get:{n} http://deb.debian.org/debian bookworm/main amd64 "
                        f"{p} amd64 {ver} [{self.size()}]", "\n"))
        if r.random() < 0.3:
            out.append((f"Hit:{n + 1} http://security.debian.org/debian-security "
                        "bookworm-security InRelease", "\n"))
            out.append((f"Ign:{n + 2} http://deb.debian.org/debian bookworm InRelease", "\n"))
        out.append((f"Fetched {r.randint(1, 90)}.{r.randint(0, 9)} MB in {r.randint(1, 30)}s "
                    f"({r.randint(1, 9)},{r.randint(100, 999)} kB/s)", "\n"))
        if r.random() < 0.2:
            out.append(("debconf: delaying package configuration, since apt-utils is not "
                        "installed", "\n"))
        total = r.randint(6000, 40000)
        steps = "".join(f"(Reading database ... {p}%\r" for p in range(5, 101, 5))
        out.append((f"Selecting previously unselected package {pkgs[0]}:amd64.", "\n"))
        out.append((f"{steps}(Reading database ... {total} files and directories currently "
                    "installed.)", "\n"))
        for p in pkgs:
            ver = f"{self.version()}-{r.randint(1, 9)}"
            if p != pkgs[0]:
                out.append((f"Selecting previously unselected package {p}:amd64.", "\n"))
            out.append((f"Preparing to unpack .../{p}_{ver}_amd64.deb ...", "\n"))
            out.append((f"Unpacking {p}:amd64 ({ver}) ...", "\n"))
        for p in pkgs:
            out.append((f"Setting up {p}:amd64 ({self.version()}-{r.randint(1, 9)}) ...", "\n"))
            if r.random() < 0.05:
                out.append((f"update-alternatives: using /usr/bin/{p} to provide "
                            f"/usr/bin/{p.split('-')[0]} in auto mode", "\n"))
        out.append(("Processing triggers for libc-bin (2.36-9+deb12u3) ...", "\n"))
        if r.random() < 0.5:
            out.append(("Processing triggers for man-db (2.11.2-2) ...", "\n"))

    def pip_block(self, out):
        r = self.r
        pkgs = r.sample(PY_PKGS, r.randint(3, 10))
        for p in pkgs:
            if r.random() < 0.4:
                out.append((f"Requirement already satisfied: {p} in "
                            f"/usr/lib/python3/dist-packages (from -r requirements.txt (line "
                            f"{r.randint(1, 30)})) ({self.version()})", "\n"))
                continue
            requirement = r.choice(["", f">={self.version()}", f"<3,>={self.version()}",
                                  f"=={self.version()}"])
            out.append((f"Collecting {p}{requirement}", "\n"))
            fname = f"{p.replace('-', '_')}-{self.version()}-py3-none-any.whl"
            if r.random() < 0.3:
                out.append((f"  Using cached {fname} ({self.size()})", "\n"))
                continue
            out.append((f"  Downloading {fname} ({self.size()})", "\n"))
            # A progress bar redrawn with CRs, then completed: one long line.
            width = 40
            frames = []
            for k in sorted(r.sample(range(1, width), r.randint(3, 8))) + [width]:
                frames.append("     " + "━" * k + "╸" * (k < width) + " " * (width - k - 1)
                              + f" {r.randint(1, 900)}.{r.randint(0, 9)}/"
                              f"{r.randint(100, 999)}.0 kB {r.randint(1, 9)}.{r.randint(0, 9)} "
                              "MB/s eta 0:00:0" + str(r.randint(0, 9)))
            out.append(("\r".join(frames), "\n"))
        if r.random() < 0.2:
            out.append((f"  WARNING: The script {r.choice(pkgs)} is installed in "
                        f"'/home/{self.user}/.local/bin' which is not on PATH.", "\n"))
        out.append(("Installing collected packages: " + ", ".join(pkgs), "\n"))
        out.append(("Successfully installed " + " ".join(f"{p}-{self.version()}" for p in pkgs),
                    "\n"))
        if r.random() < 0.3:
            out.append(("", "\n"))
            out.append(("[notice] A new release of pip is available: 23.2.1 -> 24.3.1", "\n"))
            out.append(("[notice] To update, run: pip install --upgrade pip", "\n"))

    def npm_block(self, out):
        r = self.r
        pkgs = r.sample(NPM_PKGS, r.randint(5, 20))
        for p in pkgs:
            for _ in range(r.randint(1, 4)):
                kind = r.random()
                if kind < 0.5:
                    out.append((f"npm http fetch GET 200 https://registry.npmjs.org/{p} "
                                f"{r.randint(3, 900)}ms (cache {r.choice(['hit', 'miss', 'revalidated'])})",
                                "\n"))
                elif kind < 0.7:
                    out.append((f"npm timing reifyNode:node_modules/{p} Completed in "
                                f"{r.randint(1, 4000)}ms", "\n"))
                elif kind < 0.85:
                    spin = r.choice("⠋⠙⠹⠸⠼⠴⠦⠧⠇⠏")
                    bar = "#" * r.randint(1, 18)
                    line = "\r".join(f"⸨{bar[:k]}{'⠂' * (18 - k)}⸩ {spin} reify:{p}: timing "
                                     f"reifyNode:node_modules/{p} Completed in {r.randint(1, 99)}ms"
                                     for k in range(1, len(bar) + 1, 3))
                    out.append((line, "\n"))
                else:
                    out.append((f"npm sill audit bulk request {{ '{p}': [ '{self.version()}' ] }}",
                                "\n"))
            if p in ("inflight", "rimraf", "glob", "uuid", "request", "har-validator",
                     "querystring") and r.random() < 0.8:
                out.append((f"npm WARN deprecated {p}@{self.version()}: This module is not "
                            "supported, and leaks memory. Do not use it.", "\n"))
        if r.random() < 0.1:
            out.append(("npm ERR! code ERESOLVE", "\n"))
            out.append((f"npm ERR! ERESOLVE could not resolve dependency {r.choice(pkgs)}", "\n"))
        out.append(("", "\n"))
        out.append((f"added {r.randint(20, 1500)} packages, and audited {r.randint(20, 1500)} "
                    f"packages in {r.randint(2, 90)}s", "\n"))
        out.append(("", "\n"))
        out.append((f"{r.randint(20, 300)} packages are looking for funding", "\n"))
        out.append(("  run `npm fund` for details", "\n"))
        out.append(("", "\n"))
        if r.random() < 0.6:
            out.append(("found 0 vulnerabilities", "\n"))
        else:
            out.append((f"{r.randint(1, 9)} vulnerabilities ({r.randint(1, 5)} moderate, "
                        f"{r.randint(1, 3)} high)", "\n"))

    def git_block(self, out):
        r = self.r
        name = self.word(2, 3)
        out.append((f"Cloning into '{name}'...", "\n"))
        total = r.randint(100, 90000)
        for verb, prefix in (("Enumerating", "remote: "), ("Counting", "remote: "),
                             ("Compressing", "remote: "), ("Receiving", ""), ("Resolving", "")):
            if verb == "Enumerating":
                out.append((f"remote: Enumerating objects: {total}, done.", "\n"))
                continue
            what = "deltas" if verb == "Resolving" else "objects"
            frames = []
            for pct in list(range(0, 100, r.choice([1, 2, 5, 10]))) + [100]:
                frames.append(f"{prefix}{verb} {what}: {pct:3d}% ({pct * total // 100}/{total})")
            out.append(("\r".join(frames) + ", done.", "\n"))
        out.append((f"remote: Total {total} (delta {r.randint(0, total)}), reused "
                    f"{r.randint(0, total)} (delta {r.randint(0, 99)}), pack-reused "
                    f"{r.randint(0, 99)}", "\n"))

    def cmake_block(self, out):
        r = self.r
        out.append(("-- The CXX compiler identification is GNU 12.2.0", "\n"))
        if r.random() < 0.5:
            out.append(("-- The C compiler identification is GNU 12.2.0", "\n"))
        for line in ("-- Detecting CXX compiler ABI info",
                     "-- Detecting CXX compiler ABI info - done",
                     "-- Check for working CXX compiler: /usr/bin/c++ - skipped",
                     "-- Detecting CXX compile features",
                     "-- Detecting CXX compile features - done",
                     "-- Performing Test CMAKE_HAVE_LIBC_PTHREAD",
                     "-- Performing Test CMAKE_HAVE_LIBC_PTHREAD - Success",
                     "-- Found Threads: TRUE"):
            out.append((line, "\n"))
        for _ in range(r.randint(2, 12)):
            h = r.choice(["pthread.h", "dlfcn.h", "unistd.h", "sys/mman.h", "stdint.h",
                          "include file " + self.word(1, 2) + ".h"])
            out.append((f"-- Looking for {h}", "\n"))
            out.append((f"-- Looking for {h} - {r.choice(['found', 'found', 'not found'])}",
                        "\n"))
        if r.random() < 0.4:
            out.append((f"-- Found ZLIB: /usr/lib/x86_64-linux-gnu/libz.so (found version "
                        f"\"1.2.13\")", "\n"))
        if r.random() < 0.3:
            out.append((f"CMake Warning at CMakeLists.txt:{r.randint(10, 300)} (message):", "\n"))
            out.append(("  Google Benchmark not found; micro-benchmarks are skipped", "\n"))
            out.append(("", "\n"))
        out.append(("-- Configuring done", "\n"))
        out.append(("-- Generating done", "\n"))
        out.append((f"-- Build files have been written to: {self.root}/build", "\n"))

    def diagnostics(self, out, src):
        """GCC diagnostics for one source file: include chain, context, caret."""
        r = self.r
        if r.random() < 0.35:
            hdr = r.choice(self.files) + ".h"
            out.append((f"In file included from {r.choice(self.files)}.h:{r.randint(3, 60)},", "\n"))
            for _ in range(r.randint(0, 3)):
                out.append((f"                 from {r.choice(self.files)}.h:{r.randint(3, 60)},",
                            "\n"))
            out.append((f"                 from {src}:{r.randint(3, 40)}:", "\n"))
            where = hdr
        else:
            where = src
        cls = r.choice(self.classes)
        fn = self.ident()
        ctx = r.choice([f"In function ‘{r.choice(CXX_TYPES)} {fn}({r.choice(CXX_TYPES)})’",
                        f"In member function ‘void {cls}::{fn}()’",
                        f"In constructor ‘{cls}::{cls}()’",
                        f"In instantiation of ‘{r.choice(CXX_TYPES)} {cls}::{fn}(T) "
                        f"[with T = {r.choice(CXX_TYPES)}]’"])
        out.append((f"{where}: {ctx}:", "\n"))
        for _ in range(r.randint(1, 3)):
            line = r.randint(5, 2400)
            col = r.randint(1, 60)
            v = self.ident()
            fill = dict(v=v, t=r.choice(CXX_TYPES), t2=r.choice(CXX_TYPES), f=self.ident(),
                        C=cls, E=self.word(1, 2).upper())
            if r.random() < 0.1:
                out.append((f"{where}:{line}:{col}: error: " + r.choice(ERRORS).format(**fill),
                            "\n"))
            else:
                msg, flag = r.choice(WARNINGS)
                out.append((f"{where}:{line}:{col}: warning: {msg.format(**fill)} [{flag}]",
                            "\n"))
            code = " " * r.randint(4, 12) + r.choice(
                [f"{r.choice(CXX_TYPES)} {v} = {fill['f']}();",
                 f"for (int i = 0; i < {v}.size(); ++i) {{",
                 f"if ({v} = {fill['f']}({r.randint(0, 9)}))",
                 f"return std::move({v});", f"case {fill['E']}:",
                 f"{cls}& operator=(const {cls}&) = default;"])
            out.append((f"{line:5d} | {code}", "\n"))
            out.append(("      | " + " " * (col - 1) + "^" + "~" * r.randint(0, 12), "\n"))
            if r.random() < 0.3:
                out.append((f"{r.choice(self.files)}.h:{r.randint(5, 400)}:{r.randint(1, 40)}: "
                            f"note: declared here", "\n"))
            if r.random() < 0.1:
                out.append((f"{where}:{line}:{col}: note: in expansion of macro "
                            f"‘{fill['E']}_CHECK’", "\n"))

    def make_block(self, out):
        r = self.r
        ninja = r.random() < 0.35
        targets = r.sample(self.targets, r.randint(2, 8))
        sources = {t: r.sample(self.files, r.randint(4, 30)) for t in targets}
        total = sum(len(s) + 1 for s in sources.values())
        step = 0
        depth = r.randint(1, 3)
        for t in targets:
            if not ninja:
                out.append((f"make[{depth}]: Entering directory '{self.root}/build'", "\n"))
                out.append((f"Consolidate compiler generated dependencies of target {t}"
                            if r.random() < 0.5 else f"Scanning dependencies of target {t}",
                            "\n"))
            for s in sources[t]:
                step += 1
                ext = r.choice([".cpp", ".cpp", ".cc", ".c"])
                lang = "C" if ext == ".c" else "CXX"
                obj = f"{s.split('/')[0]}/CMakeFiles/{t}.dir/{s.split('/', 1)[-1]}{ext}.o"
                if ninja:
                    out.append((f"[{step}/{total}] Building {lang} object {obj}", "\n"))
                else:
                    out.append((f"[{100 * step // total:3d}%] Building {lang} object {obj}", "\n"))
                if r.random() < 0.1:
                    self.diagnostics(out, s + ext)
            step += 1
            kind = r.choice(["static library lib{}.a", "shared library lib{}.so",
                             "executable {}"]).format(t)
            lang = r.choice(["CXX", "CXX", "C"])
            if ninja:
                out.append((f"[{step}/{total}] Linking {lang} {kind}", "\n"))
            else:
                out.append((f"[{100 * step // total:3d}%] Linking {lang} {kind}", "\n"))
            if r.random() < 0.04:
                self.linker(out, t)
            if not ninja:
                out.append((f"[{100 * step // total:3d}%] Built target {t}", "\n"))
                out.append((f"make[{depth}]: Leaving directory '{self.root}/build'", "\n"))
        if r.random() < 0.1:
            out.append((f"make[{depth}]: *** [CMakeFiles/Makefile2:{r.randint(90, 900)}: all] "
                        "Error 2", "\n"))
            out.append(("make: *** [Makefile:146: all] Error 2", "\n"))

    def linker(self, out, target):
        r = self.r
        if r.random() < 0.5:
            lib = r.choice(["libssl.so.1.1", "libcrypto.so.1.1", "libicuuc.so.67", "libffi.so.7"])
            out.append((f"/usr/bin/ld: warning: {lib}, needed by "
                        f"/usr/lib/x86_64-linux-gnu/lib{self.word(1, 2)}.so, not found (try "
                        "using -rpath or -rpath-link)", "\n"))
            return
        fn = self.ident()
        src = r.choice(self.files)
        out.append((f"/usr/bin/ld: CMakeFiles/{target}.dir/{src}.cpp.o: in function "
                    f"`{r.choice(self.classes)}::{fn}()':", "\n"))
        out.append((f"{src}.cpp:(.text+0x{r.randint(16, 9999):x}): undefined reference to "
                    f"`{self.ident()}(int)'", "\n"))
        out.append(("collect2: error: ld returned 1 exit status", "\n"))

    def gtest_block(self, out):
        r = self.r
        suites = r.sample(self.suites, r.randint(1, 6))
        cases = {s: [self.word(2, 4).capitalize() + self.word(1, 3).capitalize()
                     for _ in range(r.randint(2, 25))] for s in suites}
        n = sum(len(c) for c in cases.values())
        out.append((f"[==========] Running {n} tests from {len(suites)} test suites.", "\n"))
        out.append(("[----------] Global test environment set-up.", "\n"))
        failed = []
        for s in suites:
            out.append((f"[----------] {len(cases[s])} tests from {s}", "\n"))
            for c in cases[s]:
                out.append((f"[ RUN      ] {s}.{c}", "\n"))
                ms = r.choice([0, 0, 0, 1, 2, r.randint(3, 900)])
                if r.random() < 0.02:
                    f = r.choice(self.files)
                    out.append((f"{f}_test.cpp:{r.randint(10, 500)}: Failure", "\n"))
                    out.append((f"Expected equality of these values:", "\n"))
                    out.append((f"  {self.ident()}", "\n"))
                    out.append((f"    Which is: {r.randint(0, 99)}", "\n"))
                    out.append((f"  {r.randint(0, 99)}", "\n"))
                    out.append((f"[  FAILED  ] {s}.{c} ({ms} ms)", "\n"))
                    failed.append(f"{s}.{c}")
                else:
                    out.append((f"[       OK ] {s}.{c} ({ms} ms)", "\n"))
            out.append((f"[----------] {len(cases[s])} tests from {s} ({r.randint(0, 999)} "
                        "ms total)", "\n"))
            out.append(("", "\n"))
        out.append(("[----------] Global test environment tear-down", "\n"))
        out.append((f"[==========] {n} tests from {len(suites)} test suites ran. "
                    f"({r.randint(0, 9999)} ms total)", "\n"))
        out.append((f"[  PASSED  ] {n - len(failed)} tests.", "\n"))
        for f in failed:
            out.append((f"[  FAILED  ] {f}", "\n"))

    def ctest_block(self, out):
        r = self.r
        n = r.randint(5, 60)
        names = [f"{self.word(1, 3)}_test" for _ in range(n)]
        out.append((f"Test project {self.root}/build", "\n"))
        width = max(len(x) for x in names) + 3
        for i, t in enumerate(names, 1):
            start = f"    Start {i:2d}: {t}"
            out.append((start, "\n"))
            ok = r.random() > 0.03
            dots = "." * (width - len(t) + 20)
            status = "   Passed" if ok else "***Failed"
            out.append((f"{i:3d}/{n} Test {'#' + str(i):>4}: {t} {dots}{status}    "
                        f"{r.randint(0, 9)}.{r.randint(0, 99):02d} sec", "\n"))
        out.append(("", "\n"))
        out.append((f"{r.choice([100, 100, 97, 95])}% tests passed, {r.randint(0, 2)} tests "
                    f"failed out of {n}", "\n"))
        out.append(("", "\n"))
        out.append((f"Total Test time (real) = {r.randint(0, 99)}.{r.randint(0, 99):02d} sec",
                    "\n"))

    def pytest_block(self, out):
        r = self.r
        out.append(("============================= test session starts "
                    "==============================", "\n"))
        out.append((f"platform linux -- Python 3.11.7, pytest-{self.version()}, pluggy-1.5.0",
                    "\n"))
        out.append((f"rootdir: {self.root}", "\n"))
        n = r.randint(10, 120)
        out.append((f"collected {n} items", "\n"))
        out.append(("", "\n"))
        for i in range(n):
            mod = f"tests/test_{self.word(1, 2)}.py"
            res = "PASSED" if r.random() > 0.03 else r.choice(["FAILED", "SKIPPED", "XFAIL"])
            pct = 100 * (i + 1) // n
            out.append((f"{mod}::test_{self.ident()} {res}".ljust(70) + f" [{pct:3d}%]", "\n"))
        out.append((f"============ {n} passed in {r.randint(0, 99)}.{r.randint(0, 99):02d}s "
                    "============", "\n"))

    def msbuild_block(self, out):
        """A Windows build log: every line ends with CR LF."""
        r = self.r
        proj = self.word(2, 3)
        out.append((f"Build started {r.randint(1, 12)}/{r.randint(1, 28)}/2026 "
                    f"{r.randint(0, 23)}:{r.randint(10, 59)}:{r.randint(10, 59)}.", "\r\n"))
        out.append((f"Project \"C:\\src\\{proj}\\{proj}.sln\" on node 1 (default targets).",
                    "\r\n"))
        out.append(("ClCompile:", "\r\n"))
        out.append(("  Compiling...", "\r\n"))
        for _ in range(r.randint(3, 25)):
            f = self.ident()
            out.append((f"  {f}.cpp", "\r\n"))
            if r.random() < 0.08:
                out.append((f"C:\\src\\{proj}\\{f}.cpp({r.randint(5, 900)}): warning C4996: "
                            "'strcpy': This function or variable may be unsafe.", "\r\n"))
        out.append(("  Generating Code...", "\r\n"))
        out.append((f"  {proj}.vcxproj -> C:\\src\\{proj}\\x64\\Release\\{proj}."
                    f"{r.choice(['exe', 'dll', 'lib'])}", "\r\n"))
        out.append(("", "\r\n"))
        out.append(("Build succeeded.", "\r\n"))
        w = r.randint(0, 3)
        out.append((f"    {w} Warning(s)", "\r\n"))
        out.append(("    0 Error(s)", "\r\n"))

    def applog_block(self, out):
        r = self.r
        base_h = r.randint(0, 23)
        comps = ["http", "db", "cache", "worker-1", "worker-2", "scheduler", "auth", "mailer"]
        for _ in range(r.randint(10, 80)):
            lvl = r.choices(["DEBUG", "TRACE", "INFO", "WARN", "ERROR"], [30, 8, 30, 20, 12])[0]
            ts = (f"2026-12-{r.randint(1, 28):02d}{r.choice([' ', 'T'])}{base_h:02d}:"
                  f"{r.randint(0, 59):02d}:{r.randint(0, 59):02d}.{r.randint(0, 999):03d}"
                  f"{r.choice(['', 'Z'])}")
            comp = r.choice(comps)
            msg = r.choice([f"request GET /api/v1/{self.word(1, 2)}/{r.randint(1, 9999)} took "
                            f"{r.randint(1, 900)} ms",
                            f"connection pool size={r.randint(1, 64)} idle={r.randint(0, 9)}",
                            f"cache {r.choice(['hit', 'miss'])} for key {self.word(2, 3)}:"
                            f"{r.randint(1, 99999)}",
                            f"job {self.word(1, 2)}-{r.randint(1, 999)} finished in "
                            f"{r.randint(1, 5000)} ms",
                            f"user {self.word(1, 2)}@example.org logged in from 10.0."
                            f"{r.randint(0, 255)}.{r.randint(0, 255)}",
                            f"retrying {self.word(1, 2)} ({r.randint(1, 5)}/5) after timeout",
                            f"slow query ({r.randint(500, 9000)} ms): SELECT * FROM "
                            f"{self.word(1, 2)} WHERE id = {r.randint(1, 999)}"])
            pad = " " * r.randint(1, 6) if r.random() < 0.05 else ""
            out.append((f"{ts} {lvl:5s} [{comp}] {msg}{pad}", "\n"))

    def zip_block(self, out):
        r = self.r
        for _ in range(r.randint(5, 40)):
            f = r.choice(self.files)
            if r.random() < 0.7:
                out.append((f"  adding: {f}.cpp (deflated {r.randint(10, 85)}%)", "\n"))
            else:
                out.append((f"  adding: {f}/ (stored 0%)", "\n"))

    def misc_block(self, out):
        """Lines nobody writes a list entry for: they are always kept."""
        r = self.r
        pool = [
            f"+ cmake --build build -j{r.randint(1, 8)}",
            f"+ cd {self.root}",
            "$ ./configure --prefix=/usr/local",
            f"checking for {self.word(1, 2)}... {r.choice(['yes', 'no', 'none required'])}",
            f"Step {r.randint(1, 20)}/{r.randint(20, 30)} : RUN apt-get update",
            f" ---> Running in {r.randrange(16 ** 12):012x}",
            f"Removing intermediate container {r.randrange(16 ** 12):012x}",
            f"{r.randint(1, 999)} files changed, {r.randint(1, 9999)} insertions(+), "
            f"{r.randint(1, 999)} deletions(-)",
            f"real\t0m{r.randint(0, 59)}.{r.randint(0, 999):03d}s",
            f"Elapsed: {r.randint(0, 59)}:{r.randint(0, 59):02d}",
            "Warning: Permanently added 'github.com' (ED25519) to the list of known hosts.",
            f"##[group]Run {self.word(1, 2)}/{self.word(1, 2)}@v{r.randint(1, 4)}",
            "##[endgroup]",
            f"Job {r.randint(1, 9999)} exited with status {r.choice([0, 0, 0, 1, 2])}",
            "ü ä ö — “quoted” · ok ✓",
            f"{self.word(1, 3).capitalize()} {self.word(1, 2)} {self.word(2, 4)} "
            f"{r.choice(['failed', 'passed', 'skipped', 'changed', 'done'])}: "
            f"{r.randint(0, 9999)} {self.word(1, 3)}",
            f"{self.root}/{r.choice(self.files)}.cpp",
            f"{r.choice(['Error', 'ERROR', 'error'])}: {self.word(1, 2)} "
            f"{r.choice(['timed out', 'not found', 'refused', 'exited with code 1'])}",
            f"{self.word(1, 2)}={self.word(1, 3)} {self.word(1, 2)}={r.randint(0, 99999)} "
            f"{self.word(1, 2)}={r.random():.4f}",
            f"  {r.choice(self.classes)}::{self.ident()} -> {r.choice(self.classes)}",
        ]
        for _ in range(r.randint(1, 8)):
            out.append((r.choice(pool), "\n"))

    def long_line(self, out):
        """A very long line: a tool that redrew a progress bar without line feeds."""
        r = self.r
        frames = []
        for pct in range(0, 101):
            frames.append(f"Downloading {self.word(2, 3)}.tar.gz: {pct:3d}% "
                          f"[{'=' * (pct // 4)}>{' ' * (25 - pct // 4)}] "
                          f"{pct * r.randint(10, 99)} KiB")
        out.append(("\r".join(frames), "\n"))


BLOCKS = [
    ("make_block", 30), ("apt_block", 6), ("pip_block", 6), ("npm_block", 6),
    ("git_block", 3), ("cmake_block", 6), ("gtest_block", 12), ("ctest_block", 5),
    ("pytest_block", 5), ("msbuild_block", 5), ("applog_block", 15), ("zip_block", 3),
    ("misc_block", 60), ("long_line", 1),
]


def generate(path, min_lines, min_bytes, seed=SEED):
    corpus = CCorpus(seed)
    names = [b for b, _ in BLOCKS]
    weights = [w for _, w in BLOCKS]

    def next_block():
        block = []
        getattr(corpus, corpus.r.choices(names, weights)[0])(block)
        return "".join(text + end for text, end in block).encode("utf-8"), len(block)

    return corpus_file.write_blocks(path, next_block, min_lines, min_bytes)


def main(argv=None):
    ap = corpus_file.arguments(__doc__, DEFAULT_OUT, DEFAULT_LINES, SEED)
    ap.add_argument("--bytes", type=int, default=None,
                    help="at least this many bytes (default 70,000,000 with the default line "
                         "count, else 0)")
    args = ap.parse_args(argv)
    min_bytes = args.bytes if args.bytes is not None else (
        DEFAULT_BYTES if args.lines == DEFAULT_LINES else 0)
    lines, size = generate(args.out, args.lines, min_bytes, args.seed)
    print(f"{args.out}: {lines} lines, {size} bytes", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
