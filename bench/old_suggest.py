#!/usr/bin/env python3
# The lists an older muffra-check's --suggest offered over the hand-marked
# corpus, and the must-keep lines they drop: the lines `muffra-check
# --explain` must warn about when a user runs it over such a list. Entry
# point: main.
#
# For every log tests/logs/NAME.log (with NAME.marks), the older build's
# `--suggest --top 50` and `--top 20` from empty lists, and for a NAME-faults
# log with a NAME-clean beside it the entries it mines from the clean run
# with --top 50 ("learned"), each list applied to the log by the built
# muffra as bench/suggest.py applies them. Printed: per log and mode the
# must-keep lines dropped, and the total. With --write DIR, every list that
# drops a must-keep line is stored as DIR/NAME.MODE.txt, a header line
# saying how it was made, then the entries, one per line (the fixtures of
# tests/presets_test.cpp's OldSuggestions test). With --explain, the built
# muffra-check --explain runs over each such list and the lost lines it
# leaves unnamed are listed (a line is named in its warning's examples, so
# this reads examples of every warning: --explain names ten, so a list
# that drops more lines than that is explained once per entry).
#
# Cost: per log three minings by the older build, three filter runs and at
# most three --explain runs of the new, each linear in the log.
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suggest  # noqa: E402  (bench/suggest.py: the marks, the install, the measure)

MODES = (("top50", 50, False), ("top20", 20, False), ("learned", 50, True))
HEADER = "# muffra-check --suggest --top %d of commit %s, from empty lists, over tests/logs/%s.log\n"
EXAMPLE = re.compile(rb"^    line ([0-9]+) \(")
MORE = re.compile(rb"^    and [0-9]+ more$")


def named_lines(check, lists, data):
    """The line numbers muffra-check --explain names on standard error, and
    whether a warning left lines unnamed (it names ten)."""
    run = subprocess.run([check, "--explain", "--lists", lists], input=data, capture_output=True)
    named, cut = set(), False
    for line in run.stderr.split(b"\n"):
        found = EXAMPLE.match(line)
        if found:
            named.add(int(found.group(1)))
        cut = cut or MORE.match(line) is not None
    return named, cut


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--old-check", required=True, help="the older build's muffra-check")
    parser.add_argument("--commit", default="79dd390", help="the older build's commit, for the header")
    parser.add_argument("--muffra", default=os.path.join(suggest.SOURCE, "build", "muffra"))
    parser.add_argument("--check-exe", default=None, help="the new muffra-check (default: beside --muffra)")
    parser.add_argument("--logs", default=os.path.join(suggest.SOURCE, "tests", "logs"))
    parser.add_argument("--write", default="", help="folder to store the lists that lose lines in")
    parser.add_argument("--explain", action="store_true", help="run the new --explain over each losing list")
    parser.add_argument("--memory-mb", type=int, default=1024)
    parser.add_argument("--cpu-seconds", type=int, default=60)
    args = parser.parse_args()
    args.muffra = os.path.abspath(args.muffra)
    new_check = os.path.abspath(args.check_exe or os.path.join(os.path.dirname(args.muffra), "muffra-check"))
    names = sorted(f[:-6] for f in os.listdir(args.logs) if f.endswith(".marks"))
    install = suggest.Install(args.muffra, os.path.abspath(args.old_check))
    total, unnamed_total, lists_total = 0, 0, 0
    try:
        for name in names:
            with open(os.path.join(args.logs, name + ".log"), "rb") as f:
                data = f.read()
            marks = suggest.Marks(os.path.join(args.logs, name + ".marks"))
            log_lines = suggest.split_lines(data)
            clean = os.path.join(args.logs, name[:-len("-faults")] + "-clean.log")
            for mode, top, learned in MODES:
                learn_from = None
                if learned:
                    if not name.endswith("-faults") or not os.path.exists(clean):
                        continue
                    with open(clean, "rb") as f:
                        learn_from = f.read()
                status, out, err, _, _ = suggest.run_capped(
                    [install.check, "--suggest", "--top", str(top), "--lists", install.empty],
                    data if learn_from is None else learn_from, install.dir, args.memory_mb, args.cpu_seconds)
                if status != 0:
                    print("%s %s: mining failed: %s" % (name, mode, err.decode(errors="replace")[-200:]))
                    continue
                entries = [e for e in suggest.split_lines(out) if e]
                outcome = suggest.Outcome()
                suggest.measure_lists(install, name, data, marks, [], entries, outcome)
                if not outcome.lost:
                    continue
                lists_total += 1
                total += len(outcome.lost)
                print("%s %s: %d must-keep lines dropped by %d entries" % (name, mode, len(outcome.lost), len(entries)))
                if args.write:
                    os.makedirs(args.write, exist_ok=True)
                    source = name[:-len("-faults")] + "-clean" if learned else name
                    with open(os.path.join(args.write, "%s.%s.txt" % (name, mode)), "wb") as f:
                        f.write((HEADER % (top, args.commit, source)).encode())
                        f.write(b"".join(e + b"\n" for e in entries))
                unnamed = set()
                if args.explain:
                    # One run per entry that drops a lost line, so that the
                    # ten examples of a warning are enough.
                    by_entry = {}
                    for n, entry in outcome.lost:
                        by_entry.setdefault(entry, []).append(n)
                    for entry, numbers in by_entry.items():
                        number = int(entry.split(" ", 1)[0].rpartition(":")[2])
                        install.set_lists([], [entries[number - 1]])
                        named, cut = named_lines(new_check, install.lists, data)
                        unnamed |= {n for n in numbers if n not in named}
                        if cut and any(n not in named for n in numbers):
                            print("  %s %s: %s: --explain named only its first lines" % (name, mode, entry))
                    unnamed_total += len(unnamed)
                for n, entry in outcome.lost:
                    print("  %s line %d%s (by %s): %s" % (name, n, " UNNAMED" if n in unnamed else "", entry,
                                                          log_lines[n - 1].decode(errors="replace")))
    finally:
        install.cleanup()
    print("%d must-keep lines dropped by %d lists" % (total, lists_total))
    if args.explain:
        print("--explain names %d of them" % (total - unnamed_total))
    return 0


if __name__ == "__main__":
    sys.exit(main())
