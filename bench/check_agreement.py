#!/usr/bin/env python3
"""Checks that muffra, the grep pipeline and the ripgrep pipeline keep the same
lines of both benchmark corpora.

Entry point: main() (run as `bench/check_agreement.py --muffra PATH`; CTest
runs it as `bench_agrees_with_grep`). Cost: makes a small corpus of each kind
per seed (20,000 lines by default, under a second each) and runs muffra, two
greps and, when `rg` is installed, two ripgreps over it once.

muffra runs from a temporary folder with the corpus's lists beside it
(bench/lists/ for the synthetic corpus, bench/lists-real/ for the real-log
one); the oracle is `grep -v -x -i -F -f exact | grep -v -i -E -f patterns`
under LC_ALL=C, and the same with `rg --no-unicode` and both lists as
bench/run.py writes them for ripgrep. Every list entry means the same in
all three syntaxes, so the kept lines must be the same once the peers' lines
lose the trailing CR and space bytes that muffra trims. On a difference the
first differing lines are printed and the exit status is 1.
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
import make_reallog  # noqa: E402
import run as bench  # noqa: E402  (the ripgrep rewrite of the patterns)

# Corpus kind -> (generator of `count` lines from a seed, list folder).
KINDS = {
    "synthetic": (lambda path, count, seed: make_corpus.generate(path, count, 0, seed),
                  os.path.join(HERE, "lists")),
    "real": (lambda path, count, seed: make_reallog.generate(path, count, seed),
             os.path.join(HERE, "lists-real")),
}


def trimmed_lines(data):
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return [line.rstrip(b"\r ") for line in lines]


def check(kind, muffra, tmp, seed, count):
    make, lists = KINDS[kind]
    bench.write_lists(tmp, lists)
    corpus = os.path.join(tmp, f"corpus-{seed}.txt")
    make(corpus, count, seed)
    with open(corpus, "rb") as f:
        data = f.read()
    ours = subprocess.run([muffra], input=data, capture_output=True, check=True).stdout
    env = {**os.environ, "LC_ALL": "C"}
    exact = os.path.join(tmp, "MuffraLines.txt")
    peers = [("grep", ["grep", "-v", "-x", "-i", "-F", "-f", exact],
              ["grep", "-v", "-i", "-E", "-f", os.path.join(tmp, "MuffraLinesRE.txt")])]
    if shutil.which("rg"):
        peers.append(("rg", ["rg", "--no-unicode", "-v", "-x", "-i", "-f", os.path.join(tmp, "exact.rg")],
                      ["rg", "--no-unicode", "-v", "-i", "-f", os.path.join(tmp, "patterns.rg")]))
    a = ours.split(b"\n")[:-1] if ours else []
    ok = True
    for name, first, second in peers:
        half = subprocess.run(first, input=data, capture_output=True, env=env).stdout
        theirs = subprocess.run(second, input=half, capture_output=True, env=env).stdout
        b = trimmed_lines(theirs)
        if a == b:
            print(f"{kind} seed {seed}: {len(data.splitlines())} lines in, {len(a)} kept by muffra and {name}")
            continue
        ok = False
        print(f"{kind} seed {seed}: muffra keeps {len(a)} lines, {name} {len(b)}; first differences:")
        diff = difflib.unified_diff([x.decode("utf-8", "replace") for x in b],
                                    [x.decode("utf-8", "replace") for x in a],
                                    name, "muffra", n=1, lineterm="")
        for k, line in enumerate(diff):
            if k >= 40:
                break
            print(repr(line)[1:-1])
    return ok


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
        ok = all([check(kind, exe, tmp, seed, args.lines) for kind in KINDS for seed in args.seeds])
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
