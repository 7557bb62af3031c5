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

A second table (hostile_table; `--no-hostile` leaves it out, `--only-hostile`
runs it alone) times whole lists that cost work per byte on lines up to 1 MiB
(`a`, 4,000 dots, `z` on lines of a's; 100,000 realistic loops over 64 KiB
lines; 20,200 random entries, 200 of them `a...z`; `word.*word` and
`word +word` lists of 100, 10,000 and 100,000 entries over 64 KiB lines of
their first words, never a second, and the largest again over lines led by
a second word, both words in the wrong order) against the budget of work
per byte that regex/RegBudgets.h names, REG_SET_WORK_NS_PER_BYTE, with grep
beside it; every run under the caps of bench/run.py. Its rows take up to a
minute each (the time cap).

`--literals` runs only a third table: the word-pair lists with grep,
ripgrep and a previous build (`--old`) beside muffra in the same run, its
start-up and its cost per MB after it, and whether each program kept every
line (none matches); written to bench/out/literals.md.

Prints the Markdown tables and writes them to bench/out/pathological.md. The exit
status is 1 when some entry is WRONG or CRASH, or, with --strict, when the
worst entry misses the 10 ms per line target; otherwise 0.
"""

import argparse
import os
import random
import re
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


# ---- Hostile lists on long lines ---------------------------------------------
#
# The second table: whole lists that cost work per byte, on lines up to 1 MiB,
# against the budget of work per byte that RegBudgets.h names
# (REG_SET_WORK_NS_PER_BYTE). Each row: one list and one input, muffra and
# grep -v -i -E -f each run under the caps of bench/run.py (memory and wall
# time; a command past one is shown so), CPU medians of --hostile-rounds runs,
# muffra's start-up (the same list on empty input) subtracted before the
# cost per byte is taken.

HOSTILE_TIME_CAP = 60.0
HOSTILE_SEED = 17


def budget_ns_per_byte():
    """REG_SET_WORK_NS_PER_BYTE as regex/RegBudgets.h defines it."""
    import re
    with open(os.path.join(bench_run.REPO, "regex", "RegBudgets.h")) as f:
        m = re.search(r"REG_SET_WORK_NS_PER_BYTE\s*=\s*(\d+)", f.read())
    return int(m.group(1)) if m else None


def hostile_cases(real_lines):
    """(name, list entries, input lines, description of the input)."""
    rng = random.Random(HOSTILE_SEED)
    window = "a" + "." * 4000 + "z"
    cases = []
    for size, label in ((64 << 10, "64 KiB"), (256 << 10, "256 KiB"), (1 << 20, "1 MiB")):
        cases.append((f"a, 4,000 any bytes, z; a line of {label} of a's", [window], ["a" * size],
                      f"one line of {label}, a's only"))
    # With the z the line is walked: its first 4,000 bytes each meet a new
    # set of live states (up to 4,000 of them), a cost paid once per line;
    # from there the set stays the same and the walk is one look-up a byte.
    for size, label in ((64 << 10, "64 KiB"), (256 << 10, "256 KiB"), (1 << 20, "1 MiB")):
        cases.append((f"a, 4,000 any bytes, z; {label} of a's ending in z", [window], ["a" * (size - 1) + "z"],
                      f"one line of {label}, a's then z (matches: walked to the end)"))
    # Realistic loops: two words of a corpus line with .* or ' +' between.
    words = sorted({w for line in real_lines[:200000] for w in re.findall(r"[A-Za-z_]{4,}", line)})
    loops = set()
    while len(loops) < 100_000:
        a, b = rng.choice(words), rng.choice(words)
        loops.add(f"{a}.*{b}" if rng.random() < 0.5 else f"{a} +{b}")
    text = " ".join(real_lines[:40000])
    long_lines = [text[k:k + (64 << 10)] for k in range(0, min(len(text), 2 << 20), 64 << 10)]
    cases.append(("100,000 loops (word.*word, word +word)", sorted(loops), long_lines,
                  f"{len(long_lines)} lines of 64 KiB of the real-log corpus"))
    # Two words with .* or ' +' between, over lines that hold first words
    # only: every first word leaves a pending match that no second word ends.
    for size, label, reordered in literal_rows():
        entries, first_lines = literal_family(real_lines, size)
        if reordered:
            cases.append((f"{label} word.*word / word +word", entries, wrong_order(entries, first_lines),
                          f"{len(first_lines)} lines of 64 KiB, a second word, then first words"))
        else:
            cases.append((f"{label} word.*word / word +word", entries, first_lines,
                          f"{len(first_lines)} lines of 64 KiB of first words, never a second"))
    # Random entries, 200 of them of the a...z shape.
    alphabet = "abcdefghijklmnopqrstuvwxyz0123456789_-"
    entries = ["".join(rng.choice(alphabet) for _ in range(rng.randint(6, 12))) for _ in range(20_000)]
    for _ in range(200):
        x, y = rng.choice("abcdefghijklmnopqrstuvwxyz"), rng.choice("abcdefghijklmnopqrstuvwxyz")
        entries.append(x + "." * rng.randint(500, 4000) + y)
    cases.append(("20,200 random entries, 200 of them a...z", entries, real_lines[:2000],
                  "the first 2,000 lines of the real-log corpus"))
    return cases


# ---- Word pairs over lines of first words -------------------------------------
#
# `word.*word` and `word +word` lists of 100 to 100,000 entries, both words
# from the real-log corpus, the first ones from one half of its words and the
# second ones from the other half (none of them inside a first word); the
# input is 64 KiB lines of the list's first words, so that no entry matches
# and every line holds many entries' first word. Rows of the hostile table
# (the work budget), and a table of their own (--literals) with grep, ripgrep
# and, given --old, a previous build beside muffra in the same run.

LITERAL_SIZES = (100, 10_000, 100_000)
LITERAL_SEED = 23
LITERAL_LINE = 64 << 10
LITERAL_BYTES = 4 << 20


def literal_family(real_lines, size, seed=LITERAL_SEED):
    """(entries, input lines) of the word-pair family with `size` entries."""
    rng = random.Random(seed)
    words = sorted({w for line in real_lines for w in re.findall(r"[A-Za-z_]{4,}", line)})
    rng.shuffle(words)
    firsts, seconds = words[:len(words) // 2], words[len(words) // 2:]
    joined = " ".join(firsts).lower()
    seconds = [w for w in seconds if w.lower() not in joined]
    entries = set()
    while len(entries) < size:
        a, b = rng.choice(firsts), rng.choice(seconds)
        entries.add(f"{a}.*{b}" if rng.random() < 0.5 else f"{a} +{b}")
    used = sorted({re.match(r"[A-Za-z_]+", e).group(0) for e in entries})
    lines, total = [], 0
    while total < LITERAL_BYTES:
        parts, n = [], 0
        while n < LITERAL_LINE:
            w = rng.choice(used)
            parts.append(w)
            n += len(w) + 1
        line = " ".join(parts)[:LITERAL_LINE]
        line = line[:line.rfind(" ")]
        lines.append(line)
        total += len(line) + 1
    return sorted(entries), lines


def wrong_order(entries, lines, seed=LITERAL_SEED):
    """The family's lines, each led by the second word of one of its entries:
    a line holds both words of many entries, the second before every first,
    so none matches. Second words that hold a first word are left out (with
    another entry's second word after it, such a word alone would match)."""
    rng = random.Random(seed)
    pairs = [re.split(r"\.\*| \+", e) for e in entries]
    firsts = {a.lower() for a, _ in pairs}
    seconds = sorted({b for _, b in pairs if not any(a in b.lower() for a in firsts)})
    return [rng.choice(seconds) + " " + line for line in lines]


def literal_rows():
    """(entries, label, lines-maker) of the word-pair table and hostile rows:
    each size over lines of first words, and the largest one again with both
    words in the wrong order on every line."""
    rows = [(size, f"{size:,}", False) for size in LITERAL_SIZES]
    rows.append((LITERAL_SIZES[-1], f"{LITERAL_SIZES[-1]:,}, both words in the wrong order", True))
    return rows


def literal_table(exe_src, old_exe, rounds):
    """The word-pair family with its peers, as Markdown."""
    real_path = bench_run.ensure_corpus("real")
    with open(real_path, "rb") as f:
        real_lines = [l.decode("latin-1").rstrip("\r\n ") for _, l in zip(range(200000), f)]
    peers = [("muffra", "exec {tmp}/muffra")]
    if old_exe:
        peers.append(("previous build", "exec {tmp}/old/muffra"))
    peers.append(("grep", "LC_ALL=C exec grep -v -i -E -f {tmp}/MuffraLinesRE.txt"))
    if shutil.which("rg"):
        peers.append(("ripgrep", "exec rg --no-unicode -v -i -f {tmp}/MuffraLinesRE.txt"))
    rows = ["| Entries | Input MB | " + " | ".join(f"{n} CPU s (start-up s)" for n, _ in peers)
            + " | muffra ms per MB after start-up | lines kept |",
            "| ---: | ---: | " + " | ".join("---:" for _ in peers) + " | ---: | --- |"]
    tmp = tempfile.mkdtemp(prefix="muffra-literal-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        shutil.copy2(exe_src, os.path.join(tmp, "muffra"))
        if old_exe:
            os.makedirs(os.path.join(tmp, "old"))
            shutil.copy2(old_exe, os.path.join(tmp, "old", "muffra"))
        for size, label, reordered in literal_rows():
            entries, lines = literal_family(real_lines, size)
            if reordered:
                lines = wrong_order(entries, lines)
            text = "".join(e + "\n" for e in entries)
            for folder in (tmp, os.path.join(tmp, "old")):
                if os.path.isdir(folder):
                    with open(os.path.join(folder, "MuffraLinesRE.txt"), "w", encoding="latin-1") as f:
                        f.write(text)
            in_path = os.path.join(tmp, "input.txt")
            with open(in_path, "w", encoding="latin-1") as f:
                f.write("".join(l + "\n" for l in lines))
            nbytes = os.path.getsize(in_path)
            cells, outputs, per_mb = [], {}, ""
            for name, cmd in peers:
                cmd = cmd.format(tmp=tmp)
                out = os.path.join(tmp, f"out-{len(outputs)}.txt")
                results = {}
                for what, path in (("start", "/dev/null"), ("run", in_path)):
                    cpus, status = [], None
                    for _ in range(rounds if name != "grep" or what == "run" else 1):
                        _, cpu, _, status = bench_run.run_once(cmd, path, out, tmp, timeout=HOSTILE_TIME_CAP)
                        if status in (bench_run.PAST_TIME_CAP, bench_run.PAST_MEMORY_CAP):
                            break
                        cpus.append(cpu)
                    results[what] = (statistics.median(cpus) if len(cpus) and status not in
                                     (bench_run.PAST_TIME_CAP, bench_run.PAST_MEMORY_CAP) else None, status)
                    if what == "run" and results[what][0] is not None:
                        with open(out, "rb") as f:
                            outputs[name] = [l.rstrip(b"\r\n ") for l in f.read().split(b"\n")]
                run_cpu, run_status = results["run"]
                start_cpu = results["start"][0]
                if run_cpu is None:
                    cells.append(bench_run.past_cap_cell(run_status, time_cap=HOSTILE_TIME_CAP))
                else:
                    cells.append(f"{run_cpu:.3f} ({start_cpu if start_cpu is not None else 0:.3f})")
                    if name == "muffra":
                        per_mb = f"{max(run_cpu - (start_cpu or 0.0), 0.0) / (nbytes / 1e6) * 1e3:.1f}"
            # No line matches (no second word stands in a line, not even
            # inside a first word, or only before every first word), so the
            # model keeps every line.
            model = [l.encode("latin-1").rstrip(b"\r\n ") for l in lines] + [b""]
            same = [n for n in outputs if outputs[n] == model]
            differ = [n for n in outputs if outputs[n] != model]
            verdict = ("every line, as the model: " + ", ".join(same) if same else "") + \
                ("; NOT as the model: " + ", ".join(differ) if differ else "")
            rows.append(f"| {label} | {nbytes / 1e6:.2f} | " + " | ".join(cells) + f" | {per_mb} | {verdict} |")
            print(rows[-1], file=sys.stderr, flush=True)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return ("Word pairs over 64 KiB lines of first words, never a second (`bench/pathological.py --literals`): "
            f"CPU medians of {rounds} runs (grep's start-up once), each program's start-up its CPU time on "
            "empty input; none of the lines matches, so every program keeps every line; "
            + bench_run.caps_text(time_cap=HOSTILE_TIME_CAP) + ".\n\n" + "\n".join(rows) + "\n")


def hostile_table(exe_src, rounds):
    """The table as Markdown, and whether every muffra row met the budget."""
    budget = budget_ns_per_byte()
    real_path = bench_run.ensure_corpus("real")
    with open(real_path, "rb") as f:
        real_lines = [l.decode("latin-1").rstrip("\r\n ") for _, l in zip(range(200000), f)]
    rows = ["| List | Input | MB | muffra CPU s | start-up s | muffra ns per byte | budget | grep CPU s |",
            "| --- | --- | ---: | ---: | ---: | ---: | --- | ---: |"]
    all_met = True
    tmp = tempfile.mkdtemp(prefix="muffra-hostile-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        shutil.copy2(exe_src, os.path.join(tmp, "muffra"))
        for name, entries, lines, what in hostile_cases(real_lines):
            with open(os.path.join(tmp, "MuffraLinesRE.txt"), "w", encoding="latin-1") as f:
                f.write("".join(e + "\n" for e in entries))
            in_path = os.path.join(tmp, "input.txt")
            with open(in_path, "w", encoding="latin-1") as f:
                f.write("".join(l + "\n" for l in lines))
            nbytes = os.path.getsize(in_path)
            out = os.path.join(tmp, "out.txt")

            def median_cpu(cmd, path, n):
                cpus = []
                for _ in range(n):
                    _, cpu, _, status = bench_run.run_once(cmd, path, out, tmp, timeout=HOSTILE_TIME_CAP)
                    if status in (bench_run.PAST_TIME_CAP, bench_run.PAST_MEMORY_CAP):
                        return None, status
                    cpus.append(cpu)
                return statistics.median(cpus), None

            start, _ = median_cpu(f"exec {tmp}/muffra", "/dev/null", rounds)
            cpu, cap = median_cpu(f"exec {tmp}/muffra", in_path, rounds)
            gcpu, gcap = median_cpu(f"LC_ALL=C exec grep -v -i -E -f {tmp}/MuffraLinesRE.txt", in_path, 1)
            if cpu is None:
                cell = bench_run.past_cap_cell(cap, time_cap=HOSTILE_TIME_CAP)
                ns = None
                verdict = "NOT met"
                all_met = False
                cpu_text = cell
            else:
                ns = max(cpu - (start or 0.0), 0.0) / nbytes * 1e9
                met = budget is not None and ns <= budget
                all_met = all_met and met
                verdict = f"{budget} ns: {'met' if met else 'NOT met'}"
                cpu_text = f"{cpu:.3f}"
            gtext = f"{gcpu:.3f}" if gcpu is not None else bench_run.past_cap_cell(gcap, time_cap=HOSTILE_TIME_CAP)
            rows.append(f"| {name} | {what} | {nbytes / 1e6:.2f} | {cpu_text} | "
                        f"{start:.3f} | {'' if ns is None else f'{ns:.1f}'} | {verdict} | {gtext} |")
            print(rows[-1], file=sys.stderr, flush=True)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    text = ("Hostile lists on long lines (`bench/pathological.py`, second table): CPU medians of "
            f"{rounds} runs; muffra's work per byte is its CPU time less its start-up on the same list, "
            f"over the input's bytes, against the budget `REG_SET_WORK_NS_PER_BYTE` ({budget} ns per byte, "
            "`regex/RegBudgets.h`); grep ran once; "
            + bench_run.caps_text(time_cap=HOSTILE_TIME_CAP) + ".\n\n" + "\n".join(rows) + "\n")
    return text, all_met


def main(argv=None):
    ap = argparse.ArgumentParser(description="Adversarial patterns on 4095-byte lines.")
    ap.add_argument("--muffra", help="use this muffra binary instead of building build-bench/")
    ap.add_argument("--build-dir", default=bench_run.BUILD)
    ap.add_argument("--timeout", type=float, default=10.0,
                    help="seconds allowed for one line (default 10)")
    ap.add_argument("--budget", type=float, default=0.5,
                    help="seconds to aim for in the timed run (default 0.5)")
    ap.add_argument("--strict", action="store_true", help="exit 1 when the target is missed")
    ap.add_argument("--no-hostile", action="store_true", help="leave out the table of hostile lists")
    ap.add_argument("--only-hostile", action="store_true", help="only the table of hostile lists")
    ap.add_argument("--hostile-rounds", type=int, default=3, help="runs of each hostile row (default 3)")
    ap.add_argument("--literals", action="store_true",
                    help="only the word-pair table, with grep, ripgrep and --old beside muffra")
    ap.add_argument("--old", help="a previous muffra build for the word-pair table")
    args = ap.parse_args(argv)

    exe_src = args.muffra or bench_run.ensure_build(args.build_dir, 2)
    if args.literals:
        text = literal_table(exe_src, args.old, args.hostile_rounds)
        os.makedirs(bench_run.OUT, exist_ok=True)
        with open(os.path.join(bench_run.OUT, "literals.md"), "w") as f:
            f.write(text)
        print(text, end="")
        return 0
    if args.only_hostile:
        text, _ = hostile_table(exe_src, args.hostile_rounds)
        os.makedirs(bench_run.OUT, exist_ok=True)
        with open(os.path.join(bench_run.OUT, "hostile.md"), "w") as f:
            f.write(text)
        print(text, end="")
        return 0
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
    if not args.no_hostile:
        hostile, _ = hostile_table(exe_src, args.hostile_rounds)
        text += "\n" + hostile
    os.makedirs(bench_run.OUT, exist_ok=True)
    with open(os.path.join(bench_run.OUT, "pathological.md"), "w") as f:
        f.write(text)
    print(text, end="")
    return 1 if bad or (args.strict and not met) else 0


if __name__ == "__main__":
    sys.exit(main())
