#!/usr/bin/env python3
"""Soak run: about a gigabyte of mixed input through the muffra executable,
with its memory watched and its output checked against an independent model.

Entry point: main() (run as `bench/soak.py [--gigabytes G] [--exe PATH]`).
Not a unit test: it takes minutes at the default size (--gigabytes 0.1 for a
quick try) and prints a report; the exit status is 1 when a check fails.

The stream is a fixed-seed sequence of blocks, each ending with LF except
the very last one:
  * slices of the benchmark corpus (bench/out/corpus.txt, made by
    bench/make_corpus.py when missing): realistic CI logs;
  * text-like random lines (printable bytes, tabs, trailing spaces and CRs);
  * raw random bytes of every value (NUL, CR, Ctrl-Z, 0xFC) in lines of
    mixed length;
  * very long lines (up to 8 MiB, the longest one first, so that the buffers
    reach their final size early), some of them matching a pattern far in;
  * variants of the exact entries: other letter case, trailing spaces and CRs,
    a NUL followed by junk.
The executable is copied into a scratch folder beside the benchmark lists
(bench/lists/) and fed the stream through a pipe. Meanwhile:
  * its VmRSS and VmHWM are sampled from /proc/PID/status every few ms; the
    memory counts as flat when no RSS sample in the second half of the input
    exceeds the largest sample of the first half by more than 1 MiB, and the
    peak (VmHWM) at the end is within 1 MiB of the peak after the first half
    (the longest line comes first, and memory grows only with the longest
    line and up to the set matcher's bounded state cache, not with the
    input);
  * a second process regenerates the same stream and runs the whole-program
    Python model of tests/filter_oracle_test.py (list splitting, trimming,
    the NUL rule, the exact list, every expression through Python's re) over
    it; the SHA-256 of muffra's standard output must equal that of the lines
    the model keeps, and standard error must stay empty with exit status 0.
Cost: the model decides about 10 MB of input per second, so a gigabyte takes
a couple of minutes on two cores; muffra itself is far faster.
"""

import argparse
import hashlib
import multiprocessing
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests"))
sys.path.insert(0, os.path.join(ROOT, "tests", "oracle"))
import filter_oracle_test  # noqa: E402  (the whole-program model)

CORPUS = os.path.join(HERE, "out", "corpus.txt")
LISTS = os.path.join(HERE, "lists")
DEFAULT_EXE = os.path.join(ROOT, "build", "muffra")
SEED = 20261216
MIB = 1 << 20
LONGEST_LINE = 8 * MIB

# Byte tables for bytes.translate: random bytes into text-like bytes (LF
# about once per 64 bytes, trailing-space and CR material) and raw bytes with
# LF at two densities.
TEXT_ALPHABET = (b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                 b" .,:;-_/[]()%#=+*<>'\"!?\t ")
TEXT_TABLE = bytes(10 if i % 64 == 0 else 13 if i == 255 else TEXT_ALPHABET[i % len(TEXT_ALPHABET)]
                   for i in range(256))
TEXT_NO_LF_TABLE = bytes(TEXT_ALPHABET[i % len(TEXT_ALPHABET)] for i in range(256))
RAW_SPARSE_LF = bytes(10 if i == 0x0B else i for i in range(256))
RAW_DENSE_LF = bytes(10 if i in (0x0B, 0x0C, 0x7F, 0xA0, 0xA1, 0xFE) else i for i in range(256))
# Text that some expression of bench/lists/MuffraLinesRE.txt matches anywhere.
MATCHING_TAILS = [b"warning: unused variable 'x' [-Wunused-variable]",
                  b"in.c:3:9: note: declared here",
                  b"-> C:\\work\\out\\app.exe"]


def corpus_bytes():
    if not os.path.exists(CORPUS):
        subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), "--out", CORPUS], check=True)
    with open(CORPUS, "rb") as f:
        return f.read()


def read_list(name):
    with open(os.path.join(LISTS, name), "rb") as f:
        return f.read()


def blocks(total, corpus, exact_entries):
    """The stream, block by block: a pure function of SEED and its inputs."""
    rng = random.Random(SEED)
    made = 0
    # The longest line first: buffers reach their final size early.
    first = rng.randbytes(LONGEST_LINE).translate(TEXT_NO_LF_TABLE) + b"   \r\n"
    yield first
    made += len(first)
    while made < total:
        roll = rng.random()
        size = rng.randint(64 * 1024, 2 * MIB)
        if roll < 0.55:
            start = corpus.find(b"\n", rng.randrange(len(corpus))) + 1
            end = corpus.find(b"\n", min(start + size, len(corpus) - 1)) + 1
            block = corpus[start:end] if end > start else corpus[: corpus.find(b"\n") + 1]
        elif roll < 0.72:
            block = rng.randbytes(size).translate(TEXT_TABLE) + b"\n"
        elif roll < 0.87:
            block = rng.randbytes(size).translate(RAW_DENSE_LF if rng.random() < 0.5 else RAW_SPARSE_LF) + b"\n"
        elif roll < 0.95:
            length = rng.randint(64 * 1024, LONGEST_LINE - 64)
            body = rng.randbytes(length).translate(TEXT_NO_LF_TABLE)
            if rng.random() < 0.3:
                body += rng.choice(MATCHING_TAILS)
            block = body + rng.choice([b"", b"  ", b"\r", b" \r \r"]) + b"\n"
        else:
            lines = []
            for _ in range(rng.randint(100, 5000)):
                entry = bytearray(rng.choice(exact_entries))
                for i, c in enumerate(entry):
                    if 97 <= c <= 122 and rng.random() < 0.3:
                        entry[i] = c - 32
                tail = rng.choice([b"", b"  ", b"\r", b" \r", b"\0junk", b".", b"\0\0"])
                lines.append(bytes(entry) + tail)
            block = b"\n".join(lines) + b"\n"
        made += len(block)
        if made >= total:
            block = block[:-1]  # the last line ends without LF
        yield block


def model_digest(total, corpus, exact_file, pattern_file, result):
    """Runs in its own process: the model's output digest and counts."""
    model = filter_oracle_test.FilterModel(exact_file, pattern_file)
    exact_entries = [e for e in filter_oracle_test.split_list_file(exact_file) if e]
    digest = hashlib.sha256()
    lines_in = lines_kept = bytes_out = 0
    for block in blocks(total, corpus, exact_entries):
        lines = block.split(b"\n")
        if lines[-1] == b"":
            lines.pop()
        lines_in += len(lines)
        out = []
        for line in lines:
            if not model.suppressed(line):
                out.append(filter_oracle_test.trim_end(line) + b"\n")
        chunk = b"".join(out)
        lines_kept += len(out)
        bytes_out += len(chunk)
        digest.update(chunk)
    result.put((digest.hexdigest(), lines_in, lines_kept, bytes_out))


def read_status(pid):
    """VmRSS and VmHWM of the process in KiB, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/status", "rb") as f:
            text = f.read()
    except OSError:
        return None
    values = {}
    for line in text.split(b"\n"):
        if line.startswith((b"VmRSS:", b"VmHWM:")):
            values[line[:5]] = int(line.split()[1])
    if b"VmRSS" not in values:
        return None
    return values[b"VmRSS"], values.get(b"VmHWM", 0)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--gigabytes", type=float, default=1.0, help="input size in GB (default 1.0)")
    ap.add_argument("--exe", default=DEFAULT_EXE, help="muffra executable (default build/muffra)")
    ap.add_argument("--sample-ms", type=float, default=5.0, help="RSS sampling interval (default 5 ms)")
    args = ap.parse_args(argv)
    if not os.path.exists(args.exe):
        sys.exit(f"soak: {args.exe} is missing; build it first "
                 "(cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build --target muffra)")

    total = int(args.gigabytes * 1e9)
    corpus = corpus_bytes()
    exact_file = read_list("MuffraLines.txt")
    pattern_file = read_list("MuffraLinesRE.txt")
    exact_entries = [e for e in filter_oracle_test.split_list_file(exact_file) if e]

    context = multiprocessing.get_context("fork")
    result = context.Queue()
    model = context.Process(target=model_digest, args=(total, corpus, exact_file, pattern_file, result))
    model.start()

    scratch = tempfile.mkdtemp(prefix="muffra-soak-")
    try:
        exe = os.path.join(scratch, "muffra")
        shutil.copy2(args.exe, exe)
        for name in ("MuffraLines.txt", "MuffraLinesRE.txt"):
            shutil.copy2(os.path.join(LISTS, name), os.path.join(scratch, name))

        started = time.monotonic()
        proc = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                cwd=scratch)
        fed = [0]
        samples = []  # (bytes fed so far, VmRSS KiB, VmHWM KiB)
        hwm = [0]
        out_digest = hashlib.sha256()
        out_bytes = [0]
        out_lines = [0]
        errors = []

        def feed():
            try:
                for block in blocks(total, corpus, exact_entries):
                    view = memoryview(block)
                    for i in range(0, len(view), MIB):
                        proc.stdin.write(view[i:i + MIB])
                        fed[0] += len(view[i:i + MIB])
            except BrokenPipeError:
                errors.append("muffra stopped reading its input")
            finally:
                proc.stdin.close()

        def drain():
            while True:
                chunk = proc.stdout.read1(4 * MIB) if hasattr(proc.stdout, "read1") else proc.stdout.read(MIB)
                if not chunk:
                    break
                out_digest.update(chunk)
                out_bytes[0] += len(chunk)
                out_lines[0] += chunk.count(b"\n")

        stderr_bytes = []
        threads = [threading.Thread(target=feed), threading.Thread(target=drain),
                   threading.Thread(target=lambda: stderr_bytes.append(proc.stderr.read()))]
        for thread in threads:
            thread.start()
        # wait4 gives muffra's own CPU time; the loop samples while it runs.
        waited = {}
        waiter = threading.Thread(target=lambda: waited.update(zip(("pid", "status", "usage"), os.wait4(proc.pid, 0))))
        waiter.start()
        while waiter.is_alive():
            status = read_status(proc.pid)
            if status is not None:
                samples.append((fed[0], status[0], status[1]))
                hwm[0] = max(hwm[0], status[1])
            time.sleep(args.sample_ms / 1000)
        elapsed = time.monotonic() - started
        waiter.join()
        proc.returncode = os.waitstatus_to_exitcode(waited["status"])
        cpu = waited["usage"].ru_utime + waited["usage"].ru_stime
        for thread in threads:
            thread.join()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    model_hex, lines_in, lines_kept, model_bytes = result.get()
    model.join()

    half = total / 2
    early = [rss for at, rss, _ in samples if at <= half]
    late = [rss for at, rss, _ in samples if at > half]
    all_rss = [rss for _, rss, _ in samples]
    early_max = max(early) if early else 0
    late_max = max(late) if late else 0
    # The peak (VmHWM, which sampling cannot miss) as it stood after the first
    # half must also be the peak at the end.
    early_hwm = max([h for at, _, h in samples if at <= half], default=0)
    flat = bool(late) and late_max <= early_max + 1024 and hwm[0] <= early_hwm + 1024

    checks = {
        "output equals the model's": out_digest.hexdigest() == model_hex,
        "nothing on standard error": not (stderr_bytes and stderr_bytes[0]),
        "exit status 0": proc.returncode == 0,
        "all input taken": fed[0] >= total and not errors,
        "memory flat: no growth in the second half": flat,
    }
    gb = fed[0] / 1e9
    print(f"input: {fed[0]:,} bytes ({gb:.2f} GB), {lines_in:,} lines; "
          f"kept {out_lines[0]:,} lines, {out_bytes[0]:,} bytes (model: {lines_kept:,} lines, {model_bytes:,} bytes)")
    print(f"muffra: {elapsed:.1f} s wall from start to exit ({gb / elapsed * 1000:.0f} MB/s through the pipe, "
          f"paced by the Python writer), {cpu:.2f} s CPU ({gb / max(cpu, 1e-9) * 1000:.0f} MB per CPU second)")
    if all_rss:
        print(f"RSS: min {min(all_rss) / 1024:.1f} MiB, max {max(all_rss) / 1024:.1f} MiB "
              f"(first half max {early_max / 1024:.1f} MiB, second half max {late_max / 1024:.1f} MiB), "
              f"VmHWM {early_hwm / 1024:.1f} MiB after the first half, {hwm[0] / 1024:.1f} MiB at the end; "
              f"{len(all_rss):,} samples")
    print(f"output sha256 {out_digest.hexdigest()[:16]}..., model {model_hex[:16]}...")
    for name, ok in checks.items():
        print(f"  {'ok  ' if ok else 'FAIL'} {name}")
    for error in errors:
        print(f"  FAIL {error}")
    return 0 if all(checks.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
