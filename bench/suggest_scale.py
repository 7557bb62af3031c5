#!/usr/bin/env python3
# How the cost of `muffra-check --suggest` grows: CPU and peak RSS of the
# mining, from empty lists, on generated inputs written to a scratch folder.
# Entry point: main.
#
# Workloads (--only picks some; all by default):
#   runs    one template whose variable token holds 60, 120 and 240 runs
#           (numbers between dots), about 15 MB each: the template writer
#           must grow linearly with the runs per token;
#   reallog real build logs of tests/logs and bench/seed concatenated again
#           and again, every digit run of every line replaced by a random
#           one of its length, to --reallog-mb MB: CPU per GB of a real
#           build log; --each also times each log alone (--each-mb MB);
#   longline one line of --long-mb MB (words, one diagnostic word inside),
#           and the real build log followed by it: peak RSS stays within
#           the budget whatever the longest line.
# Each input is run --rounds times; the median user+system CPU and the
# largest peak RSS are reported (from GNU time when installed, else from
# os.wait4, which counts the forked interpreter's pages too). Inputs are deleted at the
# end unless --keep.
#
# Cost: writing the inputs and the runs, linear in their size.
import argparse
import gzip
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
BUILD_LOGS = ["cmake-make-link", "make-gcc-error", "ninja-gxx-error", "maven-surefire", "npm-gyp", "pip-offline",
              "cargo-test-panics", "ctest-gtest-crash", "apt-install", "node-test-failures", "pytest-failures"]
SEEDS = ["apt-install", "cmake-build", "ctest", "gtest"]
TIME = "/usr/bin/time"


def run_once(exe, path, lists):
    """(user+system CPU seconds, peak RSS in MB, standard error) of one mining."""
    args = [exe, "--suggest", "--top", "50", "--lists", lists]
    # GNU time reads the figures of the program itself; the rusage of a
    # child forked from Python counts the interpreter's pages as well.
    timed = os.path.exists(TIME)
    with tempfile.NamedTemporaryFile(mode="r", suffix=".time") as report:
        if timed:
            args = [TIME, "-f", "%U %S %M", "-o", report.name] + args
        with open(path, "rb") as stdin:
            proc = subprocess.Popen(args, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            err = proc.stderr.read()
            _, status, usage = os.wait4(proc.pid, 0)
        if status != 0:
            sys.exit("muffra-check failed on %s: %s" % (path, err.decode(errors="replace")))
        if timed:
            user, system, peak = report.read().split()[-3:]
            return float(user) + float(system), int(peak) / 1024.0, err.decode(errors="replace")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, err.decode(errors="replace")


def measure(exe, path, lists, rounds, label):
    cpus, rss, err = [], 0.0, ""
    for _ in range(rounds):
        cpu, peak, err = run_once(exe, path, lists)
        cpus.append(cpu)
        rss = max(rss, peak)
    size = os.path.getsize(path)
    cpu = statistics.median(cpus)
    print("| %s | %.1f MB | %.2f s | %.1f s | %.1f MB |" % (label, size / 1e6, cpu, cpu * 1e9 / size, rss), flush=True)
    return cpu, rss, err


def write_runs(path, runs, target_bytes, rng):
    with open(path, "w") as out:
        written, n = 0, 0
        while written < target_bytes:
            version = ".".join(str(rng.randrange(10)) for _ in range(runs // 2))
            line = "Fetching package-%d v%s done\n" % (n % 97, version)
            out.write(line)
            written += len(line)
            n += 1


def real_lines(only=None):
    lines = []
    for name in BUILD_LOGS:
        if only is not None and name != only:
            continue
        path = os.path.join(SOURCE, "tests", "logs", name + ".log")
        if os.path.exists(path):
            with open(path, "rb") as f:
                lines.extend(f.read().split(b"\n"))
    for name in SEEDS:
        if only is not None and "seed-" + name != only:
            continue
        path = os.path.join(HERE, "seed", name + ".log.gz")
        if os.path.exists(path):
            with gzip.open(path, "rb") as f:
                lines.extend(f.read().split(b"\n"))
    return lines


def write_reallog(path, target_bytes, rng, only=None):
    lines = real_lines(only)
    digits = re.compile(rb"[0-9]+")
    vary = lambda m: str(rng.randrange(10 ** len(m.group(0)))).zfill(len(m.group(0))).encode()
    with open(path, "wb") as out:
        written, n = 0, 0
        while written < target_bytes:
            line = digits.sub(vary, lines[n % len(lines)])
            out.write(line + b"\n")
            written += len(line) + 1
            n += 1


def write_longline(path, target_bytes, prefix_path=None):
    with open(path, "wb") as out:
        if prefix_path:
            with open(prefix_path, "rb") as f:
                shutil.copyfileobj(f, out, 1 << 20)
        chunk = b"word " * 200000
        written = 0
        while written < target_bytes:
            if written == 0:
                out.write(b"Fetching pkg-0 " + b"x" * 100 + b" error " )
            out.write(chunk)
            written += len(chunk)
        out.write(b"... done\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--check-exe", default=os.path.join(SOURCE, "build", "muffra-check"))
    parser.add_argument("--scratch", default=None, help="folder for the inputs (default: a temporary one)")
    parser.add_argument("--only", default="runs,reallog,longline")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--runs-mb", type=int, default=15)
    parser.add_argument("--reallog-mb", type=int, default=200)
    parser.add_argument("--long-mb", type=int, default=100)
    parser.add_argument("--each", action="store_true", help="also each real log alone")
    parser.add_argument("--each-mb", type=int, default=50)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    only = args.only.split(",")
    scratch = args.scratch or tempfile.mkdtemp(prefix="suggest-scale-")
    os.makedirs(scratch, exist_ok=True)
    lists = tempfile.mkdtemp(prefix="suggest-scale-lists-")
    rng = random.Random(20261218)
    made = []
    print("| input | size | CPU (median) | CPU per GB | peak RSS |")
    print("|---|---:|---:|---:|---:|")
    try:
        if "runs" in only:
            for runs in (60, 120, 240):
                path = os.path.join(scratch, "runs-%d.log" % runs)
                write_runs(path, runs, args.runs_mb * 1000 * 1000, rng)
                made.append(path)
                measure(args.check_exe, path, lists, args.rounds, "%d runs per token" % runs)
        reallog = os.path.join(scratch, "reallog.log")
        if "reallog" in only or "longline" in only:
            write_reallog(reallog, args.reallog_mb * 1000 * 1000, rng)
            made.append(reallog)
        if "reallog" in only:
            measure(args.check_exe, reallog, lists, args.rounds, "real build logs")
        if "reallog" in only and args.each:
            for name in BUILD_LOGS + ["seed-" + seed for seed in SEEDS]:
                path = os.path.join(scratch, "each.log")
                write_reallog(path, args.each_mb * 1000 * 1000, rng, name)
                made.append(path)
                measure(args.check_exe, path, lists, args.rounds, name)
                os.remove(path)
        if "longline" in only:
            path = os.path.join(scratch, "longline.log")
            write_longline(path, args.long_mb * 1000 * 1000)
            made.append(path)
            measure(args.check_exe, path, lists, args.rounds, "one line of %d MB" % args.long_mb)
            path = os.path.join(scratch, "reallog-longline.log")
            write_longline(path, args.long_mb * 1000 * 1000, reallog)
            made.append(path)
            _, _, err = measure(args.check_exe, path, lists, args.rounds, "real build logs, then the long line")
            sys.stderr.write(err)
    finally:
        if not args.keep:
            for path in made:
                if os.path.exists(path):
                    os.remove(path)
            if args.scratch is None:
                shutil.rmtree(scratch, ignore_errors=True)
        shutil.rmtree(lists, ignore_errors=True)


if __name__ == "__main__":
    main()
