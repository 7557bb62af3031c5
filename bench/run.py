#!/usr/bin/env python3
"""Times muffra against the tools it replaces, side by side, on one corpus.

Entry point: main() (run as `bench/run.py`; `--help` lists the options).
Cost: builds Release once (build-bench/), makes the corpus once (about 5 s,
cached in bench/out/), then ROUNDS rounds of every command over ~70 MB: about
a minute per five rounds on a 2-core machine, plus muffra's own time.

Every round runs each command once, in a rotating order, with the corpus on
standard input and standard output going to a file on a RAM disk:

  muffra             a copy of the Release build in a temporary folder with
                     the two lists of bench/lists/ beside it (the whole job)
  grep -E (C)        LC_ALL=C grep -v -i -E -f patterns (the regex half alone)
  grep pipeline (C)  LC_ALL=C grep -v -x -i -F -f exact | LC_ALL=C grep -v -i -E
                     -f patterns (the whole job done with grep)
  grep pipeline (UTF-8)  the same pipeline under LC_ALL=C.UTF-8
  cat                the floor: reading and writing the bytes

Reported per command: the median and the best wall time, the median as a
ratio to muffra's median, the median CPU time (user + system of all its
processes: a pipeline uses both cores, and other work on a shared machine
moves wall times more than CPU times), and the peak resident set size (ru_maxrss of the
process tree as /usr/bin/time reports it; for a pipeline, its largest
process).

Checks: muffra's output must hash the same in every round; it must equal the
grep pipeline's output once both sides are trimmed the same way (muffra
strips trailing CR, LF and space bytes from every line; grep keeps them, so
each grep output line is trimmed before comparing; the corpus keeps trailing
CRs and spaces off every line that an exact entry or a `$` pattern is written
for, so that the decisions themselves agree). A failed check is printed and
makes the exit status 1, after the table is written.

The table is printed as Markdown and written to bench/out/results.md;
`--markdown` prints the whole body of README's "## Performance" section and
`--update-readme` writes it there (the section up to the next "## " heading).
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
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
OUT = os.path.join(HERE, "out")
LISTS = os.path.join(HERE, "lists")
CORPUS = os.path.join(OUT, "corpus.txt")
STAMP = os.path.join(OUT, "corpus.stamp")
BUILD = os.path.join(REPO, "build-bench")

TARGET_RATIO = 1.0
STRETCH_RATIO = 0.5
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


def ensure_corpus():
    gen = os.path.join(HERE, "make_corpus.py")
    stamp = file_hash(gen)
    old = open(STAMP).read().strip() if os.path.exists(STAMP) else None
    if not os.path.exists(CORPUS) or old != stamp:
        log("making the corpus (once; cached in bench/out/)")
        subprocess.run([sys.executable, gen, "--out", CORPUS], check=True)
        with open(STAMP, "w") as f:
            f.write(stamp + "\n")


TIME = "/usr/bin/time"


def run_once(shell_cmd, out_path, cwd):
    """Runs one shell command; returns (wall seconds, CPU seconds, peak RSS in
    KiB, exit status). CPU is user + system time of the whole process tree.

    The peak RSS comes from /usr/bin/time when it is there: a process forked
    from this Python process would carry Python's own size in its ru_maxrss
    until it execs, so the small time process stands between. Without it,
    os.wait4 gives the figure, which can then be too high for small commands.
    """
    rss_path = out_path + ".rss"
    argv = ["/bin/sh", "-c", shell_cmd]
    if os.access(TIME, os.X_OK):
        argv = [TIME, "-f", "%M", "-o", rss_path] + argv
    with open(CORPUS, "rb") as fin, open(out_path, "wb") as fout:
        t0 = time.perf_counter()
        proc = subprocess.Popen(argv, stdin=fin, stdout=fout, cwd=cwd)
        _, status, usage = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - t0
    proc.returncode = os.waitstatus_to_exitcode(status)
    kib = usage.ru_maxrss
    if argv[0] == TIME:
        with open(rss_path) as f:
            lines = f.read().split()
        os.unlink(rss_path)
        kib = int(lines[-1])  # after a "Command exited with non-zero status" line
    return elapsed, usage.ru_utime + usage.ru_stime, kib, proc.returncode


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
        grep_version = subprocess.run(["grep", "--version"], capture_output=True,
                                      text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        grep_version = "unknown"
    try:
        load = os.getloadavg()[0]
    except OSError:
        load = float("nan")
    return {"nproc": os.cpu_count(), "cpu": cpu, "grep": grep_version,
            "system": f"{platform.system()} {platform.release()}", "load": load}


def commands(tmp):
    exact = os.path.join(tmp, "MuffraLines.txt")
    patterns = os.path.join(tmp, "MuffraLinesRE.txt")
    muffra = os.path.join(tmp, "muffra")
    pipe = (f"grep -v -x -i -F -f {exact} | grep -v -i -E -f {patterns}")
    return [
        ("muffra", f"exec {muffra}"),
        ("grep -E (C)", f"LC_ALL=C exec grep -v -i -E -f {patterns}"),
        ("grep pipeline (C)", f"export LC_ALL=C; {pipe}"),
        ("grep pipeline (UTF-8)", f"export LC_ALL=C.UTF-8; {pipe}"),
        ("cat", "exec cat"),
    ]


DISPLAY = {
    "muffra": "`muffra` (both lists)",
    "grep -E (C)": "`LC_ALL=C grep -v -i -E -f patterns`",
    "grep pipeline (C)": "`LC_ALL=C grep -v -x -i -F -f exact \\| LC_ALL=C grep -v -i -E -f patterns`",
    "grep pipeline (UTF-8)": "the same pipeline with `LC_ALL=C.UTF-8`",
    "cat": "`cat` (floor)",
}


def corpus_facts():
    with open(CORPUS, "rb") as f:
        data = f.read()
    return {"bytes": len(data), "lines": data.count(b"\n")}


def render(results, facts, corpus, rounds, checks):
    mu = results["muffra"]["median"]
    lines = []
    lines.append(f"Corpus: {corpus['lines']:,} lines, {corpus['bytes'] / 1e6:.1f} MB "
                 f"(bench/out/corpus.txt); lists: bench/lists/ "
                 f"({count_entries('MuffraLines.txt')} exact lines, "
                 f"{count_entries('MuffraLinesRE.txt')} patterns) quiet "
                 f"{100 * (1 - results['muffra']['lines_out'] / max(corpus['lines'], 1)):.1f}% "
                 "of its lines. "
                 f"Median of {rounds} rounds; ratio = median wall time / muffra's median "
                 "wall time.")
    lines.append("")
    lines.append(f"Machine: {facts['nproc']} cores, {facts['cpu']}, {facts['system']}; "
                 f"{facts['grep']}; load average {facts['load']:.1f} when the run began "
                 "(other work on the machine makes wall times noisier than CPU times).")
    lines.append("")
    lines.append("| Command | median s | best s | ratio to muffra | CPU s | peak RSS MB | lines out |")
    lines.append("| --- | ---: | ---: | ---: | ---: | ---: | ---: |")
    for name, r in results.items():
        ratio = r["median"] / mu if mu > 0 else float("nan")
        lines.append(f"| {DISPLAY[name]} | {r['median']:.3f} | {r['best']:.3f} | "
                     f"{ratio:.2f}x | {r['cpu']:.3f} | {r['rss_kib'] / 1024:.1f} | "
                     f"{r['lines_out']:,} |")
    lines.append("")
    rss = results["muffra"]["rss_kib"] / 1024
    verdict = (f"peak RSS {rss:.1f} MB (target at most {TARGET_RSS_MB:.0f} MB: "
               f"{'met' if rss <= TARGET_RSS_MB else 'NOT met'}).")
    if "grep -E (C)" in results:
        g = results["grep -E (C)"]["median"]
        whole = mu / g if g > 0 else float("nan")
        verdict = (f"muffra's whole job takes {whole:.2f}x the time of `LC_ALL=C grep -v -i -E -f "
                   f"patterns` (target at most {TARGET_RATIO:.1f}x: "
                   f"{'met' if whole <= TARGET_RATIO else 'NOT met'}; stretch "
                   f"{STRETCH_RATIO:.1f}x: {'met' if whole <= STRETCH_RATIO else 'not met'}); "
                   + verdict)
    lines.append(verdict)
    lines.append("")
    lines.append("Checks: " + "; ".join(checks) + ".")
    return "\n".join(lines) + "\n"


def count_entries(name):
    with open(os.path.join(LISTS, name), "rb") as f:
        return sum(1 for e in f.read().replace(b"\r", b"\n").split(b"\n") if e)


def readme_section(table):
    """The body of README's Performance section: how to run, the targets, this
    run's table and, when bench/out/pathological.md exists, that table too."""
    text = ("Run `bench/run.py` (Python 3 and GNU grep; it configures and builds a Release "
            "`build-bench/` when needed, makes the corpus once with `bench/make_corpus.py`, then "
            "runs every command side by side, 5 rounds; `--rounds 3` is quicker). "
            "`bench/pathological.py` times adversarial patterns on 4095-byte lines; "
            "`build-bench/bench/bench_regex` runs the engine micro-benchmarks (built when Google "
            "Benchmark is installed); the test `bench_agrees_with_grep` "
            "(`bench/check_agreement.py`) checks on small corpora that muffra and the grep "
            "pipeline keep the same lines. To refresh this section after a change, run "
            "`bench/pathological.py && bench/run.py --update-readme`.\n\n"
            "Targets: muffra's whole job at most 1.0x the time of "
            "`LC_ALL=C grep -v -i -E -f patterns` (stretch 0.5x); peak RSS at most 16 MB; every "
            "pathological entry at most 10 ms per 4095-byte line.\n\n"
            "The corpus (about 1 million lines, 70 MB) imitates CI logs: apt, pip and npm with "
            "progress bars redrawn by CRs inside a line, git clone progress, CMake, make and "
            "ninja builds with GCC warnings, include chains, code and caret lines, linker "
            "errors, GoogleTest, CTest and pytest runs, a Windows build log with CR LF ends, "
            "application logs and a few lines longer than 4095 bytes; the lists in "
            "`bench/lists/` quiet most of it. Every list entry means the same to muffra "
            "and to `grep -i -E` (no `{}`, letters in brackets in both cases, `[[]` for a "
            "literal `[`, `\\>` only after a word byte), and the exact list has no "
            "trailing line break (one would add an empty entry that drops blank lines, which "
            "`grep -x -F` does not). muffra trims trailing CR and space bytes and grep does "
            "not, so grep's output is compared line by line after the same trim; the corpus "
            "puts trailing CRs and spaces only on lines that no exact entry or `$` "
            "pattern is written for.\n\n" + table)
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


def update_readme(body):
    path = os.path.join(REPO, "README.md")
    with open(path) as f:
        text = f.read()
    head = "## Performance\n"
    start = text.find(head)
    if start < 0:
        text = text.rstrip("\n") + "\n\n" + head + "\n" + body
    else:
        rest = text.find("\n## ", start + len(head))
        tail = text[rest + 1:] if rest >= 0 else ""
        text = text[:start] + head + "\n" + body + ("\n" + tail if tail else "")
    with open(path, "w") as f:
        f.write(text)


def main(argv=None):
    ap = argparse.ArgumentParser(description="Side-by-side benchmark of muffra and grep.")
    ap.add_argument("--rounds", type=int, default=5, help="rounds (default 5)")
    ap.add_argument("--muffra", help="use this muffra binary instead of building build-bench/")
    ap.add_argument("--build-dir", default=BUILD, help="Release build folder (default build-bench)")
    ap.add_argument("--jobs", type=int, default=2, help="parallel build jobs (default 2)")
    ap.add_argument("--only", action="append", help="run only these commands (muffra always runs)")
    ap.add_argument("--markdown", action="store_true",
                    help="print the body of README's Performance section instead of the table")
    ap.add_argument("--update-readme", action="store_true",
                    help="also write that body into README.md's Performance section")
    args = ap.parse_args(argv)

    muffra_src = args.muffra or ensure_build(args.build_dir, args.jobs)
    facts = machine_facts()
    ensure_corpus()
    os.makedirs(OUT, exist_ok=True)
    scratch_root = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    tmp = tempfile.mkdtemp(prefix="muffra-bench-", dir=scratch_root)
    failures = []
    try:
        shutil.copy2(muffra_src, os.path.join(tmp, "muffra"))
        for name in ("MuffraLines.txt", "MuffraLinesRE.txt"):
            shutil.copy2(os.path.join(LISTS, name), os.path.join(tmp, name))
        cmds = commands(tmp)
        if args.only:
            cmds = [c for c in cmds if c[0] == "muffra" or c[0] in args.only]
        times = {n: [] for n, _ in cmds}
        cpus = {n: [] for n, _ in cmds}
        rss = {n: 0 for n, _ in cmds}
        hashes = {n: set() for n, _ in cmds}
        lines_out = {}
        trimmed = {}
        # Warm the page cache so that the first command is not charged for the disk.
        run_once("exec cat", os.path.join(tmp, "warm.out"), tmp)
        for rnd in range(args.rounds):
            shift = rnd % len(cmds)
            for name, cmd in cmds[shift:] + cmds[:shift]:
                out_path = os.path.join(tmp, "out.txt")
                secs, cpu, kib, status = run_once(cmd, out_path, tmp)
                if status != 0 and not (status == 1 and name.startswith("grep")):
                    failures.append(f"{name} exited with status {status} in round {rnd + 1}")
                times[name].append(secs)
                cpus[name].append(cpu)
                rss[name] = max(rss[name], kib)
                hashes[name].add(file_hash(out_path))
                if name not in trimmed:
                    trimmed[name], lines_out[name] = trimmed_hash(out_path)
                os.unlink(out_path)
            log(f"round {rnd + 1}/{args.rounds}: " +
                ", ".join(f"{n} {times[n][-1]:.2f}s" for n, _ in cmds))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    checks = []
    if len(hashes["muffra"]) == 1:
        checks.append(f"muffra's output was identical in all {args.rounds} rounds")
    else:
        failures.append(f"muffra's output differed between rounds ({len(hashes['muffra'])} "
                        "distinct hashes)")
    for ref in ("grep pipeline (C)", "grep pipeline (UTF-8)"):
        if ref in trimmed:
            if trimmed[ref] == trimmed["muffra"]:
                checks.append(f"muffra's output equals the {ref}'s, line ends trimmed")
            else:
                failures.append(f"muffra's output differs from the {ref}'s "
                                f"({lines_out['muffra']} against {lines_out[ref]} lines)")
    if failures:
        checks += ["FAILED: " + f for f in failures]

    results = {}
    for name, _ in cmds:
        results[name] = {"median": statistics.median(times[name]), "best": min(times[name]),
                         "cpu": statistics.median(cpus[name]),
                         "times": times[name], "rss_kib": rss[name],
                         "lines_out": lines_out[name]}
    table = render(results, facts, corpus_facts(), args.rounds, checks)
    with open(os.path.join(OUT, "results.md"), "w") as f:
        f.write(table)
    with open(os.path.join(OUT, "results.json"), "w") as f:
        json.dump({"facts": facts, "results": results, "checks": checks}, f, indent=1)
    print(readme_section(table) if args.markdown else table, end="")
    if args.update_readme:
        update_readme(readme_section(table))
        log("README.md: Performance section updated")
    for f in failures:
        log("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
