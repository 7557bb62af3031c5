#!/usr/bin/env python3
"""Times the filter running a command (`muffra -- cat LOG`) against the same
filter at the end of a pipe (`cat LOG | muffra`), side by side in one run.

Entry point: main() (run as `bench/runmode.py`; `--help` lists the options).
Cost: builds Release once (build-bench/, as bench/run.py does), makes the
real-log corpus once (bench/out/), then ROUNDS rounds of each command over
it: about a minute on a shared 2-core machine.

Every round runs each command once, in a rotating order, with standard
output going to a file on a RAM disk, the muffra copy beside the corpus's
lists:

  pipe        cat LOG | muffra             (the filter as a pipe's end)
  run         muffra -- cat LOG            (the filter running the command)
  run --log   muffra --log RAMDISK -- cat LOG  (and every byte to a log)
  baseline    cat LOG | BASELINE           (with --baseline: the build before)

Reported per command: the median wall and CPU time, where CPU is user +
system time of every process of the command (cat included: the work of
both ends of the pipe counts), and the paired ratio (in each round, the
command's CPU over the pipe's; the median of those). Every command runs
under the caps of bench/run.py. Checks: the outputs of pipe and run are the
same bytes, and the log is the corpus; a failed check makes the exit status
1. The target: run within 1.1x the pipe's CPU.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import run as bench  # noqa: E402  (bench/run.py: build, corpus, caps, one timed run)

TARGET_RUN_OVER_PIPE = 1.1


def main(argv=None):
    ap = argparse.ArgumentParser(description="muffra -- COMMAND against COMMAND | muffra, CPU side by side.")
    ap.add_argument("--rounds", type=int, default=7, help="rounds (default 7)")
    ap.add_argument("--muffra", help="use this muffra binary instead of building build-bench/")
    ap.add_argument("--baseline", help="also run this muffra binary (the one before a change) as a pipe's end")
    ap.add_argument("--build-dir", default=bench.BUILD, help="Release build folder (default build-bench)")
    ap.add_argument("--jobs", type=int, default=2, help="parallel build jobs (default 2)")
    ap.add_argument("--corpus", default="real", choices=list(bench.CORPORA), help="corpus (default real)")
    args = ap.parse_args(argv)

    muffra = args.muffra or bench.ensure_build(args.build_dir, args.jobs)
    corpus = bench.ensure_corpus(args.corpus)
    lists = bench.CORPORA[args.corpus][3]
    ramdisk = "/dev/shm" if os.path.isdir("/dev/shm") else None
    tmp = tempfile.mkdtemp(prefix="muffra-runmode-", dir=ramdisk)
    checks = []
    try:
        exe = os.path.join(tmp, "muffra")
        shutil.copy2(muffra, exe)
        bench.write_lists(tmp, lists)
        log_path = os.path.join(tmp, "command.log")
        commands = [
            ("pipe", f"cat '{corpus}' | ./muffra"),
            ("run", f"./muffra -- cat '{corpus}'"),
            ("run --log", f"./muffra --log '{log_path}' -- cat '{corpus}'"),
        ]
        if args.baseline:
            base = os.path.join(tmp, "baseline")
            os.makedirs(base)
            shutil.copy2(args.baseline, os.path.join(base, "muffra"))
            bench.write_lists(base, lists)
            commands.append(("baseline", f"cat '{corpus}' | ./baseline/muffra"))
        times = {name: [] for name, _ in commands}
        outputs = {}
        size_mb = os.path.getsize(corpus) / 1e6
        bench.log(f"{args.rounds} rounds over {corpus} ({size_mb:.0f} MB)")
        for r in range(args.rounds):
            order = commands[r % len(commands):] + commands[:r % len(commands)]
            for name, cmd in order:
                out = os.path.join(tmp, "out.txt")
                wall, cpu, _, status = bench.run_once(cmd, "/dev/null", out, tmp)
                if status != 0:
                    checks.append(f"{name}: status {status}")
                times[name].append((wall, cpu))
                outputs.setdefault(name, bench.file_hash(out))
                os.unlink(out)
            if os.path.exists(log_path) and r == 0 and bench.file_hash(log_path) != bench.file_hash(corpus):
                checks.append("run --log: the log is not the corpus")
        if outputs["run"] != outputs["pipe"] or outputs["run --log"] != outputs["pipe"]:
            checks.append("the outputs of pipe and run differ")

        print(f"Corpus: {args.corpus}, {size_mb:.0f} MB; {args.rounds} rounds; "
              f"{bench.caps_text()}.\n")
        print("| command | wall median (s) | CPU median (s) | CPU / pipe (paired median) |")
        print("|---|---|---|---|")
        pipe_cpu = [cpu for _, cpu in times["pipe"]]
        verdict = None
        for name, _ in commands:
            walls = [w for w, _ in times[name]]
            cpus = [c for _, c in times[name]]
            ratio = statistics.median(c / p for c, p in zip(cpus, pipe_cpu))
            if name == "run":
                verdict = ratio
            print(f"| {name} | {statistics.median(walls):.3f} | {statistics.median(cpus):.3f} | {ratio:.3f} |")
        print(f"\nrun / pipe CPU: {verdict:.3f} (target at most {TARGET_RUN_OVER_PIPE})")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    for check in checks:
        print(f"CHECK FAILED: {check}")
    return 1 if checks else 0


if __name__ == "__main__":
    sys.exit(main())
