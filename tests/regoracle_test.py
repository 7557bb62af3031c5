#!/usr/bin/env python3
"""Differential test of the expression engine against Python's re.

Entry point: main. Generates random patterns (raw byte soup, which mostly
fails to compile, and grammar-built ones, which mostly compile) and random
subjects over a small alphabet rich in special bytes, all from a fixed seed.
Each pattern goes to tools/regtool --batch twice, as written and through the
case-fold rewrite; the oracle (tests/oracle/regoracle.py) gives the expected
compile error code or an equivalent Python pattern, and every subject's
match, whole-match span and group spans must agree, both for the default
search and for one that uses the memo of visited (node, position) pairs from
its first step. Cost: a few seconds.

All 30 spans are compared, with no exception: Python's backtracking takes
the leftmost match, alternatives in order and greedy counts as the engine
does, and for a group inside a repetition it also keeps the last pass that
set it (a group that the last pass skips keeps an earlier pass in both), so
the two agree on every case generated here.

Usage: regoracle_test.py TOOL [--emulator PROGRAM] [--seed N] [--count N]
"""

import argparse
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "oracle"))
import regoracle  # noqa: E402

PATTERN_SOUP = b"aAbB_ 0\xe9-]|*+?.[^$\\<>()"
SUBJECT_BYTES = b"aaAbbB_ 0\xe9\x81-]|*.\\<>()[^$?+x"

LITERALS = [b"a", b"b", b"A", b"_", b" ", b"0", b"\xe9", b"-", b"]", b"x", b"ab",
            b"\\.", b"\\*", b"\\(", b"\\[", b"\\\\", b"\\|", b"\\$", b"\\^", b"\\a"]
SETS = [b"[ab]", b"[^a]", b"[a-c]", b"[]a]", b"[a-]", b"[^-a]", b"[_0-9]", b"[\xe0-\xff]",
        b"[^ab ]", b"[A-Za-z]", b"[--/]", b"[a-c-e]", b"[.*]"]
ATOMS = [b".", b"^", b"$", b"\\<", b"\\>"]


# The dense family: few bytes, many repetitions and groups, so that one
# repetition is entered at many positions of one run and groups are repeated.
DENSE_ITEMS = [b"a", b"b", b".", b"[ab]", b"[^b]", b"a", b"$"]


class Grammar:
    def __init__(self, rng, dense):
        self.rng = rng
        self.dense = dense
        self.groups = 0

    def element(self, depth):
        rng = self.rng
        roll = rng.random()
        if self.dense:
            if roll < 0.65 or depth >= 2 or self.groups >= 29:
                return rng.choice(DENSE_ITEMS)
        else:
            if roll < 0.45:
                return rng.choice(LITERALS)
            if roll < 0.65:
                return rng.choice(SETS)
            if roll < 0.8 or depth >= 3 or self.groups >= 29:
                return rng.choice(ATOMS)
        self.groups += 1
        return b"(" + self.alternation(depth + 1) + b")"

    def sequence(self, depth):
        rng = self.rng
        out = b""
        for _ in range(rng.randint(0 if depth else 1, 4)):
            out += self.element(depth)
            roll = rng.random() * (0.6 if self.dense else 1.0)
            if roll < 0.15:
                out += b"*"
            elif roll < 0.27:
                out += b"+"
            elif roll < 0.37:
                out += b"?"
        return out

    def alternation(self, depth):
        branches = [self.sequence(depth)]
        while self.rng.random() < 0.3 and len(branches) < 4:
            branches.append(self.sequence(depth))
        return b"|".join(branches)


def gen_pattern(rng):
    roll = rng.random()
    if roll < 0.2:
        return bytes(rng.choice(PATTERN_SOUP) for _ in range(rng.randint(0, 10)))
    return Grammar(rng, roll < 0.5).alternation(0)


def gen_subject(rng, pattern):
    n = rng.choice([0, 1, 2, 3, 5, 8, 12])
    # Half the subjects draw on the pattern's own bytes, so more of them match.
    if set(pattern) <= set(b"ab.[^]$()|*+?"):
        return bytes(rng.choice(b"aaab") for _ in range(rng.randint(0, 12)))
    alphabet = SUBJECT_BYTES if rng.random() < 0.5 or not pattern else pattern + b"aAb_ "
    return bytes(b for b in (rng.choice(alphabet) for _ in range(n)) if b != 0)


def expected_result(python_re, groups, subject):
    m = python_re.search(subject)
    if m is None:
        return "S 0"
    fields = ["S", "1"]
    for start, end in regoracle.spans(m, groups):
        fields += [str(start), str(end)]
    return " ".join(fields)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--emulator", default="")
    parser.add_argument("--seed", type=int, default=20261215)
    parser.add_argument("--count", type=int, default=3000)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    commands = []
    expected = []  # (description, expected output line)
    for _ in range(args.count):
        pattern = gen_pattern(rng)
        subjects = [gen_subject(rng, pattern) for _ in range(8)]
        for mode, text in (("C", pattern), ("F", regoracle.fold_case(pattern))):
            code, python_text, groups = regoracle.translate(text)
            commands.append("%s %s" % (mode, pattern.hex()))
            what = "%s %r" % (mode, pattern)
            if code is not None:
                expected.append((what, "C err %d" % code))
                continue
            expected.append((what, "C ok"))
            python_re = regoracle.compile_python(python_text)
            for subject in subjects:
                # S: the default search; M: the memo from the first branch node.
                want = expected_result(python_re, groups, subject)
                for search in ("S", "M"):
                    commands.append("%s %s" % (search, subject.hex()))
                    expected.append(("%s, %s on %r" % (what, search, subject), want))

    command = ([args.emulator] if args.emulator else []) + [args.tool, "--batch"]
    result = subprocess.run(command, input=("\n".join(commands) + "\n").encode(), stdout=subprocess.PIPE, check=False)
    lines = result.stdout.decode().replace("\r\n", "\n").split("\n")[: len(expected)]
    if result.returncode != 0 or len(lines) != len(expected):
        print("regtool failed: exit %d, %d of %d answers" % (result.returncode, len(lines), len(expected)))
        return 1

    failed = 0
    for (what, want), got in zip(expected, lines):
        if want != got:
            failed += 1
            if failed <= 20:
                print("MISMATCH %s\n  want %s\n  got  %s" % (what, want, got))
    passed = len(expected) - failed
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
