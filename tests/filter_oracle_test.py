#!/usr/bin/env python3
"""Whole-program differential test of the muffra executable.

Entry point: main. An independent Python model of the complete filter (list
files split by runs of CR, LF and SUB with their empty first and last
entries, NUL ending an entry, 0xFC turned into 0x81, lines trimmed of their
trailing CR, LF and spaces, the decision text cut at the first NUL, the exact
list compared with only A-Z folded, the expressions translated by
tests/oracle/regoracle.py after the case-fold rewrite, empty pattern entries
skipped, malformed ones never matching, a kept line written whole followed by
LF) is run against the real executable, copied into a fresh folder beside
random list files and fed random input; it runs from a folder of decoy lists,
now and then through a symbolic link placed there. Standard output must agree byte for
byte, standard error must stay empty and the exit status must be 0.

Cases come from a fixed seed. Most are "rich": expressions from the whole
grammar (groups under quantifiers, word assertions, anchors) over short lines.
The rest are "long": lines of thousands of bytes, one of about a megabyte,
with expressions whose repeated items never match the filler byte those lines
are made of, so that Python's backtracking stays linear on them. Cost: a few
seconds (one process per case).

Usage: filter_oracle_test.py MUFFRA_EXE [--seed N] [--count N] [--launcher CMD] [--text-mode]
(a Windows build: --launcher wine --text-mode)
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "oracle"))
import regoracle  # noqa: E402

SEPARATORS = b"\r\n\x1a"
BOM = b"\xef\xbb\xbf"
FILLER = b"~"

# ---- The model ------------------------------------------------------------


def split_list_file(data):
    """Entries of a list file's bytes (None: the file is missing)."""
    if data is None:
        return []
    pieces = re.split(rb"[\r\n\x1a]+", data + b"\0")
    return [piece.split(b"\0", 1)[0].replace(b"\xfc", b"\x81") for piece in pieces]


def trim_end(text):
    return text.rstrip(b"\r\n ")


def fold_ascii(text):
    return bytes(c + 32 if 65 <= c <= 90 else c for c in text)


class FilterModel:
    def __init__(self, exact_file, pattern_file):
        self.exact = {fold_ascii(e) for e in split_list_file(exact_file)}
        self.patterns = []
        self.malformed = 0
        for entry in split_list_file(pattern_file):
            if not entry:
                continue
            code, text, _ = regoracle.translate(regoracle.fold_case(entry))
            if code is not None:
                self.malformed += 1
                continue
            self.patterns.append(regoracle.compile_python(text))

    def suppressed(self, line):
        decision = trim_end(line.split(b"\0", 1)[0])
        if fold_ascii(decision) in self.exact:
            return True
        return any(p.search(decision) for p in self.patterns)

    def run(self, stdin, text_mode=False):
        if text_mode:
            stdin = stdin.split(b"\x1a", 1)[0]  # Ctrl-Z ends text-mode input
        lines = stdin.split(b"\n")
        if lines[-1] == b"":
            lines.pop()  # the input ended right after an LF
        out = bytearray()
        kept = 0
        for line in lines:
            if not self.suppressed(line):
                out += trim_end(line) + (b"\r\n" if text_mode else b"\n")
                kept += 1
        return bytes(out), len(lines), kept


# ---- Random list files ----------------------------------------------------

LITERALS = [b"a", b"b", b"Ab", b"x", b"_", b" ", b"0", b"9", b"\xfc", b"\x81", b"\xe9", b"-", b"]",
            b"{2}", b"\t", b"\\.", b"\\*", b"\\(", b"\\[", b"\\\\", b"\\|", b"\\$", b"\\^", b"\\a",
            b"\\~", b"err", b"Warn"]
SAFE_LITERALS = [literal for literal in LITERALS if FILLER not in literal]
SETS = [b"[ab]", b"[^a]", b"[a-c]", b"[]a]", b"[a-]", b"[^-a]", b"[_0-9]", b"[\xe0-\xff]",
        b"[^ab ]", b"[A-Za-z]", b"[--/]", b"[a-c-e]", b"[.*]", b"[\x81\xfc]", b"[^\x81]", b"[ \t]"]
ATOMS = [b".", b"^", b"$", b"\\<", b"\\>"]
# Safe for the long lines: no item among them matches the filler byte.
SAFE_SETS = [b"[ab]", b"[a-c]", b"[]a]", b"[a-]", b"[_0-9]", b"[A-Za-z]", b"[--/]", b"[\x81\xfc]",
             b"[ \t]", b"[^~]x", b"[^~a]b"]
SAFE_ATOMS = [b"^", b"$", b"\\<", b"\\>"]
SOUP = b"aAbB_ 0\xfc\x81-]|*+?.[^$\\<>(){}"
SAFE_SOUP = b"aAbB_ 0\xfc\x81]|*+?[$\\<>(){}"


class PatternGrammar:
    """Random expressions. Rich: anything. Safe: quantifiers only on single
    items that cannot match FILLER, groups never quantified."""

    def __init__(self, rng, safe):
        self.rng = rng
        self.safe = safe
        self.groups = 0

    def element(self, depth):
        rng = self.rng
        roll = rng.random()
        if roll < 0.45:
            return rng.choice(SAFE_LITERALS if self.safe else LITERALS), True
        if roll < 0.65:
            return rng.choice(SAFE_SETS if self.safe else SETS), True
        if roll < 0.8 or depth >= 2 or self.groups >= 29:
            return rng.choice(SAFE_ATOMS if self.safe else ATOMS), False
        self.groups += 1
        return b"(" + self.alternation(depth + 1) + b")", not self.safe

    def sequence(self, depth):
        rng = self.rng
        out = b""
        for _ in range(rng.randint(0 if depth else 1, 4)):
            item, quantifiable = self.element(depth)
            out += item
            if self.safe and (not quantifiable or item in (b"[^~]x", b"[^~a]b")):
                continue
            if not quantifiable and rng.random() < 0.8:
                continue  # mostly not: a quantified assertion is refused
            roll = rng.random()
            if roll < 0.15:
                out += b"*"
            elif roll < 0.27:
                out += b"+"
            elif roll < 0.35:
                out += b"?"
        return out

    def alternation(self, depth):
        branches = [self.sequence(depth)]
        while self.rng.random() < 0.3 and len(branches) < 3:
            branches.append(self.sequence(depth))
        return b"|".join(branches)


def random_pattern(rng, safe):
    roll = rng.random()
    if roll < 0.15:
        return bytes(rng.choice(SAFE_SOUP if safe else SOUP) for _ in range(rng.randint(1, 8)))
    if roll < 0.2:
        return rng.choice([b"a(b", b"x**", b"[z-a]", b"*a", b"()+", b"ab\\", b"[]", b"a|b)"])
    return PatternGrammar(rng, safe).alternation(0)


def random_text(rng, alphabet, low, high):
    return bytes(rng.choice(alphabet) for _ in range(rng.randint(low, high)))


ENTRY_BYTES = b"aAbBxX_ 09-.\xfc\x81\xe9\t"


def random_exact_entry(rng):
    roll = rng.random()
    if roll < 0.1:
        return b""
    if roll < 0.2:
        return random_text(rng, ENTRY_BYTES, 1, 6) + b" "  # never matches: lines lose it
    if roll < 0.3:
        return b"  " + random_text(rng, ENTRY_BYTES, 1, 6)
    return random_text(rng, ENTRY_BYTES, 1, 10)


def build_list_file(rng, entries):
    """Bytes of a list file holding the entries, rich in separators and
    things that the reader must drop; None for a missing file."""
    roll = rng.random()
    if roll < 0.08:
        return None
    if roll < 0.14:
        return b""
    out = bytearray()
    if rng.random() < 0.1:
        out += BOM
    if rng.random() < 0.2:
        out += random_text(rng, SEPARATORS, 1, 3)
    for i, entry in enumerate(entries):
        out += entry
        if rng.random() < 0.1:
            out += b"\0" + random_text(rng, b"ab(*\0 [", 0, 4)  # a NUL ends the entry
        if i + 1 < len(entries) or rng.random() < 0.6:
            sep = rng.choice([b"\r\n", b"\n", b"\r", b"\x1a", b"\r\n\r\n", b"\n\x1a\r"])
            if rng.random() < 0.2:
                sep = random_text(rng, SEPARATORS, 1, 5)
            out += sep
    return bytes(out)


# ---- Random input ---------------------------------------------------------

LINE_BYTES = b"aAbBxX_  0 9\t-.*[]()|^$\\<>{}\xfc\x81\xe9\x1a\x7f\xff"


def case_flip(rng, text):
    return bytes((c ^ 32) if (65 <= c <= 90 or 97 <= c <= 122) and rng.random() < 0.5 else c
                 for c in text)


def random_line(rng, exact_entries, patterns, long_line):
    roll = rng.random()
    if roll < 0.2 and exact_entries:
        line = case_flip(rng, rng.choice(exact_entries).replace(b"\xfc", rng.choice([b"\xfc", b"\x81"])))
    elif roll < 0.5 and patterns:
        # Built from a pattern's own bytes, so that more lines match.
        alphabet = rng.choice(patterns) + b"aAb _"
        line = case_flip(rng, random_text(rng, alphabet, 0, 16))
    else:
        line = random_text(rng, LINE_BYTES, 0, 20)
    if long_line is not None:
        line = line + FILLER * long_line + random_text(rng, LINE_BYTES, 0, 12)
    line = line.replace(b"\n", b"")
    roll = rng.random()
    if roll < 0.12:
        line += b"\0" + random_text(rng, LINE_BYTES + b"\0\r ", 0, 8)  # decided on the text before the NUL
    elif roll < 0.2:
        line += rng.choice([b" ", b"  ", b"\r", b" \r", b"\r\r", b" \t "])
    return line


def random_input(rng, exact_entries, patterns, long_case):
    out = bytearray()
    count = rng.randint(0, 30)
    long_at = set()
    if long_case:
        long_at = {rng.randrange(max(count, 1)) for _ in range(3)}
    for i in range(count):
        length = None
        if i in long_at:
            length = rng.choice([4090, 4094, 4095, 4096, 4097, 5000, 9000, 70000])
        out += random_line(rng, exact_entries, patterns, length)
        out += rng.choice([b"\n", b"\n", b"\r\n", b"\r\r\n", b" \r\n"])
    if rng.random() < 0.4:
        out += random_line(rng, exact_entries, patterns, None)  # a last line without LF
    return bytes(out)


# ---- The run --------------------------------------------------------------


def run_case(launcher, exe, folder, exact_file, pattern_file, stdin, decoy, via_link):
    for name, data in (("MuffraLines.txt", exact_file), ("MuffraLinesRE.txt", pattern_file)):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            os.remove(path)
        if data is not None:
            with open(path, "wb") as f:
                f.write(data)
    # Run from a folder of decoy lists that must be ignored, sometimes through
    # a symbolic link there: the lists beside the real file count.
    command = os.path.join(decoy, os.path.basename(exe)) if via_link else exe
    # One run takes well under a second (seconds under the sanitizers): a run
    # that hangs fails the test after two minutes instead of holding it.
    result = subprocess.run(launcher + [command], input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            cwd=decoy, check=False, timeout=120)
    return result.stdout, result.stderr, result.returncode


def make_case(rng, index, count):
    long_case = index % 10 == 9 or index == count - 2
    patterns = [random_pattern(rng, long_case) for _ in range(rng.randint(0, 8))]
    if index == count - 2:
        # Entries near the largest program (five literals of 32,000 bytes):
        # one set matcher shard of about 160,000 NFA states, with the
        # ^-anchored entries of the list in shards of their own, walked over
        # lines long enough to match them. (The expressions asked in turn,
        # when memory runs out for the set matcher, are proven in-process:
        # filter_oom_test and batch_test's memory faults.)
        patterns += [bytes([digit]) * 32000 for digit in b"12345"]
        rng.shuffle(patterns)
    exact_entries = [random_exact_entry(rng) for _ in range(rng.randint(0, 8))]
    exact_file = build_list_file(rng, exact_entries)
    pattern_file = build_list_file(rng, patterns)
    stdin = random_input(rng, exact_entries, patterns, long_case)
    if index == count - 2:
        stdin += b"x" + b"3" * 32000 + b"\r\n" + b"3" * 31999 + b"\n"
    if index == count - 1:
        # One line of about a megabyte, decided and written whole.
        stdin += b"a\xfc" + FILLER * (1 << 20) + b"\0tail \r\n" + b"Ab" + FILLER * 300000 + b"b"
    return exact_file, pattern_file, stdin


def describe(exact_file, pattern_file, stdin):
    short = stdin if len(stdin) < 400 else stdin[:400] + b"... (%d bytes)" % len(stdin)
    return "  MuffraLines.txt: %r\n  MuffraLinesRE.txt: %r\n  input: %r" % (exact_file, pattern_file, short)


def first_difference(a, b):
    n = 0
    while n < min(len(a), len(b)) and a[n] == b[n]:
        n += 1
    return n


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--seed", type=int, default=20261215)
    parser.add_argument("--count", type=int, default=600)
    parser.add_argument("--launcher", default="", help="command put in front of the executable, e.g. wine")
    parser.add_argument("--text-mode", action="store_true",
                        help="the executable uses text-mode streams (CR LF out, Ctrl-Z ends the input)")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    folder = tempfile.mkdtemp(prefix="muffra-oracle-")
    try:
        launcher = args.launcher.split()
        exe = os.path.join(folder, os.path.basename(args.exe))
        shutil.copy2(args.exe, exe)
        decoy = os.path.join(folder, "decoy")
        os.mkdir(decoy)
        for name, data in (("MuffraLines.txt", b""), ("MuffraLinesRE.txt", b".\n^$")):
            with open(os.path.join(decoy, name), "wb") as f:
                f.write(data)
        via_link = hasattr(os, "symlink") and not launcher
        if via_link:
            try:
                os.symlink(exe, os.path.join(decoy, os.path.basename(exe)))
            except OSError:
                via_link = False
        failed = 0
        lines_total = kept_total = patterns_total = malformed_total = 0
        for index in range(args.count):
            exact_file, pattern_file, stdin = make_case(rng, index, args.count)
            model = FilterModel(exact_file, pattern_file)
            want, lines, kept = model.run(stdin, args.text_mode)
            lines_total += lines
            kept_total += kept
            patterns_total += len(model.patterns)
            malformed_total += model.malformed
            out, err, status = run_case(launcher, exe, folder, exact_file, pattern_file, stdin, decoy,
                                        via_link and index % 5 == 0)
            if out != want or err or status != 0:
                failed += 1
                if failed <= 5:
                    at = first_difference(out, want)
                    print("MISMATCH in case %d: exit %d, stderr %r, output differs at byte %d\n"
                          "  want %r\n  got  %r\n%s"
                          % (index, status, err[:200], at, want[at - 40 if at > 40 else 0:at + 80],
                             out[at - 40 if at > 40 else 0:at + 80], describe(exact_file, pattern_file, stdin)))
        print("%d cases, %d failed; %d lines, %d kept; %d expressions, %d malformed"
              % (args.count, failed, lines_total, kept_total, patterns_total, malformed_total))
        return 1 if failed else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
