#!/usr/bin/env python3
"""Peak memory of loading a large pattern list, against the list file's size.

Entry point: main() (`bench/loadmem.py [--mb 100] [--muffra EXE] [--check EXE]`).
Cost: mining the list (about a minute for 100 MB, cached in bench/out/),
then one run of `muffra` and one of `muffra-check --lists DIR`, each capped
in memory and time.

The list is of ordinary patterns: the "words" shape that bench/scaling.py
mines from the real-log corpus (bench/make_reallog.py): 2 to 4 consecutive
words of a real line with what stands between them, half anchored with `^`,
digit runs as `[0-9]+`, 8,000 distinct ones from a fixed seed and then
numbered variants of them (see make_list), all distinct, until the file holds
the asked size. `muffra` runs with the list beside its executable (lists
are found there first) over a small input (the corpus's first lines);
`muffra-check --lists DIR` over the same input. Each prints its peak RSS
(ru_maxrss, through bench/run.py's run_once: /usr/bin/time or wait4) and
its ratio to the list file's size; the bound is LIST_LOAD_PEAK_FACTOR
(regex/RegBudgets.h).
"""

import argparse
import os
import random
import re
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run as bench  # noqa: E402  (corpora, capped runner)
import scaling  # noqa: E402  (the miner)

SEED = 13
BASE_PATTERNS = 8_000
INPUT_LINES = 2_000
MEM_CAP_BYTES = 8 << 30
TIME_CAP_S = 600.0


def make_list(path, nbytes, lines):
    """Writes distinct "words" patterns mined from `lines` until the file holds
    nbytes; returns the number of patterns. The corpus holds only about
    10,000 distinct expressions of this shape, so past the first 8,000 come numbered
    variants, as the exact table of bench/scaling.py makes them: round k
    (from 1) puts the number k and a space in front of each (after its `^`)."""
    r = random.Random(SEED)
    base = scaling.mine_patterns(lines, BASE_PATTERNS, "words", r)
    count = 0
    size = 0
    with open(path, "wb") as f:
        for k in range(nbytes):
            for pattern in base:
                if k:
                    anchor = pattern[:1] if pattern.startswith(b"^") else b""
                    pattern = anchor + str(k).encode() + b" " + pattern[len(anchor):]
                f.write(pattern + b"\n")
                size += len(pattern) + 1
                count += 1
                if size >= nbytes:
                    return count
    return count


def cached_list(mb, lines):
    """The list of `mb` MB, made once and kept in bench/out/."""
    os.makedirs(bench.OUT, exist_ok=True)
    path = os.path.join(bench.OUT, f"loadmem-words-numbered-{mb}mb-seed{SEED}.txt")
    if not os.path.exists(path):
        bench.log(f"mining a {mb} MB list into {path}")
        tmp = path + ".part"
        make_list(tmp, mb * 1_000_000, lines)
        os.replace(tmp, path)
    return path


def peak_factor():
    """LIST_LOAD_PEAK_FACTOR as regex/RegBudgets.h names it (None if not found)."""
    path = os.path.join(bench.REPO, "regex", "RegBudgets.h")
    with open(path) as f:
        m = re.search(r"LIST_LOAD_PEAK_FACTOR\s*=\s*(\d+)", f.read())
    return int(m.group(1)) if m else None


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--mb", type=int, default=100, help="size of the list in MB (default 100)")
    ap.add_argument("--muffra", help="the muffra executable (default: build/muffra)")
    ap.add_argument("--check", help="the muffra-check executable (default: beside muffra)")
    ap.add_argument("--no-check", action="store_true", help="leave out the muffra-check run")
    args = ap.parse_args(argv)
    muffra = os.path.abspath(args.muffra or os.path.join(bench.REPO, "build", "muffra"))
    check = os.path.abspath(args.check or os.path.join(os.path.dirname(muffra), "muffra-check"))
    lines = scaling.corpus_lines(bench.ensure_corpus("real"))
    list_path = cached_list(args.mb, lines)
    list_bytes = os.path.getsize(list_path)
    with open(list_path, "rb") as f:
        patterns = sum(1 for _ in f)
    scratch_root = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    tmp = tempfile.mkdtemp(prefix="muffra-loadmem-", dir=scratch_root)
    failures = []
    try:
        # The executable and its list side by side; no exact list.
        shutil.copy2(muffra, os.path.join(tmp, "muffra"))
        shutil.copy2(list_path, os.path.join(tmp, "MuffraLinesRE.txt"))
        in_path = os.path.join(tmp, "input.txt")
        with open(in_path, "wb") as f:
            f.write(b"".join(l + b"\n" for l in lines[:INPUT_LINES]))
        out_path = os.path.join(tmp, "out.txt")
        runs = [("muffra", f"'{tmp}/muffra'")]
        if not args.no_check:
            runs.append(("muffra-check --lists", f"'{check}' --lists '{tmp}'"))
        print(f"list: {list_bytes} bytes, {patterns} patterns (words shape, seed {SEED}); "
              f"input: {INPUT_LINES} lines; " + bench.caps_text(MEM_CAP_BYTES, TIME_CAP_S))
        print("| command | wall s | CPU s | peak RSS MB | x list file | status |")
        print("| --- | --- | --- | --- | --- | --- |")
        bound = peak_factor()
        for name, cmd in runs:
            wall, cpu, kib, status = bench.run_once(cmd, in_path, out_path, tmp, timeout=TIME_CAP_S,
                                                    mem_cap=MEM_CAP_BYTES)
            rss = kib * 1024
            if status in (bench.PAST_TIME_CAP, bench.PAST_MEMORY_CAP):
                failures.append(f"{name}: {bench.past_cap_cell(status, MEM_CAP_BYTES, TIME_CAP_S)}")
            print(f"| {name} | {wall:.2f} | {cpu:.2f} | {rss / 1e6:.1f} | {rss / list_bytes:.2f} | {status} |",
                  flush=True)
            if bound is not None and rss > bound * list_bytes:
                failures.append(f"{name}: peak RSS {rss / list_bytes:.2f}x the list file, over the bound {bound}x")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print(f"bound: LIST_LOAD_PEAK_FACTOR = {peak_factor()} (regex/RegBudgets.h)")
    for f in failures:
        bench.log("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
