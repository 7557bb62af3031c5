#!/usr/bin/env python3
"""How muffra's cost grows with its lists and its lines, side by side with
grep and ripgrep on the same input.

Entry point: run_all() (bench/run.py calls it; `bench/scaling.py` alone runs
it on the real-log corpus with the Release build of build-bench/). Cost: a
few minutes: every list size and line length below, ROUNDS runs of each
command, each run cut off after TIMEOUT seconds.

Three tables, each from the real-log corpus (bench/make_reallog.py):
  * patterns: 1, 10, 100, 1,000 and 10,000 expressions mined from the
    corpus's lines in two shapes: "words" (2 to 4 consecutive words of a
    line, with what stands between them; half anchored with `^` at the
    line's start; digit runs as `[0-9]+`) and "word.*word" (two words of one
    line, in order); decided over the first SCALE_LINES lines of the corpus,
    no exact list. muffra against `grep -v -i -E -f` and
    `rg --no-unicode -v -i -f`, the outputs compared after the end trim;
  * exact entries: 10 to 10^6 distinct lines of the corpus (past its own
    distinct lines, numbered variants of them), no pattern list: start-up
    (empty input), peak RSS against the list file's size, and the same input
    against `grep -v -x -i -F -f` and `rg --no-unicode -v -x -i -f` (the
    entries as escaped literals, see bench/run.py);
  * line length: the corpus's text cut into lines of 80 B to 1 MiB (about
    LENGTH_BYTES in all) with the real-log patterns: muffra against grep,
    ripgrep and cat.
Times are CPU (user + system) medians; "muffra / grep" is the median over
rounds of muffra's CPU time over grep's in the same round.
"""

import os
import random
import re
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run as bench  # noqa: E402  (build, corpora, runner, ripgrep syntax)

SCALE_LINES = 20_000
LARGE_SCALE_LINES = 1_000_000  # the second input of the per-MB slope (the whole corpus: the slope then stands well above the noise of a shared machine)
PATTERN_SIZES = [1, 10, 100, 1_000, 10_000]
SHAPES = ["words", "word.*word"]
EXACT_SIZES = [10, 1_000, 100_000, 1_000_000]
LINE_LENGTHS = [80, 4096, 65536, 1 << 20]
LENGTH_BYTES = 8 << 20
TIMEOUT = 60.0
SEED = 13

# Targets of the pattern table.
TARGET_CLIFF = 3.0        # cost per MB at 10,000 patterns over that at 100 (slope, start-up apart)
TARGET_STARTUP_MS = 50.0  # start-up at 10,000 patterns
TARGET_RSS_10K_MB = 64.0
TARGET_EXACT_START_S = 1.0
TARGET_EXACT_RSS = 2.0    # peak RSS over the list file's size at 10^6 entries

WORD = re.compile(rb"[A-Za-z0-9_]+")
DIGITS = re.compile(rb"[0-9]+")


def _escaped(b):
    c = bytes([b])
    if c in b".*+?()|^$\\":
        return b"\\" + c
    if c == b"[":
        return b"[[]"
    if c in b"{}":
        return b"[" + c + b"]"
    return c


ESCAPED = [_escaped(b) for b in range(256)]


def literal(text):
    """`text` as an expression that matches it in muffra and in grep -E alike
    (letters stay letters: both fold them), digit runs as `[0-9]+`."""
    out = []
    for k, part in enumerate(DIGITS.split(text)):
        if k:
            out.append(b"[0-9]+")
        out.append(b"".join(map(ESCAPED.__getitem__, part)))
    return b"".join(out)


def corpus_lines(path, limit=None):
    lines = []
    with open(path, "rb") as f:
        for line in f:
            lines.append(line.rstrip(b"\n"))
            if limit is not None and len(lines) >= limit:
                break
    return lines


def mined_patterns(lines, shape, r, max_attempts=None, distinct=True):
    """Expressions of the given shape from `lines`, one after the other, from
    at most max_attempts draws (None: no bound); each one new unless
    distinct is false (the draws as they come: the real-log corpus holds only
    about 10,000 distinct "words" expressions, a long list repeats them)."""
    seen = set()
    attempts = 0
    while max_attempts is None or attempts < max_attempts:
        attempts += 1
        line = r.choice(lines).rstrip(b"\r ")
        if b"\r" in line or b"\x1a" in line:
            continue  # a list file would split the entry there
        words = list(WORD.finditer(line))
        if shape == "words":
            if len(words) < 2:
                continue
            k = r.randint(2, min(4, len(words)))
            if r.random() < 0.5:
                pattern = b"^" + literal(line[:words[k - 1].end()])
            else:
                i = r.randrange(len(words) - k + 1)
                pattern = literal(line[words[i].start():words[i + k - 1].end()])
        else:
            long_words = [w for w in words if len(w.group(0)) >= 3]
            if len(long_words) < 2:
                continue
            i, j = sorted(r.sample(range(len(long_words)), 2))
            pattern = literal(long_words[i].group(0)) + b".*" + literal(long_words[j].group(0))
        if not distinct:
            yield pattern
        elif pattern not in seen:
            seen.add(pattern)
            yield pattern


def mine_patterns(lines, count, shape, r):
    """`count` distinct expressions of the given shape from `lines`."""
    out = []
    if count <= 0:
        return out
    for pattern in mined_patterns(lines, shape, r, count * 200):
        out.append(pattern)
        if len(out) >= count:
            break
    return out


def measure(cmds, in_path, tmp, rounds, compare=None):
    """Runs each (name, shell command) `rounds` times over in_path; returns
    {name: {"cpu": median, "cpus": [...], "rss_kib": peak, "trimmed": hash,
    "timeout": bool, "cap": None or the cap it passed}}. A command stopped
    at a cap (bench/run.py's run_once) is not run again."""
    res = {n: {"cpus": [], "rss_kib": 0, "trimmed": None, "timeout": False, "cap": None, "error": None}
           for n, _ in cmds}
    for rnd in range(rounds):
        shift = rnd % len(cmds)
        for name, cmd in cmds[shift:] + cmds[:shift]:
            if res[name]["timeout"]:
                continue
            out_path = os.path.join(tmp, "out.txt")
            err_path = os.path.join(tmp, "err.txt")
            _, cpu, kib, status = bench.run_once(cmd, in_path, out_path, tmp, timeout=TIMEOUT, err_path=err_path)
            if status in (bench.PAST_TIME_CAP, bench.PAST_MEMORY_CAP):
                res[name]["timeout"] = True  # stopped at a cap: not run again
                res[name]["cap"] = status
            elif status not in (0, 1):
                with open(err_path, "rb") as f:
                    first = f.read().decode("utf-8", "replace").strip().splitlines()[-1:] or [""]
                res[name]["timeout"] = True  # not run again, shown as failed
                res[name]["error"] = f"{name} exited with status {status}: {first[0][:200]}"
            else:
                res[name]["cpus"].append(cpu)
                res[name]["rss_kib"] = max(res[name]["rss_kib"], kib)
                if res[name]["trimmed"] is None:
                    res[name]["trimmed"] = bench.trimmed_hash(out_path)
            os.unlink(out_path)
    for r in res.values():
        r["cpu"] = statistics.median(r["cpus"]) if r["cpus"] and not r["timeout"] else None
    return res


def paired(res, a, b):
    xs = [x / y for x, y in zip(res[a]["cpus"], res[b]["cpus"]) if y > 0]
    return statistics.median(xs) if xs and not res[a]["timeout"] and not res[b]["timeout"] else None


def fmt(x, form=".3f", none="past cap"):
    return none if x is None else format(x, form)


def cpu_cell(r):
    """A command's CPU median, or which cap stopped it."""
    if r["cap"] is not None:
        return bench.past_cap_cell(r["cap"], time_cap=TIMEOUT)
    return fmt(r["cpu"])


def agree(res, names, what, failures):
    """muffra's trimmed output against each peer's; differences and commands
    that failed are failures."""
    for n, r in res.items():
        if r["error"]:
            failures.append(f"scaling {what}: {r['error']}")
    for n in names:
        if n in res and res[n]["trimmed"] is not None and res["muffra"]["trimmed"] is not None:
            if res[n]["trimmed"] != res["muffra"]["trimmed"]:
                failures.append(f"scaling {what}: muffra's output differs from {n}'s "
                                f"({res['muffra']['trimmed'][1]} against {res[n]['trimmed'][1]} lines)")


def setup(tmp, muffra_src):
    for name in os.listdir(tmp):
        path = os.path.join(tmp, name)
        if os.path.isfile(path):
            os.unlink(path)
    shutil.copy2(muffra_src, os.path.join(tmp, "muffra"))


def pattern_table(muffra_src, lines, in_path, large_path, rounds, with_rg, tmp, failures, data):
    mb = os.path.getsize(in_path) / 1e6
    large_mb = os.path.getsize(large_path) / 1e6
    rows = ["| shape | patterns | muffra CPU s | start-up ms | muffra ms per MB | x its cost at 100 | grep CPU s | "
            "rg CPU s | muffra / grep | muffra / rg | peak RSS MB |",
            "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"]
    verdicts = []
    for shape in SHAPES:
        base = None
        for n in PATTERN_SIZES:
            r = random.Random(f"{SEED}-{shape}-{n}")
            patterns = mine_patterns(lines, n, shape, r)
            setup(tmp, muffra_src)
            with open(os.path.join(tmp, "MuffraLinesRE.txt"), "wb") as f:
                f.write(b"".join(p + b"\n" for p in patterns))
            bench.write_rg_patterns(os.path.join(tmp, "MuffraLinesRE.txt"), os.path.join(tmp, "patterns.rg"))
            cmds = [("muffra", f"exec {tmp}/muffra"),
                    ("grep", f"LC_ALL=C exec grep -v -i -E -f {tmp}/MuffraLinesRE.txt")]
            if with_rg:
                cmds.append(("rg", f"exec rg --no-unicode -v -i -f {tmp}/patterns.rg"))
            res = measure(cmds, in_path, tmp, rounds)
            agree(res, ["grep", "rg"], f"{shape} x{n}", failures)
            start = measure([("muffra", f"exec {tmp}/muffra")], "/dev/null", tmp, max(rounds, 5))
            large = measure([("muffra", f"exec {tmp}/muffra")], large_path, tmp, rounds)
            cpu = res["muffra"]["cpu"]
            # Cost per MB: the slope between the two input sizes, so that
            # start-up (the list's compile, the first states) is not in it.
            per_mb = ((large["muffra"]["cpu"] - cpu) / (large_mb - mb) * 1000
                      if cpu is not None and large["muffra"]["cpu"] is not None else None)
            if n == 100:
                base = per_mb
            rel = per_mb / base if base and per_mb is not None and n >= 100 else None
            rss = max(res["muffra"]["rss_kib"], start["muffra"]["rss_kib"]) / 1024
            startup_ms = start["muffra"]["cpu"] * 1000 if start["muffra"]["cpu"] is not None else None
            pg = paired(res, "muffra", "grep")
            pr = paired(res, "muffra", "rg") if with_rg else None
            rows.append(f"| {shape} | {len(patterns):,} | {cpu_cell(res['muffra'])} | {fmt(startup_ms, '.1f')} | "
                        f"{fmt(per_mb, '.1f')} | {fmt(rel, '.2f', '')} | {cpu_cell(res['grep'])} | "
                        f"{cpu_cell(res['rg']) if with_rg else 'n/a'} | {fmt(pg, '.2f', '')} | "
                        f"{fmt(pr, '.2f', '') if with_rg else 'n/a'} | {rss:.1f} |")
            data.append({"table": "patterns", "shape": shape, "n": len(patterns), "muffra_cpu": cpu,
                         "grep_cpu": res["grep"]["cpu"], "rg_cpu": res["rg"]["cpu"] if with_rg else None,
                         "paired_grep": pg, "paired_rg": pr, "startup_ms": startup_ms, "rss_mb": rss,
                         "rel100": rel})
            if n == 10_000:
                verdicts.append(f"{shape}: 10,000 patterns cost {fmt(rel, '.1f', '?')}x per MB what 100 do "
                                f"(target at most {TARGET_CLIFF:.0f}x: "
                                f"{'met' if rel is not None and rel <= TARGET_CLIFF else 'NOT met'}), "
                                f"start-up {fmt(startup_ms, '.0f', '?')} ms (target at most "
                                f"{TARGET_STARTUP_MS:.0f} ms: "
                                f"{'met' if startup_ms is not None and startup_ms <= TARGET_STARTUP_MS else 'NOT met'}), "
                                f"peak RSS {rss:.0f} MB (budget {TARGET_RSS_10K_MB:.0f} MB: "
                                f"{'met' if rss <= TARGET_RSS_10K_MB else 'NOT met'})")
            behind = [peer for peer, p in (("grep", pg), ("rg", pr)) if p is not None and p > 1.0]
            if behind:
                verdicts.append(f"{shape} x{n:,}: muffra behind {' and '.join(behind)}")
            bench.log(f"scaling {shape} x{n}: muffra {fmt(cpu)}s grep {cpu_cell(res['grep'])}s"
                      + (f" rg {fmt(res['rg']['cpu'])}s" if with_rg else ""))
    floor = measure([("cat", "exec cat")], "/dev/null", tmp, max(rounds, 5))["cat"]["cpu"]
    text = (f"**Patterns** (mined from the real-log corpus, decided over its first {SCALE_LINES:,} lines, "
            f"{mb:.1f} MB, no exact list; start-up is the CPU time of a run on empty input, process start "
            f"included: `cat` takes {fmt(floor * 1000 if floor is not None else None, '.1f')} ms the same "
            "way; muffra's cost per MB is the slope between that input and the first "
            f"{LARGE_SCALE_LINES:,} lines ({large_mb:.1f} MB), so start-up is not in it; `x its cost at "
            "100` is that cost over the same shape's at 100 patterns; at small sizes the start of each "
            "process is most of every command's time; " + bench.caps_text(time_cap=TIMEOUT) + "):\n\n" + "\n".join(rows) + "\n\n"
            + ("; ".join(verdicts) + ".\n" if verdicts else ""))
    return text


def exact_table(muffra_src, lines, in_path, rounds, with_rg, tmp, failures, data):
    mb = os.path.getsize(in_path) / 1e6
    # Entries that mean the same to grep -x: no trailing CR or space.
    # (and none of the bytes that end a list entry).
    distinct = list(dict.fromkeys(l for l in lines if l and l == l.rstrip(b"\r ") and b"\0" not in l
                                  and b"\r" not in l and b"\x1a" not in l))
    random.Random(SEED).shuffle(distinct)
    rows = ["| exact entries | list MB | start-up CPU s | start-up peak RSS MB | RSS / list size | "
            "muffra CPU s | grep CPU s | rg CPU s | muffra / grep | muffra / rg |",
            "| ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"]
    verdicts = []
    for n in EXACT_SIZES:
        entries = distinct[:n]
        k = 0
        while len(entries) < n:
            entries.append(distinct[k % len(distinct)] + b" #" + str(k).encode())
            k += 1
        setup(tmp, muffra_src)
        exact = os.path.join(tmp, "MuffraLines.txt")
        with open(exact, "wb") as f:
            f.write(b"\n".join(entries))  # no closing break: no empty entry
        size_mb = os.path.getsize(exact) / 1e6
        cmds = [("muffra", f"exec {tmp}/muffra"),
                ("grep", f"LC_ALL=C exec grep -v -x -i -F -f {exact}")]
        if with_rg:
            bench.write_rg_exact(exact, os.path.join(tmp, "exact.rg"))
            cmds.append(("rg", f"exec rg --no-unicode -v -x -i -f {tmp}/exact.rg"))
        res = measure(cmds, in_path, tmp, rounds)
        agree(res, ["grep", "rg"], f"exact x{n}", failures)
        start = measure([("muffra", f"exec {tmp}/muffra")], "/dev/null", tmp, rounds)
        srss = start["muffra"]["rss_kib"] / 1024
        scpu = start["muffra"]["cpu"]
        pg = paired(res, "muffra", "grep")
        pr = paired(res, "muffra", "rg") if with_rg else None
        # Against a list under a megabyte the process's own few MB dominate.
        ratio = srss / size_mb / (1e6 / (1 << 20)) if size_mb >= 1 else None
        rows.append(f"| {n:,} | {size_mb:.2f} | {fmt(scpu)} | {srss:.1f} | {fmt(ratio, '.2f', '')} | "
                    f"{cpu_cell(res['muffra'])} | {cpu_cell(res['grep'])} | "
                    f"{cpu_cell(res['rg']) if with_rg else 'n/a'} | {fmt(pg, '.2f', '')} | "
                    f"{fmt(pr, '.2f', '') if with_rg else 'n/a'} |")
        data.append({"table": "exact", "n": n, "list_mb": size_mb, "startup_cpu": scpu, "startup_rss_mb": srss,
                     "rss_ratio": ratio, "muffra_cpu": res["muffra"]["cpu"], "grep_cpu": res["grep"]["cpu"],
                     "rg_cpu": res["rg"]["cpu"] if with_rg else None})
        if n == 1_000_000:
            verdicts.append(f"10^6 entries start in {fmt(scpu, '.2f', '?')} s of CPU (target under "
                            f"{TARGET_EXACT_START_S:.0f} s: {'met' if scpu is not None and scpu < TARGET_EXACT_START_S else 'NOT met'}) "
                            f"with a peak RSS of {fmt(ratio, '.2f', '?')}x the list file (target at most "
                            f"{TARGET_EXACT_RSS:.0f}x: {'met' if ratio is not None and ratio <= TARGET_EXACT_RSS else 'NOT met'})")
        bench.log(f"scaling exact x{n}: start {fmt(scpu)}s {srss:.1f} MB, muffra {fmt(res['muffra']['cpu'])}s")
    return (f"**Exact entries** (distinct lines of the real-log corpus, numbered variants past those; no "
            f"pattern list; decided over the same {mb:.1f} MB; RSS / list size compares MiB with MiB; "
            + bench.caps_text(time_cap=TIMEOUT) + "):\n\n"
            + "\n".join(rows) + "\n\n" + ("; ".join(verdicts) + ".\n" if verdicts else ""))


def length_table(muffra_src, lines, rounds, with_rg, tmp, failures, data):
    text = b" ".join(l.rstrip(b"\r ") for l in lines)
    rows = ["| line length | lines | muffra CPU s | muffra ms per MB | grep CPU s | rg CPU s | cat CPU s | "
            "muffra / grep | muffra / rg | peak RSS MB |",
            "| ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"]
    for length in LINE_LENGTHS:
        setup(tmp, muffra_src)
        bench.write_lists(tmp, os.path.join(HERE, "lists-real"))
        os.unlink(os.path.join(tmp, "MuffraLines.txt"))  # the regex half, as grep -E does
        in_path = os.path.join(tmp, "lines.txt")
        count = max(1, LENGTH_BYTES // length)
        with open(in_path, "wb") as f:
            pos = 0
            for _ in range(count):
                if pos + length > len(text):
                    pos = 0
                chunk = text[pos:pos + length - 1].rstrip(b"\r ")
                f.write(chunk + b"." * (length - 1 - len(chunk)) + b"\n")
                pos += length
        mb = os.path.getsize(in_path) / 1e6
        cmds = [("muffra", f"exec {tmp}/muffra"),
                ("grep", f"LC_ALL=C exec grep -v -i -E -f {tmp}/MuffraLinesRE.txt")]
        if with_rg:
            cmds.append(("rg", f"exec rg --no-unicode -v -i -f {tmp}/patterns.rg"))
        cmds.append(("cat", "exec cat"))
        res = measure(cmds, in_path, tmp, rounds)
        agree(res, ["grep", "rg"], f"lines of {length} B", failures)
        cpu = res["muffra"]["cpu"]
        pg = paired(res, "muffra", "grep")
        pr = paired(res, "muffra", "rg") if with_rg else None
        label = f"{length // 1024} KiB" if length >= 1024 and length < (1 << 20) else (
            "1 MiB" if length == 1 << 20 else f"{length} B")
        rows.append(f"| {label} | {count:,} | {fmt(cpu)} | {fmt(cpu / mb * 1000 if cpu is not None else None, '.1f')} | "
                    f"{cpu_cell(res['grep'])} | {cpu_cell(res['rg']) if with_rg else 'n/a'} | "
                    f"{fmt(res['cat']['cpu'])} | {fmt(pg, '.2f', '')} | "
                    f"{fmt(pr, '.2f', '') if with_rg else 'n/a'} | {res['muffra']['rss_kib'] / 1024:.1f} |")
        data.append({"table": "length", "length": length, "muffra_cpu": cpu, "grep_cpu": res["grep"]["cpu"],
                     "rg_cpu": res["rg"]["cpu"] if with_rg else None, "rss_mb": res["muffra"]["rss_kib"] / 1024})
        bench.log(f"scaling lines of {length} B: muffra {fmt(cpu)}s grep {cpu_cell(res['grep'])}s")
    return (f"**Line length** (the real-log corpus's text cut into lines of each length, about "
            f"{LENGTH_BYTES >> 20} MiB in all; the real-log patterns, no exact list; " + bench.caps_text(time_cap=TIMEOUT) + "):\n\n" + "\n".join(rows) + "\n")


def run_all(muffra_src, corpus_path, rounds, with_rg):
    """The three tables as Markdown, the failed checks, and the figures."""
    failures = []
    data = []
    lines = corpus_lines(corpus_path)
    scratch_root = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    tmp = tempfile.mkdtemp(prefix="muffra-scaling-", dir=scratch_root)
    in_dir = tempfile.mkdtemp(prefix="muffra-scaling-in-", dir=scratch_root)
    try:
        in_path = os.path.join(in_dir, "input.txt")
        with open(in_path, "wb") as f:
            f.write(b"".join(l + b"\n" for l in lines[:SCALE_LINES]))
        large_path = os.path.join(in_dir, "large.txt")
        with open(large_path, "wb") as f:
            f.write(b"".join(l + b"\n" for l in lines[:LARGE_SCALE_LINES]))
        parts = [pattern_table(muffra_src, lines, in_path, large_path, rounds, with_rg, tmp, failures, data),
                 exact_table(muffra_src, lines, in_path, rounds, with_rg, tmp, failures, data),
                 length_table(muffra_src, lines, rounds, with_rg, tmp, failures, data)]
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
        shutil.rmtree(in_dir, ignore_errors=True)
    text = (f"Scaling (`bench/scaling.py`, CPU medians of {rounds} rounds; "
            + bench.caps_text(time_cap=TIMEOUT) + ", and its cells say which cap it passed):\n\n"
            + "\n".join(parts))
    return text, failures, data


def main(argv=None):
    import argparse
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--muffra", help="the muffra executable (default: build build-bench/)")
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args(argv)
    muffra = args.muffra or bench.ensure_build(bench.BUILD, 2)
    text, failures, _ = run_all(muffra, bench.ensure_corpus("real"), args.rounds, shutil.which("rg") is not None)
    print(text, end="")
    for f in failures:
        bench.log("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
