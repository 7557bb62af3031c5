#!/usr/bin/env python3
# The suggest benchmark: what `muffra-check --suggest` offers for each log of
# the hand-marked corpus (tests/logs/NAME.log with NAME.marks), measured
# through the real filter. Entry point: main.
#
# For each log and each --top (20 and 50 by default), from empty lists:
# the mining runs under a memory and CPU cap; its entries are written to a
# scratch MuffraLinesRE.txt beside a copy of the built muffra and the log is
# run through it. Reported per log: must-keep lines lost, the share of
# must-go (noise) lines dropped, purity (of the lines an entry drops, the
# share carrying the entry's majority label, summed over the entries; the
# entry that drops a line is named by `muffra-check --explain`), entries
# offered, CPU time and peak RSS of the mining. Then the presets named in the
# marks, combined by `muffra-check --init`, over the same log. And the way
# users work: for a log NAME-faults with a NAME-clean beside it (one project's
# clean run and its run with faults), the entries mined from the clean run
# with the largest --top, applied to the run with faults ("learned").
# Logs whose marks say "heldout" (tools kept out of the miner's tuning) are
# reported in a table of their own; logs whose marks say "kind system" (a
# service's or a system's log) are summed in a row of their own, apart from
# the builds' and test runs'. The result is Markdown tables; --update writes it into doc/PERFORMANCE.md when that file
# exists. --check fails (status 1) naming every must-keep line the
# suggestions of the largest --top drop, and every one the presets drop.
#
# Cost: per log and --top, one mining, one filter run and one --explain run,
# each linear in the log; the corpus is a few thousand lines.
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
EXACT_NAME = "MuffraLines.txt"
PATTERN_NAME = "MuffraLinesRE.txt"
BEGIN_MARK = "<!-- suggest benchmark: begin -->"
END_MARK = "<!-- suggest benchmark: end -->"


def parse_numbers(words):
    numbers = set()
    for word in words:
        first, _, last = word.partition("-")
        numbers.update(range(int(first), int(last or first) + 1))
    return numbers


class Marks:
    """A log's hand marks: keep, drop, the label of every line, the presets that fit."""

    def __init__(self, path):
        self.keep, self.drop, self.label, self.presets = set(), set(), {}, []
        self.heldout = False
        self.system = False
        with open(path, encoding="utf-8") as f:
            for line in f:
                words = line.split()
                if not words or words[0].startswith("#"):
                    continue
                if words[0] == "keep":
                    self.keep |= parse_numbers(words[1:])
                elif words[0] == "drop":
                    self.drop |= parse_numbers(words[1:])
                elif words[0] == "label":
                    for n in parse_numbers(words[2:]):
                        self.label[n] = words[1]
                elif words[0] == "presets":
                    self.presets = words[1].split(",")
                elif words[0] == "heldout":
                    self.heldout = True
                elif words[0] == "kind" and words[1:] == ["system"]:
                    self.system = True


def split_lines(data):
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


def trim_end(line):
    return line.rstrip(b"\r ")


def kept_numbers(log_lines, output):
    """The 1-based numbers of the log lines that reached the output (in order;
    equal lines share their fate, so this is exact)."""
    out = split_lines(output)
    kept, j = set(), 0
    for n, line in enumerate(log_lines, 1):
        if j < len(out) and out[j] in (line, trim_end(line)):
            kept.add(n)
            j += 1
    if j != len(out):
        raise SystemExit("filter output holds lines that are not input lines")
    return kept


GNU_TIME = "/usr/bin/time"


def capped(args, memory_mb, cpu_seconds, report):
    """The command run by a shell that sets the caps first. A process forked
    from this interpreter counts the interpreter's pages in its peak RSS (the
    peak carries over exec), so GNU time, itself small, forks the command
    and writes its CPU time and peak RSS to `report`; without GNU time the
    figures come from wait4 and include the runner's pages."""
    script = 'ulimit -t %d; if [ %d -gt 0 ]; then ulimit -v %d; fi; exec "$@"' % (
        cpu_seconds, memory_mb, memory_mb << 10)
    timed = [GNU_TIME, "-f", "%U %S %M", "-o", report, "--"] if os.path.exists(GNU_TIME) else []
    return ["/bin/sh", "-c", script, "sh"] + timed + list(args)


def run_capped(args, data, cwd, memory_mb, cpu_seconds):
    """Runs one process under the caps; returns (status, stdout, stderr, CPU s, peak RSS MiB)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, tempfile.TemporaryFile() as inp, \
            tempfile.NamedTemporaryFile(mode="r") as report:
        inp.write(data)
        inp.seek(0)
        child = subprocess.Popen(capped(args, memory_mb, cpu_seconds, report.name), stdin=inp, stdout=out,
                                 stderr=err, cwd=cwd)
        deadline = time.monotonic() + 4 * cpu_seconds
        while True:
            pid, status, usage = os.wait4(child.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                child.kill()
                pid, status, usage = os.wait4(child.pid, 0)
                break
            time.sleep(0.002)
        child.returncode = os.waitstatus_to_exitcode(status)
        cpu, rss = usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0
        figures = report.read().split("\n")
        figures = [line for line in figures if line.strip()]
        if figures and len(figures[-1].split()) == 3:
            user, system, peak = figures[-1].split()
            cpu, rss = float(user) + float(system), int(peak) / 1024.0
        out.seek(0)
        err.seek(0)
        return (child.returncode, out.read(), err.read(), cpu, rss)


class Install:
    """A copy of the built muffra and muffra-check in a scratch folder, with lists beside them."""

    def __init__(self, muffra, check):
        self.dir = tempfile.mkdtemp(prefix="muffra-suggest-bench-")
        self.lists = os.path.join(self.dir, "lists")
        os.mkdir(self.lists)
        self.muffra = os.path.join(self.lists, os.path.basename(muffra))
        shutil.copy2(muffra, self.muffra)
        self.check = check
        self.empty = os.path.join(self.dir, "empty")
        os.mkdir(self.empty)

    def set_lists(self, exact, patterns):
        for name, entries in ((EXACT_NAME, exact), (PATTERN_NAME, patterns)):
            path = os.path.join(self.lists, name)
            if os.path.exists(path):
                os.remove(path)
            if entries:
                with open(path, "wb") as f:
                    f.write(b"\n".join(entries))

    def filter(self, data):
        run = subprocess.run([self.muffra], input=data, capture_output=True, cwd=self.dir)
        if run.returncode != 0:
            raise SystemExit("muffra failed: %s" % run.stderr.decode(errors="replace"))
        return run.stdout

    def explain(self, data):
        run = subprocess.run([self.check, "--explain", "--lists", self.lists], input=data, capture_output=True)
        return split_lines(run.stdout)

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Outcome:
    def __init__(self):
        self.lost = []          # (line number, entry that dropped it)
        self.noise_share = None
        self.purity = None
        self.entries = 0
        self.cpu = 0.0
        self.rss = 0.0
        self.failed = ""        # the mining did not finish
        self.kept_noise = []    # must-go lines that stayed
        self.pure = 0           # dropped lines that carry their entry's majority label
        self.dropped = 0        # lines dropped


def entry_text(fate, exact, patterns):
    """The entry that `muffra-check --explain` names as FILE:LINE."""
    where, _, number = fate.decode(errors="replace").rpartition(":")
    entries = patterns if where.endswith(PATTERN_NAME) else exact
    try:
        return "%s:%s %s" % (os.path.basename(where), number, entries[int(number) - 1].decode(errors="replace"))
    except (ValueError, IndexError):
        return fate.decode(errors="replace")


def measure_lists(install, name, data, marks, exact, patterns, outcome):
    """Runs the log through the filter with the lists and fills in lost, noise share and purity."""
    lines = split_lines(data)
    install.set_lists(exact, patterns)
    kept = kept_numbers(lines, install.filter(data))
    fates = install.explain(data)
    dropped = set(range(1, len(lines) + 1)) - kept
    by_entry = {}
    for n in sorted(dropped):
        fate = fates[n - 1] if n - 1 < len(fates) else b"?"
        entry = fate.split(b": ", 1)[0]
        by_entry.setdefault(entry, []).append(n)
        if n in marks.keep:
            outcome.lost.append((n, entry_text(entry, exact, patterns)))
    outcome.kept_noise = sorted(marks.drop & kept)
    if marks.drop:
        outcome.noise_share = len(dropped & marks.drop) / len(marks.drop)
    if dropped:
        pure = 0
        for numbers in by_entry.values():
            counts = {}
            for n in numbers:
                counts[marks.label.get(n)] = counts.get(marks.label.get(n), 0) + 1
            pure += max(counts.values())
        outcome.purity = pure / len(dropped)
        outcome.pure, outcome.dropped = pure, len(dropped)


def run_suggest(install, name, data, marks, top, args, learn_from=None):
    """--suggest --top over `learn_from` (default: the log itself), its entries
    measured over the log."""
    outcome = Outcome()
    status, out, err, outcome.cpu, outcome.rss = run_capped(
        [install.check, "--suggest", "--top", str(top), "--lists", install.empty],
        data if learn_from is None else learn_from, install.dir, args.memory_mb, args.cpu_seconds)
    if status != 0:
        outcome.failed = "status %d: %s" % (status, err.decode(errors="replace").strip()[-200:])
        return outcome
    entries = [e for e in split_lines(out) if e]
    outcome.entries = len(entries)
    measure_lists(install, name, data, marks, [], entries, outcome)
    return outcome


def run_presets(install, name, data, marks):
    if not marks.presets:
        return None
    outcome = Outcome()
    folder = os.path.join(install.dir, "presets")
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)
    run = subprocess.run([install.check, "--init", ",".join(marks.presets), "--lists", folder], capture_output=True)
    if run.returncode != 0:
        outcome.failed = run.stderr.decode(errors="replace").strip()
        return outcome
    lists = []
    for list_name in (EXACT_NAME, PATTERN_NAME):
        path = os.path.join(folder, list_name)
        if not os.path.exists(path):
            lists.append([])
            continue
        with open(path, "rb") as f:
            lists.append(split_lines(f.read()) if os.path.getsize(path) else [])
    outcome.entries = len(lists[0]) + len(lists[1])
    measure_lists(install, name, data, marks, lists[0], lists[1], outcome)
    return outcome


def percent(share):
    return "-" if share is None else "%.1f%%" % (100.0 * share)


def cells(outcome, timed):
    if outcome is None:
        return ["", "", "", ""] + (["", ""] if timed else [])
    if outcome.failed:
        return ["failed", "", "", ""] + (["", ""] if timed else [])
    row = [str(len(outcome.lost)), percent(outcome.noise_share), percent(outcome.purity), str(outcome.entries)]
    if timed:
        row += ["%.2f" % outcome.cpu, "%.1f" % outcome.rss]
    return row


def total_cells(outcomes, drops, timed):
    """The "all" row's cells for one column group: lost, noise dropped and purity over every log."""
    done = [(o, d) for o, d in zip(outcomes, drops) if o is not None and not o.failed]
    lost = sum(len(o.lost) for o, _ in done)
    noise = sum(d for _, d in done)
    dropped_noise = sum(round((o.noise_share or 0) * d) for o, d in done)
    dropped = sum(o.dropped for o, _ in done)
    pure = sum(o.pure for o, _ in done)
    row = [str(lost), percent(dropped_noise / noise if noise else None), percent(pure / dropped if dropped else None),
           str(sum(o.entries for o, _ in done))]
    return row + (["", ""] if timed else [])


def total_row(label, results, tops):
    """One aggregate row over `results`."""
    drops = [len(r[2].drop) for r in results]
    row = [label, str(sum(r[1] for r in results)), str(sum(len(r[2].keep) for r in results)), str(sum(drops))]
    for top in tops:
        row += total_cells([r[3][top] for r in results], drops, True)
    if tops:
        row += total_cells([r[5] for r in results], drops, False)
    row += [""] + total_cells([r[4] for r in results], drops, False)
    return "| " + " | ".join(row) + " |"


def table(results, tops):
    head = ["log", "lines", "keep", "drop"]
    for top in tops:
        head += ["top %d: lost" % top, "noise dropped", "purity", "entries", "CPU s", "RSS MiB"]
    if tops:
        head += ["learned (top %d): lost" % tops[-1], "noise dropped", "purity", "entries"]
    head += ["presets", "lost", "noise dropped", "purity", "entries"]
    rows = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for name, count, marks, outcomes, presets, learned in results:
        row = [name, str(count), str(len(marks.keep)), str(len(marks.drop))]
        for top in tops:
            row += cells(outcomes[top], True)
        if tops:
            row += cells(learned, False)
        row += [",".join(marks.presets)] + cells(presets, False)
        rows.append("| " + " | ".join(row) + " |")
    # Builds and test runs apart from systems' logs (marked "kind system"):
    # each has its own target, read off its own row.
    builds = [r for r in results if not r[2].system]
    systems = [r for r in results if r[2].system]
    if builds and systems:
        rows.append(total_row("**all build and test logs**", builds, tops))
        rows.append(total_row("**all system logs**", systems, tops))
    rows.append(total_row("all", results, tops))
    return "\n".join(rows) + "\n"


def tables(results, tops):
    """The tuned logs' table, then the held-out tools' own."""
    tuned = [r for r in results if not r[2].heldout]
    held = [r for r in results if r[2].heldout]
    text = table(tuned, tops)
    if held:
        text += "\nTools held out of the tuning:\n\n" + table(held, tops)
    return text


def update_performance(text):
    path = os.path.join(SOURCE, "doc", "PERFORMANCE.md")
    if not os.path.exists(path):
        print("doc/PERFORMANCE.md does not exist; the table is only printed", file=sys.stderr)
        return
    with open(path, encoding="utf-8") as f:
        doc = f.read()
    block = "%s\n%s%s\n" % (BEGIN_MARK, text, END_MARK)
    if BEGIN_MARK in doc and END_MARK in doc:
        doc = doc[:doc.index(BEGIN_MARK)] + block + doc[doc.index(END_MARK) + len(END_MARK) + 1:]
    else:
        doc += "\n## Suggestions and presets on the hand-marked corpus\n\n" + block
    with open(path, "w", encoding="utf-8") as f:
        f.write(doc)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--muffra", default=os.path.join(SOURCE, "build", "muffra"))
    parser.add_argument("--check-exe", default=None, help="muffra-check (default: beside --muffra)")
    parser.add_argument("--logs", default=os.path.join(SOURCE, "tests", "logs"))
    parser.add_argument("--top", default="20,50", help="comma-separated --top values")
    parser.add_argument("--only", default="", help="comma-separated log names")
    parser.add_argument("--memory-mb", type=int, default=1024, help="address-space cap of the mining; 0: none")
    parser.add_argument("--cpu-seconds", type=int, default=60)
    parser.add_argument("--kept-noise", action="store_true", help="list the must-go lines the presets keep")
    parser.add_argument("--presets-only", action="store_true", help="measure the presets alone")
    parser.add_argument("--update", action="store_true", help="write the table into doc/PERFORMANCE.md")
    parser.add_argument("--check", action="store_true",
                        help="fail naming every must-keep line that the largest --top or the presets drop")
    args = parser.parse_args()
    # The programs run from a scratch folder: their paths must not be relative.
    args.muffra = os.path.abspath(args.muffra)
    check = os.path.abspath(args.check_exe or os.path.join(os.path.dirname(args.muffra), "muffra-check"))
    tops = [] if args.presets_only else [int(t) for t in args.top.split(",")]
    names = sorted(f[:-6] for f in os.listdir(args.logs) if f.endswith(".marks"))
    if args.only:
        names = [n for n in names if n in args.only.split(",")]
    install = Install(args.muffra, check)
    results = []
    problems = []
    try:
        for name in names:
            with open(os.path.join(args.logs, name + ".log"), "rb") as f:
                data = f.read()
            marks = Marks(os.path.join(args.logs, name + ".marks"))
            log_lines = split_lines(data)
            outcomes = {top: run_suggest(install, name, data, marks, top, args) for top in tops}
            presets = run_presets(install, name, data, marks)
            # Learned on the project's clean run, applied to its run with faults.
            learned = None
            clean = os.path.join(args.logs, name[:-len("-faults")] + "-clean.log")
            if tops and name.endswith("-faults") and os.path.exists(clean):
                with open(clean, "rb") as f:
                    learned = run_suggest(install, name, data, marks, tops[-1], args, learn_from=f.read())
            results.append((name, len(log_lines), marks, outcomes, presets, learned))
            checked = [("presets", presets)]
            if tops:
                checked.append(("--suggest --top %d" % tops[-1], outcomes[tops[-1]]))
                checked.append(("--suggest --top %d learned on the clean run" % tops[-1], learned))
            if args.kept_noise and presets is not None:
                for n in presets.kept_noise:
                    print("%s.log:%d: kept noise: %s" % (name, n, log_lines[n - 1].decode(errors="replace")), file=sys.stderr)
            for what, outcome in checked:
                if outcome is None:
                    continue
                if outcome.failed:
                    problems.append("%s: %s failed: %s" % (name, what, outcome.failed))
                for n, entry in outcome.lost:
                    problems.append("%s.log:%d: %s dropped must-keep line (by %s): %s" % (
                        name, n, what, entry, log_lines[n - 1].decode(errors="replace")))
    finally:
        install.cleanup()
    text = tables(results, tops)
    sys.stdout.write(text)
    if args.update:
        update_performance(text)
    if args.check:
        for problem in problems:
            print(problem, file=sys.stderr)
        if problems:
            print("%d must-keep lines dropped" % len(problems), file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
