#!/usr/bin/env python3
"""Times muffra against the tools it replaces, side by side, on two corpora,
and how its cost scales with list size and line length.

Entry point: main() (run as `bench/run.py`; `--help` lists the options).
Cost: builds Release once (build-bench/), makes both corpora once (cached in
bench/out/), then ROUNDS rounds of every command over each corpus (~90 and
~70 MB), then the scaling runs of bench/scaling.py: about ten minutes on a
shared 2-core machine (`--no-scaling`, `--rounds 3` and `--only` are quicker).

The corpora (see doc/PERFORMANCE.md): "real" is made of logs of real tool runs on this
machine (bench/make_reallog.py, lists in bench/lists-real/); "synthetic"
imitates a wider range of CI tools (bench/make_corpus.py, lists in
bench/lists/), and its lists push grep past its DFA state cap.

Every round runs each command once, in a rotating order, with the corpus on
standard input and standard output going to a file on a RAM disk:

  muffra             a copy of the Release build in a temporary folder with
                     the corpus's two lists beside it (the whole job)
  grep -E (C)        LC_ALL=C grep -v -i -E -f patterns (the regex half alone)
  grep pipeline (C)  LC_ALL=C grep -v -x -i -F -f exact | LC_ALL=C grep -v -i -E
                     -f patterns (the whole job done with grep)
  grep pipeline (UTF-8)  the same pipeline under LC_ALL=C.UTF-8
  rg                 rg --no-unicode -v -i -f patterns (the regex half alone)
  rg pipeline        rg --no-unicode -v -x -i -f exact | rg --no-unicode -v -i
                     -f patterns (exact entries as escaped literals: ripgrep
                     refuses bytes from 0x80 up in -F entries under
                     --no-unicode)
  cat                the floor: reading and writing the bytes
  read + split       the floor of any line filter: reading the bytes and
                     cutting them into lines with memchr, nothing written
                     (bench/split_floor.cpp, built with the system's c++)

ripgrep is optional (`apt-get install ripgrep`; CI does not install it): when
`rg` is missing its rows are left out and the run says so. ripgrep reads the
patterns in its own syntax: rg_pattern() rewrites each entry to mean the same
(`\<` and `\>` become `\b`, which means the same wherever the lists use
them: `\<` before a word byte, `\>` after one; brackets and bytes from 0x80
up are spelled the way ripgrep reads them).

Reported per command: the median wall and CPU time (user + system of all its
processes: a pipeline uses both cores, and other work on a shared machine
moves wall times more than CPU times), the paired ratio (in each round,
muffra's CPU time over the command's; the median of those), and the peak
resident set size (ru_maxrss as /usr/bin/time reports it; for a pipeline, its
largest process).

Checks: muffra's output must hash the same in every round; it must equal the
pipelines' outputs once both sides are trimmed the same way (muffra strips
trailing CR, LF and space bytes from every line; grep and rg keep them, so
each of their lines is trimmed before comparing; the corpora keep trailing
CRs and spaces off every line that an exact entry or a `$` pattern is written
for, so that the decisions themselves agree). A failed check is printed and
makes the exit status 1, after the tables are written.

The tables are printed as Markdown and written to bench/out/results.md;
`--markdown` prints the body of doc/PERFORMANCE.md and `--update-doc` writes
it there (the whole page below its title and first paragraph).
"""

import argparse
import hashlib
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import textwrap
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
OUT = os.path.join(HERE, "out")
BUILD = os.path.join(REPO, "build-bench")
sys.path.insert(0, HERE)

# The corpora, in the order of the tables: name -> (corpus file, generator,
# files its output depends on, list folder, one-line description).
CORPORA = {
    "real": (os.path.join(OUT, "reallog.txt"), "make_reallog.py", ["seed"],
             os.path.join(HERE, "lists-real"),
             "real logs (an apt-get install, a CMake configure and build with GCC warnings, "
             "a CTest and a GoogleTest run, captured on this machine in bench/seed/ and "
             "repeated with varied digits and folders by `bench/make_reallog.py`)"),
    "synthetic": (os.path.join(OUT, "corpus.txt"), "make_corpus.py", [],
                  os.path.join(HERE, "lists"),
                  "synthetic CI logs (`bench/make_corpus.py`: apt, pip and npm with "
                  "progress bars redrawn by CRs, git, CMake, make and ninja with GCC "
                  "diagnostics, the linker, GoogleTest, CTest and pytest, a Windows build "
                  "log with CR LF ends, application logs, a few lines over 4095 bytes)"),
}

# Targets on the real-log corpus: muffra's CPU over the peer's (paired median).
TARGET_GREP = 0.6
STRETCH_GREP_WALL = 0.5
TARGET_RG = 0.9
TARGET_RSS_MB = 16.0


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def file_hash(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def trimmed_hash(path):
    """Hash and line count of the file with every line's trailing CR and space
    bytes removed (muffra's end-of-line trim)."""
    h = hashlib.sha256()
    n = 0
    with open(path, "rb") as f:
        for line in f:
            h.update(line.rstrip(b"\r\n ") + b"\n")
            n += 1
    return h.hexdigest(), n


def ensure_build(build_dir, jobs):
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        log(f"configuring a Release build in {build_dir}")
        subprocess.run(["cmake", "-S", REPO, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                        "-DMUFFRA_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
        if "CMAKE_BUILD_TYPE:STRING=Release" not in f.read():
            log(f"warning: {build_dir} is not a Release build; its times mean little")
    subprocess.run(["cmake", "--build", build_dir, "-j", str(jobs), "--target", "muffra"],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "muffra")


def ensure_corpus(name):
    path, gen, deps, _, _ = CORPORA[name]
    h = hashlib.sha256(file_hash(os.path.join(HERE, gen)).encode())
    for dep in deps:
        folder = os.path.join(HERE, dep)
        for entry in sorted(os.listdir(folder)):
            h.update(file_hash(os.path.join(folder, entry)).encode())
    stamp_path = path + ".stamp"
    stamp = h.hexdigest()
    old = open(stamp_path).read().strip() if os.path.exists(stamp_path) else None
    if not os.path.exists(path) or old != stamp:
        log(f"making the {name} corpus (once; cached in bench/out/)")
        subprocess.run([sys.executable, os.path.join(HERE, gen), "--out", path], check=True)
        with open(stamp_path, "w") as f:
            f.write(stamp + "\n")
    return path


TIME = "/usr/bin/time"

# Caps on every command the benchmarks run, muffra and its peers alike: the
# machine is shared, and a peer that grows without bound (ripgrep reached
# 23.6 GB on 10^6 exact entries before the kernel ended it) must not take it
# down. Address space per process (RLIMIT_AS, set in the child before it
# starts the command, inherited by a pipeline's processes) and wall time for
# the whole command (its process group is killed). A command past either cap
# is not run again in that table and its cells say which cap it passed.
MEM_CAP_BYTES = 4 << 30
TIME_CAP_S = 120.0

# What run_once reports in place of an exit status for a command past a cap.
PAST_TIME_CAP = "time"
PAST_MEMORY_CAP = "memory"


def caps_text(mem_cap=None, time_cap=None):
    """The caps as the tables state them."""
    mem_cap = MEM_CAP_BYTES if mem_cap is None else mem_cap
    time_cap = TIME_CAP_S if time_cap is None else time_cap
    return (f"every command capped at {mem_cap / (1 << 30):.0f} GiB of address space per process and "
            f"{time_cap:.0f} s of wall time; a command past a cap is stopped and not run again")


def past_cap_cell(status, mem_cap=None, time_cap=None):
    """The text a table shows for a command stopped at a cap."""
    if status == PAST_TIME_CAP:
        return f"past time cap ({TIME_CAP_S if time_cap is None else time_cap:.0f} s)"
    return f"past memory cap ({(MEM_CAP_BYTES if mem_cap is None else mem_cap) / (1 << 30):.0f} GiB)"


def _limit_memory(nbytes):
    def apply():
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (nbytes, nbytes))
    return apply


MEMORY_WORDS = ("memory exhausted", "out of memory", "memory allocation", "cannot allocate",
                "bad_alloc", "alloc")


def run_once(shell_cmd, in_path, out_path, cwd, timeout=None, err_path=None, mem_cap=None):
    """Runs one shell command under the caps; returns (wall seconds, CPU
    seconds, peak RSS in KiB, exit status). CPU is user + system time of the
    whole process tree. The command's processes may take at most mem_cap
    bytes of address space each (default MEM_CAP_BYTES) and timeout seconds
    of wall time in all (default TIME_CAP_S); past the time cap the process
    group is killed and the status is PAST_TIME_CAP; a command that dies on a
    signal or fails with a message about memory is reported as
    PAST_MEMORY_CAP (an allocation the cap refused).

    The peak RSS comes from /usr/bin/time when it is there: a process forked
    from this Python process would carry Python's own size in its ru_maxrss
    until it execs, so the small time process stands between. Without it,
    os.wait4 gives the figure, which can then be too high for small commands.
    """
    timeout = TIME_CAP_S if timeout is None else timeout
    mem_cap = MEM_CAP_BYTES if mem_cap is None else mem_cap
    rss_path = out_path + ".rss"
    argv = ["/bin/sh", "-c", shell_cmd]
    if os.access(TIME, os.X_OK):
        argv = [TIME, "-f", "%M", "-o", rss_path] + argv
    own_err = err_path is None
    if own_err:
        err_path = out_path + ".err"
    with open(in_path, "rb") as fin, open(out_path, "wb") as fout:
        t0 = time.perf_counter()
        ferr = open(err_path, "wb")
        proc = subprocess.Popen(argv, stdin=fin, stdout=fout, stderr=ferr, cwd=cwd, start_new_session=True,
                                preexec_fn=_limit_memory(mem_cap))
        ferr.close()
        timed_out = []

        def stop():
            timed_out.append(True)
            try:
                os.killpg(proc.pid, 9)
            except ProcessLookupError:
                pass
        timer = threading.Timer(timeout, stop)
        timer.start()
        _, status, usage = os.wait4(proc.pid, 0)
        timer.cancel()
        elapsed = time.perf_counter() - t0
    code = os.waitstatus_to_exitcode(status)
    kib = usage.ru_maxrss
    if argv[0] == TIME and os.path.exists(rss_path):
        with open(rss_path) as f:
            text = f.read()
        os.unlink(rss_path)
        words = text.split()
        if words and words[-1].isdigit():
            kib = int(words[-1])  # after a "Command exited with non-zero status" line
        if "signal" in text and code == 0:
            code = -1  # time reports a child's signal as its own status line
    with open(err_path, "rb") as f:
        err = f.read()[-4096:].decode("utf-8", "replace").lower()
    if own_err:
        os.unlink(err_path)
    if timed_out:
        return elapsed, usage.ru_utime + usage.ru_stime, kib, PAST_TIME_CAP
    if code not in (0, 1) and (code < 0 or code > 128 or any(w in err for w in MEMORY_WORDS)):
        return elapsed, usage.ru_utime + usage.ru_stime, kib, PAST_MEMORY_CAP
    return elapsed, usage.ru_utime + usage.ru_stime, kib, code


def tool_version(argv):
    try:
        return subprocess.run(argv, capture_output=True, text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        return None


def machine_facts():
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    try:
        load = os.getloadavg()[0]
    except OSError:
        load = float("nan")
    return {"nproc": os.cpu_count(), "cpu": cpu, "grep": tool_version(["grep", "--version"]) or "unknown",
            "rg": tool_version(["rg", "--version"]) if shutil.which("rg") else None,
            "system": f"{platform.system()} {platform.release()}", "load": load}


def rg_pattern(pattern):
    r"""The entry rewritten for `rg --no-unicode` to mean what it means to
    muffra and grep -E: `\<` and `\>` as `\b`, `{` and `}` escaped, inside
    brackets `[`, `\`, `&` and `~` escaped (ripgrep nests classes there and
    reads escapes and set operations), every byte from 0x80 up as `\xHH`."""
    out = []
    k = 0
    n = len(pattern)
    while k < n:
        ch = pattern[k]
        if ch == 0x5C and k + 1 < n:  # backslash
            nxt = pattern[k + 1]
            out.append("\\b" if nxt in b"<>" else (f"\\x{nxt:02X}" if nxt >= 0x80 else "\\" + chr(nxt)))
            k += 2
            continue
        if ch == ord("["):
            end = k + 1
            if end < n and pattern[end] == ord("^"):
                end += 1
            if end < n and pattern[end] == ord("]"):
                end += 1
            while end < n and pattern[end] != ord("]"):
                end += 1
            if end >= n:  # unbalanced: left alone (never matches in muffra either)
                out.append(pattern[k:].decode("latin-1"))
                break
            body = pattern[k + 1:end]
            text = "["
            j = 0
            if body[:1] == b"^":
                text += "^"
                j = 1
            for b in body[j:]:
                if b >= 0x80:
                    text += f"\\x{b:02X}"
                elif chr(b) in "[]\\&~":
                    text += "\\" + chr(b)
                else:
                    text += chr(b)
            out.append(text + "]")
            k = end + 1
            continue
        if ch >= 0x80:
            out.append(f"\\x{ch:02X}")
        elif chr(ch) in "{}":
            out.append("\\" + chr(ch))
        else:
            out.append(chr(ch))
        k += 1
    return "".join(out)


def write_lists(tmp, lists_dir, exact_name="MuffraLines.txt", pattern_name="MuffraLinesRE.txt"):
    """Copies a list pair beside the muffra copy in tmp and writes the
    patterns in ripgrep's syntax as patterns.rg."""
    shutil.copy2(os.path.join(lists_dir, exact_name), os.path.join(tmp, "MuffraLines.txt"))
    shutil.copy2(os.path.join(lists_dir, pattern_name), os.path.join(tmp, "MuffraLinesRE.txt"))
    write_rg_patterns(os.path.join(tmp, "MuffraLinesRE.txt"), os.path.join(tmp, "patterns.rg"))
    write_rg_exact(os.path.join(tmp, "MuffraLines.txt"), os.path.join(tmp, "exact.rg"))


def write_rg_exact(src, dst):
    """The exact list as ripgrep expressions for `rg --no-unicode -x -i -f`:
    ripgrep refuses bytes from 0x80 up in -F entries under --no-unicode, so
    each entry is spelled as an escaped literal instead."""
    with open(src, "rb") as f:
        entries = f.read().replace(b"\r", b"\n").split(b"\n")
    with open(dst, "w", encoding="latin-1") as f:
        for e in entries:
            if not e:
                continue
            f.write("".join(f"\\x{b:02X}" if b >= 0x80 else
                            ("\\" + chr(b) if chr(b) in "\\.+*?()|[]{}^$#&-~" else chr(b)) for b in e) + "\n")


def write_rg_patterns(src, dst):
    with open(src, "rb") as f:
        entries = [e for e in f.read().replace(b"\r", b"\n").split(b"\n") if e]
    with open(dst, "w", encoding="latin-1") as f:
        f.write("".join(rg_pattern(e) + "\n" for e in entries))


def commands(tmp, with_rg, baseline=False):
    exact = os.path.join(tmp, "MuffraLines.txt")
    patterns = os.path.join(tmp, "MuffraLinesRE.txt")
    rgpat = os.path.join(tmp, "patterns.rg")
    muffra = os.path.join(tmp, "muffra")
    pipe = f"grep -v -x -i -F -f {exact} | grep -v -i -E -f {patterns}"
    cmds = [
        ("muffra", f"exec {muffra}"),
    ] + ([("muffra (baseline)", f"exec {tmp}/baseline/muffra")] if baseline else []) + [
        ("grep -E (C)", f"LC_ALL=C exec grep -v -i -E -f {patterns}"),
        ("grep pipeline (C)", f"export LC_ALL=C; {pipe}"),
        ("grep pipeline (UTF-8)", f"export LC_ALL=C.UTF-8; {pipe}"),
    ]
    if with_rg:
        cmds += [
            ("rg", f"exec rg --no-unicode -v -i -f {rgpat}"),
            ("rg pipeline", f"rg --no-unicode -v -x -i -f {tmp}/exact.rg | rg --no-unicode -v -i -f {rgpat}"),
        ]
    cmds.append(("cat", "exec cat"))
    floor = os.path.join(tmp, "split_floor")
    if os.path.exists(floor):
        cmds.append(("read + split", f"exec {floor}"))
    return cmds


DISPLAY = {
    "muffra": "`muffra` (both lists)",
    "muffra (baseline)": "`muffra` before the change (`--baseline`, both lists)",
    "grep -E (C)": "`LC_ALL=C grep -v -i -E -f patterns`",
    "grep pipeline (C)": "`LC_ALL=C grep -v -x -i -F -f exact \\| LC_ALL=C grep -v -i -E -f patterns`",
    "grep pipeline (UTF-8)": "the same pipeline with `LC_ALL=C.UTF-8`",
    "rg": "`rg --no-unicode -v -i -f patterns`",
    "rg pipeline": "`rg --no-unicode -v -x -i -f exact \\| rg --no-unicode -v -i -f patterns` (exact entries escaped)",
    "cat": "`cat` (floor)",
    "read + split": "read + `memchr` line split, nothing written (floor, bench/split_floor.cpp)",
}

PIPELINES = ("grep pipeline (C)", "grep pipeline (UTF-8)", "rg pipeline")


def build_split_floor(tmp):
    """bench/split_floor.cpp built into tmp (the read + split peer); left out
    when no C++ compiler is found."""
    compiler = shutil.which("c++") or shutil.which("g++") or shutil.which("clang++")
    if compiler is None:
        log("no C++ compiler: the read + split floor is left out")
        return
    subprocess.run([compiler, "-O2", "-o", os.path.join(tmp, "split_floor"), os.path.join(HERE, "split_floor.cpp")],
                   check=True)


def count_entries(path):
    with open(path, "rb") as f:
        return sum(1 for e in f.read().replace(b"\r", b"\n").split(b"\n") if e)


def bench_corpus(name, muffra_src, rounds, only, with_rg, baseline_src=None):
    """Every command over one corpus, `rounds` times; returns (results,
    checks, failures, facts about the corpus)."""
    corpus, _, _, lists_dir, _ = CORPORA[name]
    scratch_root = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    tmp = tempfile.mkdtemp(prefix="muffra-bench-", dir=scratch_root)
    failures = []
    try:
        shutil.copy2(muffra_src, os.path.join(tmp, "muffra"))
        build_split_floor(tmp)
        write_lists(tmp, lists_dir)
        if baseline_src:
            os.mkdir(os.path.join(tmp, "baseline"))
            shutil.copy2(baseline_src, os.path.join(tmp, "baseline", "muffra"))
            for list_name in ("MuffraLines.txt", "MuffraLinesRE.txt"):
                shutil.copy2(os.path.join(tmp, list_name), os.path.join(tmp, "baseline", list_name))
        cmds = commands(tmp, with_rg, baseline_src is not None)
        if only:
            cmds = [c for c in cmds if c[0].startswith("muffra") or c[0] in only]
        names = [n for n, _ in cmds]
        times = {n: [] for n in names}
        cpus = {n: [] for n in names}
        rss = {n: 0 for n in names}
        hashes = {n: set() for n in names}
        lines_out = {}
        trimmed = {}
        past_cap = {}
        # Warm the page cache so that the first command is not charged for the disk.
        run_once("exec cat", corpus, os.path.join(tmp, "warm.out"), tmp)
        for rnd in range(rounds):
            shift = rnd % len(cmds)
            for cname, cmd in cmds[shift:] + cmds[:shift]:
                if cname in past_cap:
                    continue  # stopped at a cap once: not run again
                out_path = os.path.join(tmp, "out.txt")
                secs, cpu, kib, status = run_once(cmd, corpus, out_path, tmp)
                if status in (PAST_TIME_CAP, PAST_MEMORY_CAP):
                    past_cap[cname] = status
                    os.unlink(out_path)
                    if cname == "muffra":
                        failures.append(f"{name}: muffra stopped at the {status} cap in round {rnd + 1}")
                    continue
                if status != 0 and not (status == 1 and not cname.startswith("muffra") and cname != "cat"):
                    failures.append(f"{name}: {cname} exited with status {status} in round {rnd + 1}")
                times[cname].append(secs)
                cpus[cname].append(cpu)
                rss[cname] = max(rss[cname], kib)
                hashes[cname].add(file_hash(out_path))
                if cname not in trimmed:
                    trimmed[cname], lines_out[cname] = trimmed_hash(out_path)
                os.unlink(out_path)
            log(f"{name} round {rnd + 1}/{rounds}: " +
                ", ".join(f"{n} {cpus[n][-1]:.2f}s" if n not in past_cap else f"{n} past {past_cap[n]} cap"
                          for n in names if cpus[n] or n in past_cap))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    checks = []
    if len(hashes["muffra"]) == 1:
        checks.append(f"muffra's output was identical in all {rounds} rounds")
    else:
        failures.append(f"{name}: muffra's output differed between rounds "
                        f"({len(hashes['muffra'])} distinct hashes)")
    for ref in PIPELINES + ("muffra (baseline)",):
        if ref in trimmed and ref not in past_cap:
            if trimmed[ref] == trimmed["muffra"]:
                checks.append(f"muffra's output equals the {ref}'s, line ends trimmed")
            else:
                failures.append(f"{name}: muffra's output differs from the {ref}'s "
                                f"({lines_out['muffra']} against {lines_out[ref]} lines)")
    results = {}
    for cname in names:
        if cname in past_cap or not cpus[cname]:
            results[cname] = {"past_cap": past_cap.get(cname, PAST_TIME_CAP)}
            continue
        paired = [m / c for m, c in zip(cpus["muffra"], cpus[cname]) if c > 0]
        paired_wall = [m / c for m, c in zip(times["muffra"], times[cname]) if c > 0]
        results[cname] = {"median": statistics.median(times[cname]), "best": min(times[cname]),
                          "cpu": statistics.median(cpus[cname]),
                          "paired_cpu": statistics.median(paired) if paired else float("nan"),
                          "paired_wall": statistics.median(paired_wall) if paired_wall else float("nan"),
                          "times": times[cname], "cpus": cpus[cname], "rss_kib": rss[cname],
                          "lines_out": lines_out[cname]}
    with open(corpus, "rb") as f:
        data = f.read()
    facts = {"bytes": len(data), "lines": data.count(b"\n"),
             "exact": count_entries(os.path.join(lists_dir, "MuffraLines.txt")),
             "patterns": count_entries(os.path.join(lists_dir, "MuffraLinesRE.txt"))}
    return results, checks, failures, facts


def render_corpus(name, results, facts, rounds, checks):
    corpus, _, _, lists_dir, what = CORPORA[name]
    lines = []
    quiet = 100 * (1 - results["muffra"]["lines_out"] / max(facts["lines"], 1))
    lines.append(f"**{name.capitalize()} corpus**: {what}. {facts['lines']:,} lines, "
                 f"{facts['bytes'] / 1e6:.1f} MB; lists: `{os.path.relpath(lists_dir, REPO)}/` "
                 f"({facts['exact']} exact lines, {facts['patterns']} patterns) quiet "
                 f"{quiet:.1f}% of its lines. Median of {rounds} rounds; "
                 "muffra / command = muffra's CPU time over the command's in the same round "
                 "(median of the rounds; below 1 means muffra used less); "
                 + caps_text() + ".")
    lines.append("")
    lines.append("| Command | median s | CPU s | muffra / command (CPU) | peak RSS MB | lines out |")
    lines.append("| --- | ---: | ---: | ---: | ---: | ---: |")
    for cname, r in results.items():
        if "past_cap" in r:
            cell = past_cap_cell(r["past_cap"])
            lines.append(f"| {DISPLAY[cname]} | {cell} | {cell} | | | |")
            continue
        lines.append(f"| {DISPLAY[cname]} | {r['median']:.3f} | {r['cpu']:.3f} | "
                     f"{r['paired_cpu']:.2f} | {r['rss_kib'] / 1024:.1f} | {r['lines_out']:,} |")
    lines.append("")
    verdicts = []
    if "grep -E (C)" in results and "past_cap" not in results["grep -E (C)"]:
        g = results["grep -E (C)"]["paired_cpu"]
        w = results["grep -E (C)"]["paired_wall"]
        if name == "real":
            verdicts.append(f"muffra's whole job takes {g:.2f}x the CPU of `LC_ALL=C grep -v -i -E -f "
                            f"patterns` (target at most {TARGET_GREP}x: "
                            f"{'met' if g <= TARGET_GREP else 'NOT met'}) and {w:.2f}x its wall time "
                            f"(stretch {STRETCH_GREP_WALL}x: {'met' if w <= STRETCH_GREP_WALL else 'not met'})")
        else:
            verdicts.append(f"muffra's whole job takes {g:.2f}x the CPU of `LC_ALL=C grep -v -i -E -f "
                            "patterns`")
    if "rg" in results and "past_cap" not in results["rg"]:
        r = results["rg"]["paired_cpu"]
        verdicts.append(f"{r:.2f}x the CPU of `rg --no-unicode -v -i -f patterns`"
                        + (f" (target at most {TARGET_RG}x: {'met' if r <= TARGET_RG else 'NOT met'})"
                           if name == "real" else ""))
    rss = results["muffra"]["rss_kib"] / 1024
    verdicts.append(f"peak RSS {rss:.1f} MB (budget {TARGET_RSS_MB:.0f} MB for lists under 200 "
                    f"entries: {'met' if rss <= TARGET_RSS_MB else 'NOT met'})")
    lines.append("On this corpus " + "; ".join(verdicts) + ".")
    lines.append("")
    lines.append("Checks: " + "; ".join(checks) + ".")
    return "\n".join(lines) + "\n"


def render_facts(facts):
    rg = facts["rg"] or "ripgrep not installed: its rows are left out (`apt-get install ripgrep`)"
    return (f"Machine: {facts['nproc']} cores, {facts['cpu']}, {facts['system']}; {facts['grep']}; "
            f"{rg}; load average {facts['load']:.1f} when the run began (the machine is shared: "
            "CPU times and paired ratios are steadier than wall times).\n")


def readme_section(body):
    """The body of doc/PERFORMANCE.md: how to run, what each corpus
    shows, this run's tables and, when bench/out/pathological.md exists, that
    table too."""
    text = ("Run `bench/run.py` (Python 3, GNU grep, and ripgrep when installed; it configures "
            "and builds a Release `build-bench/` when needed, makes both corpora once, runs every "
            "command side by side, 5 rounds, then the scaling runs; `--rounds 3` and "
            "`--no-scaling` are quicker). `bench/pathological.py` times adversarial patterns on "
            "4095-byte lines; `build-bench/bench/bench_regex` runs the engine micro-benchmarks "
            "(built when Google Benchmark is installed); the test `bench_agrees_with_grep` "
            "(`bench/check_agreement.py`) checks on small corpora that muffra and the grep "
            "pipeline keep the same lines. To refresh this page after a change, run "
            "`bench/pathological.py && bench/run.py --update-doc`.\n\n"
            "Targets, on the real-log corpus: muffra's whole job at most 0.6x the CPU of "
            "`LC_ALL=C grep -v -i -E -f patterns` (the regex half alone) and at most 0.9x "
            "ripgrep's; at 1,000 and 10,000 patterns no cliff (cost per MB at 10,000 at most 4x "
            "that at 100), ahead of grep and ripgrep at every size, start-up at most 50 ms; peak "
            "RSS at most 16 MB for lists under 200 entries and 64 MB at 10,000 patterns; 10^6 "
            "exact entries start in under 1 s with RSS at most 2x the list file; every "
            "pathological entry at most 10 ms per 4095-byte line.\n\n"
            "What each corpus shows. The real-log corpus is what a user pipes in: the lines of "
            "real tools, with a list pair written for them the way a user would, not tuned for "
            "or against any tool. GNU grep keeps at most about 1,024 DFA states; its 33 patterns "
            "stay under that, but only just: a first draft of the list, with three `-Weffc++` "
            "entries where one now stands, made grep about seven times slower on it, and a "
            "user's list can easily be past that cliff. The synthetic corpus covers "
            "more tools and odd lines (CRs inside lines, CR LF ends, lines over 4095 bytes), and "
            "its 40 patterns need more DFA states than grep keeps, so grep falls back to slower "
            "matching on it: its large grep ratio shows that cliff, not what every user will "
            "see. Every list entry means the same to "
            "muffra, to `grep -i -E` and (rewritten by `rg_pattern()` in `bench/run.py`) to "
            "ripgrep: no `{}`, letters in brackets in both cases, `[[]` for a literal `[`, `\\<` "
            "only before a word byte and `\\>` only after one; exact lists have no trailing line "
            "break (one would add an empty entry that drops blank lines, which `grep -x -F` does "
            "not). muffra trims trailing CR and space bytes and grep does not, so outputs are "
            "compared "
            "line by line after the same trim.\n\n" + body)
    patho = os.path.join(OUT, "pathological.md")
    if os.path.exists(patho):
        with open(patho) as f:
            text += ("\nAdversarial patterns (`bench/pathological.py`, the list holding only the "
                     "one pattern; time per 4095-byte line, startup subtracted):\n\n" + f.read())
    return wrap_prose(text)


def wrap_prose(text, width=79):
    """Wraps every paragraph that is not a table to `width` columns."""
    out = []
    for para in text.split("\n\n"):
        if para.startswith("|") or not para.strip():
            out.append(para)
        else:
            out.append(textwrap.fill(para.strip("\n"), width, break_long_words=False,
                                     break_on_hyphens=False) + ("\n" if para.endswith("\n") else ""))
    return "\n\n".join(out)


PERFORMANCE_PAGE = os.path.join(REPO, "doc", "PERFORMANCE.md")
PERFORMANCE_HEAD = (
    "# Muffra performance\n\n"
    "What muffra costs against the tools it replaces, how its cost scales with the\n"
    "lists and the lines, and how it stands against adversarial patterns.\n"
    "Everything below this paragraph up to the mark of the sections it keeps is\n"
    "written by `bench/run.py --update-doc`.\n\n")


# What follows this line in doc/PERFORMANCE.md is written by other benchmarks
# (bench/suggest.py --update) or by hand, and is kept as it stands.
PERFORMANCE_KEPT_MARK = "<!-- below: not written by bench/run.py -->"


def update_doc(body):
    """Writes doc/PERFORMANCE.md: its title and first paragraph, then `body`,
    then whatever stood below PERFORMANCE_KEPT_MARK."""
    kept = ""
    if os.path.exists(PERFORMANCE_PAGE):
        with open(PERFORMANCE_PAGE) as f:
            text = f.read()
        if PERFORMANCE_KEPT_MARK in text:
            kept = text[text.index(PERFORMANCE_KEPT_MARK):]
    with open(PERFORMANCE_PAGE, "w") as f:
        f.write(PERFORMANCE_HEAD + body.rstrip("\n") + "\n\n" + (kept or PERFORMANCE_KEPT_MARK + "\n"))


def main(argv=None):
    ap = argparse.ArgumentParser(description="Side-by-side benchmark of muffra, grep and ripgrep.")
    ap.add_argument("--rounds", type=int, default=5, help="rounds (default 5)")
    ap.add_argument("--muffra", help="use this muffra binary instead of building build-bench/")
    ap.add_argument("--baseline", help="also run this muffra binary (the one before a change) in every "
                    "round, beside the new one, on the same lists")
    ap.add_argument("--build-dir", default=BUILD, help="Release build folder (default build-bench)")
    ap.add_argument("--jobs", type=int, default=2, help="parallel build jobs (default 2)")
    ap.add_argument("--corpus", action="append", choices=list(CORPORA),
                    help="run only these corpora (default: all)")
    ap.add_argument("--only", action="append", help="run only these commands (muffra always runs)")
    ap.add_argument("--no-scaling", action="store_true", help="leave out the scaling runs")
    ap.add_argument("--scaling-rounds", type=int, default=3, help="rounds of each scaling run (default 3)")
    ap.add_argument("--markdown", action="store_true",
                    help="print the body of doc/PERFORMANCE.md instead of the tables")
    ap.add_argument("--update-doc", action="store_true",
                    help="also write that body into doc/PERFORMANCE.md")
    args = ap.parse_args(argv)

    muffra_src = args.muffra or ensure_build(args.build_dir, args.jobs)
    facts = machine_facts()
    with_rg = facts["rg"] is not None
    if not with_rg:
        log("rg (ripgrep) not found: its rows are left out")
    os.makedirs(OUT, exist_ok=True)
    failures = []
    parts = [render_facts(facts)]
    saved = {"facts": facts}
    for name in args.corpus or list(CORPORA):
        ensure_corpus(name)
        results, checks, fails, cfacts = bench_corpus(name, muffra_src, args.rounds, args.only, with_rg,
                                                      args.baseline)
        failures += fails
        parts.append(render_corpus(name, results, cfacts, args.rounds, checks + ["FAILED: " + f for f in fails]))
        saved[name] = {"results": results, "facts": cfacts, "checks": checks}
    if not args.no_scaling:
        import scaling  # noqa: E402  (after the corpora: it reads the real one)
        text, fails, data = scaling.run_all(muffra_src, ensure_corpus("real"), args.scaling_rounds, with_rg)
        failures += fails
        parts.append(text)
        saved["scaling"] = data
    body = "\n".join(parts)
    with open(os.path.join(OUT, "results.md"), "w") as f:
        f.write(body)
    with open(os.path.join(OUT, "results.json"), "w") as f:
        json.dump(saved, f, indent=1)
    print(readme_section(body) if args.markdown else body, end="")
    if args.update_doc:
        update_doc(readme_section(body))
        log("doc/PERFORMANCE.md updated")
    for f in failures:
        log("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
