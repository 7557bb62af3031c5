#!/usr/bin/env python3
"""Checks that muffra and the grep pipeline keep the same lines of a corpus.

Entry point: main() (run as `bench/check_agreement.py --muffra PATH`; CTest
runs it as `bench_agrees_with_grep`). Cost: makes a small corpus per seed
(20,000 lines by default, under a second each) and runs muffra and two greps
over it once.

muffra runs from a temporary folder with bench/lists/ beside it; the oracle
is `grep -v -x -i -F -f exact | grep -v -i -E -f patterns` under LC_ALL=C.
Every list entry means the same in both syntaxes, so the kept lines must be
the same once grep's lines lose the trailing CR and space bytes that muffra
trims. On a difference the first differing lines are printed and the exit
status is 1.
"""

import argparse
import difflib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_corpus  # noqa: E402

LISTS = os.path.join(HERE, "lists")


def trimmed_lines(data):
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return [line.rstrip(b"\r ") for line in lines]


def check(muffra, tmp, seed, count):
    corpus = os.path.join(tmp, f"corpus-{seed}.txt")
    make_corpus.generate(corpus, count, 0, seed)
    with open(corpus, "rb") as f:
        data = f.read()
    ours = subprocess.run([muffra], input=data, capture_output=True, check=True).stdout
    env = {**os.environ, "LC_ALL": "C"}
    exact = subprocess.run(["grep", "-v", "-x", "-i", "-F", "-f",
                            os.path.join(tmp, "MuffraLines.txt")],
                           input=data, capture_output=True, env=env).stdout
    theirs = subprocess.run(["grep", "-v", "-i", "-E", "-f", os.path.join(tmp, "MuffraLinesRE.txt")],
                            input=exact, capture_output=True, env=env).stdout
    a, b = ours.split(b"\n")[:-1] if ours else [], trimmed_lines(theirs)
    if a == b:
        print(f"seed {seed}: {len(data.splitlines())} lines in, {len(a)} kept by both")
        return True
    print(f"seed {seed}: muffra keeps {len(a)} lines, grep {len(b)}; first differences:")
    diff = difflib.unified_diff([x.decode("utf-8", "replace") for x in b],
                                [x.decode("utf-8", "replace") for x in a],
                                "grep", "muffra", n=1, lineterm="")
    for k, line in enumerate(diff):
        if k >= 40:
            break
        print(repr(line)[1:-1])
    return False


def main(argv=None):
    ap = argparse.ArgumentParser(description="muffra against the grep pipeline on a corpus.")
    ap.add_argument("--muffra", required=True, help="the muffra executable")
    ap.add_argument("--lines", type=int, default=20000, help="lines per corpus (default 20000)")
    ap.add_argument("--seeds", type=int, nargs="+", default=[1, 2, make_corpus.SEED])
    args = ap.parse_args(argv)
    tmp = tempfile.mkdtemp(prefix="muffra-agree-")
    try:
        exe = os.path.join(tmp, "muffra")
        shutil.copy2(args.muffra, exe)
        for name in ("MuffraLines.txt", "MuffraLinesRE.txt"):
            shutil.copy2(os.path.join(LISTS, name), os.path.join(tmp, name))
        ok = all([check(exe, tmp, seed, args.lines) for seed in args.seeds])
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
