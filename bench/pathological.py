#!/usr/bin/env python3
"""Times muffra on adversarial patterns, each deciding 4095-byte hostile lines.

Entry point: main() (run as `bench/pathological.py`; `--help` lists options).
Cost: per entry one probe run over one line (cut off after --timeout seconds,
10 by default) and, when that is quick, one run over enough lines to take
about half a second; a few seconds per entry unless entries time out.

For each entry the list MuffraLinesRE.txt beside a copy of muffra holds that
one pattern (no exact list), and the input is N 4095-byte lines (copies of
one line, or fresh pseudo-random ones where a cache of matcher states would
otherwise help) built to make the matcher explore as much as it can; none of them
matches, so every line is written back. Time per line = (CPU time for N
lines - CPU time for no input) / N, CPU time being user + system time of the
muffra process (steadier than wall time on a shared machine). The answer is checked too: grep -v -i -E decides the
same line (every pattern here means the same in both syntaxes), and a line
that muffra drops although grep keeps it, or the other way round, is WRONG.
A run that dies on a signal (a stack overflow, say) is CRASH; one that does
not finish a single line in time is TIMEOUT.

Prints a Markdown table and writes it to bench/out/pathological.md. The exit
status is 1 when some entry is WRONG or CRASH, or, with --strict, when the
worst entry misses the 10 ms per line target; otherwise 0.
"""

import argparse
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run as bench_run  # noqa: E402  (the shared build step)

LINE = 4095
TARGET_MS = 10.0


def fill(unit, tail=""):
    """unit repeated up to LINE bytes, then tail, exactly LINE bytes in all."""
    body = LINE - len(tail)
    return (unit * (body // len(unit) + 1))[:body] + tail


def random_ab(seed):
    """Line k: a fixed pseudo-random line of the letters a and b, a new one for
    every k, so that no cache of matcher states carries over between lines."""
    def make_line(k):
        rng = random.Random(seed * 100003 + k)
        return "".join(rng.choice("ab") for _ in range(LINE))
    return make_line


def entries():
    nested29 = "(" * 28 + "(a)" + ")" * 28 + "*b"
    prefixes = "(" + "|".join(f"abcdefghij{k}" for k in range(100)) + ")z"
    optional = "a?" * 16 + "a" * 16
    return [
        ("(a|a)*b", "(a|a)*b", fill("a")),
        ("(a+)+b", "(a+)+b", fill("a")),
        ("(x+x+)+y", "(x+x+)+y", fill("x")),
        ("(.*a)+b", "(.*a)+b", fill("a")),
        ("(a|b|ab)*c", "(a|b|ab)*c", fill("ab")),
        ("(a|aa)+b", "(a|aa)+b", fill("a")),
        ("(.+)+x", "(.+)+x", fill("y")),
        (".*.*.*.*x", ".*.*.*.*x", fill("y")),
        (".*,.*,.*,.*,.*,[;]", ".*,.*,.*,.*,.*,[;]", fill(",")),
        ("((((a+)+)+)+)+b", "((((a+)+)+)+)+b", fill("a")),
        ("29 nested groups under *", nested29, fill("a")),
        ("a? x16 then a x16", optional, fill("a" * 15 + "-")),
        ("100 alternatives sharing a prefix", prefixes, fill("abcdefghij")),
        ("long near-miss literal", "a" * 40 + "b", fill("a")),
        ("\\< per word, repeated", "(\\<[A-Za-z0-9_]+[ ]*)+[;]", fill("word ")),
        ("\\< and \\> around .*", "\\<[A-Za-z]+\\>.*\\<[A-Za-z]+\\>.*\\<qq\\>", fill("ab ")),
        ("e-mail-like ^([A-Za-z0-9]+[._-]?)+@", "^([A-Za-z0-9]+[._-]?)+@example", fill("a")),
        ("([ ]+[^ ]+)* chains", "([ ]+[^ ]+)*[ ]+[=]", fill(" x")),
        ("((ab|a)(bc|b)(ca|c))+ chains", "((ab|a)(bc|b)(ca|c))+d", fill("abc")),
        # Every position opens a new combination of pending matches: a DFA over
        # the pattern needs 2^21 states, so a state cache keeps missing.
        ("a, 20 any bytes, z (state blow-up)", "a" + "." * 20 + "z", random_ab(7)),
        ("(a|b)*a(a|b)x12 z (state blow-up)", "(a|b)*a" + "(a|b)" * 12 + "z", random_ab(11)),
        # A window nearly as long as the line: every a opens a pending match
        # that stays live for 4,000 bytes, far past any state cache.
        ("a, 4,000 any bytes, z (long window)", "a" + "." * 4000 + "z", random_ab(13)),
        ("a, 4,000 any bytes, z, on a's only", "a" + "." * 4000 + "z", fill("a")),
    ]


def run_muffra(exe, data, timeout):
    """(CPU seconds, exit status or None on timeout, output bytes).

    CPU time (user + system, from the children's resource usage) rather than
    wall time: other work on the machine then barely moves the figure.
    """
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    try:
        proc = subprocess.run([exe], input=data, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return float(timeout), None, b""
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, proc.returncode, proc.stdout


def grep_keeps(pattern, line, timeout):
    try:
        proc = subprocess.run(["grep", "-v", "-i", "-E", "-e", pattern], input=line.encode() + b"\n",
                              capture_output=True, timeout=timeout, env={**os.environ, "LC_ALL": "C"})
    except subprocess.TimeoutExpired:
        return None
    if proc.returncode > 1:
        return None
    return proc.returncode == 0


def measure(exe, tmp, pattern, make_line, timeout, budget):
    """Times one entry; make_line(k) gives input line k (all 4095 bytes)."""
    with open(os.path.join(tmp, "MuffraLinesRE.txt"), "w") as f:
        f.write(pattern)

    def data(n):
        lines = [make_line(k) for k in range(n)]
        # muffra writes a kept line without its trailing spaces.
        return ("".join(x + "\n" for x in lines).encode(),
                "".join(x.rstrip(" ") + "\n" for x in lines).encode())

    startup = statistics.median(run_muffra(exe, b"", timeout)[0] for _ in range(3))
    one, written = data(1)
    secs, status, out = run_muffra(exe, one, timeout)
    if status is None:
        return {"status": "TIMEOUT", "ms": None, "kept": None}
    if status < 0:
        return {"status": f"CRASH (signal {-status})", "ms": None, "kept": None}
    kept = out == written
    per = max(secs - startup, 1e-6)
    n = int(min(200, max(3, budget / per)))
    many, written = data(n)
    secs, status, out = run_muffra(exe, many, max(timeout, 3 * per * n + 5))
    if status is None:
        return {"status": "TIMEOUT", "ms": None, "kept": kept}
    if status < 0:
        return {"status": f"CRASH (signal {-status})", "ms": None, "kept": kept}
    if out != (written if kept else b""):
        return {"status": "WRONG (answers differ between lines)", "ms": None, "kept": kept}
    return {"status": "ok", "ms": max(secs - startup, 0.0) / n * 1000, "kept": kept, "n": n}


def main(argv=None):
    ap = argparse.ArgumentParser(description="Adversarial patterns on 4095-byte lines.")
    ap.add_argument("--muffra", help="use this muffra binary instead of building build-bench/")
    ap.add_argument("--build-dir", default=bench_run.BUILD)
    ap.add_argument("--timeout", type=float, default=10.0,
                    help="seconds allowed for one line (default 10)")
    ap.add_argument("--budget", type=float, default=0.5,
                    help="seconds to aim for in the timed run (default 0.5)")
    ap.add_argument("--strict", action="store_true", help="exit 1 when the target is missed")
    args = ap.parse_args(argv)

    exe_src = args.muffra or bench_run.ensure_build(args.build_dir, 2)
    tmp = tempfile.mkdtemp(prefix="muffra-patho-")
    rows = []
    bad = False
    worst = None
    try:
        exe = os.path.join(tmp, "muffra")
        shutil.copy2(exe_src, exe)
        for name, pattern, line in entries():
            make_line = line if callable(line) else (lambda k, text=line: text)
            line = make_line(0)
            assert len(line) == LINE
            r = measure(exe, tmp, pattern, make_line, args.timeout, args.budget)
            expected = grep_keeps(pattern, line, 60)
            if r["kept"] is not None and expected is not None and r["kept"] != expected:
                r["status"] = "WRONG (" + ("kept" if r["kept"] else "dropped") + \
                    " a line that grep " + ("drops" if r["kept"] else "keeps") + ")"
            if not r["status"].startswith("ok") and not r["status"].startswith("TIMEOUT"):
                bad = True
            if r["status"] == "TIMEOUT":
                cost = float("inf")
                shown = f"> {args.timeout * 1000:.0f}"
            elif r["ms"] is None:
                cost = float("inf")
                shown = "-"
            else:
                cost = r["ms"]
                shown = f"{r['ms']:.3f}"
            if worst is None or cost > worst[0]:
                worst = (cost, name, shown)
            pat = pattern if len(pattern) <= 48 else pattern[:45] + "..."
            subj = line[:12].replace("|", "\\|") + "..."
            rows.append(f"| {name.replace('|', chr(92) + '|')} | `{pat.replace('|', chr(92) + '|')}` "
                        f"| `{subj}` | {shown} | {r['status']} |")
            print(rows[-1], file=sys.stderr, flush=True)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    met = worst[0] <= TARGET_MS
    text = ("| Entry | Pattern | Line (4095 bytes) | CPU ms per line | Status |\n"
            "| --- | --- | --- | ---: | --- |\n" + "\n".join(rows) + "\n\n"
            f"Worst: {worst[1]} at {worst[2]} ms (CPU) per line (target at most {TARGET_MS:.0f} ms: "
            f"{'met' if met else 'NOT met'}).\n")
    os.makedirs(bench_run.OUT, exist_ok=True)
    with open(os.path.join(bench_run.OUT, "pathological.md"), "w") as f:
        f.write(text)
    print(text, end="")
    return 1 if bad or (args.strict and not met) else 0


if __name__ == "__main__":
    sys.exit(main())
