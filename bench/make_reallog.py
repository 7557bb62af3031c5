#!/usr/bin/env python3
"""Writes the real-log corpus: logs of real tool runs, repeated with variation.

Entry point: main() (run as `bench/make_reallog.py [--out FILE] [--lines N]`).
Cost: one pass, linear in the number of lines; a few seconds for the default
1,000,000 lines (about 90 MB). Standard library only; a fixed seed makes the
output byte-identical on every run.

The seed (bench/seed/*.log.gz) was captured once on a Debian machine from
real runs: an `apt-get update` and `apt-get install` of a few C++ library
packages (dpkg's lines end in CR LF and its database progress is redrawn with
CRs inside one line, as a pipe sees them), a CMake configure and a Make build
of a small C++ project with extra GCC warnings (warnings, notes, include
chains, code and caret lines), a CTest run and a GoogleTest binary's output.
Each "job" of the corpus is those four logs in order, each left out now and
then, with the project folder renamed and, on about half of the lines, every
digit run replaced by a random one of the same length (build percentages,
line and column numbers, timings, versions). Nothing else is invented: the
lines are the tools' own.

Invariant the benchmark relies on: the list pair in bench/lists-real/ was
written for these lines so that muffra and `grep -i -E` decide alike (see
check_agreement.py); no exact entry or `$` pattern is written for a line that
ends in CR or spaces.
"""

import gzip
import os
import random
import re
import sys

import corpus_file

SEED = 20261215
DEFAULT_LINES = 1_000_000

HERE = os.path.dirname(os.path.abspath(__file__))
SEED_DIR = os.path.join(HERE, "seed")
DEFAULT_OUT = os.path.join(HERE, "out", "reallog.txt")

# The seed logs in job order, with the chance that a job includes each.
LOGS = [("apt-install.log.gz", 0.7), ("cmake-build.log.gz", 1.0), ("ctest.log.gz", 0.8),
        ("gtest.log.gz", 0.8)]
# The folder the seed's project was built in, and names it takes in the jobs.
SEED_ROOT = b"/work/wt-i13b"
ROOTS = [b"/home/runner/work/app/app", b"/builds/team/engine", b"/src/project",
         b"/home/dev/code/muffra-ci", b"/var/lib/jenkins/workspace/nightly-x64",
         b"/tmp/build.7Qx2"]

DIGITS = re.compile(rb"[0-9]+")


def load_seed():
    logs = []
    for name, chance in LOGS:
        with gzip.open(os.path.join(SEED_DIR, name), "rb") as f:
            lines = f.read().split(b"\n")
        if lines and lines[-1] == b"":
            lines.pop()
        logs.append((lines, chance))
    return logs


def vary_digits(r, line):
    def repl(m):
        n = len(m.group(0))
        if n == 1:
            return str(r.randrange(10)).encode()
        return str(r.randrange(10 ** (n - 1), 10 ** n)).encode()
    return DIGITS.sub(repl, line)


def generate(path, min_lines, seed=SEED):
    r = random.Random(seed)
    logs = load_seed()

    def next_block():
        # One job: the logs it includes, in order, in one folder.
        root = r.choice(ROOTS)
        out = []
        for lines, chance in logs:
            if r.random() >= chance:
                continue
            for line in lines:
                line = line.replace(SEED_ROOT, root)
                if r.random() < 0.5:
                    line = vary_digits(r, line)
                out.append(line)
        return (b"\n".join(out) + b"\n" if out else b""), len(out)

    return corpus_file.write_blocks(path, next_block, min_lines)


def main(argv=None):
    args = corpus_file.arguments(__doc__, DEFAULT_OUT, DEFAULT_LINES, SEED).parse_args(argv)
    lines, size = generate(args.out, args.lines, args.seed)
    print(f"{args.out}: {lines} lines, {size} bytes", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
