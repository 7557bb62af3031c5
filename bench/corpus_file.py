"""The file side of the corpus generators (make_corpus.py, make_reallog.py):
the command line they share and the block loop that writes a corpus through
a temporary file.

Entry points: write_blocks() and arguments(). Cost: linear in the bytes
written; one write per block. Standard library only.
"""

import argparse
import os


def write_blocks(path, next_block, min_lines, min_bytes=0):
    """Writes blocks from next_block() to path until it holds at least
    min_lines lines and min_bytes bytes; returns (lines, bytes).

    next_block() returns (data, lines): the bytes of one block and how many
    lines they hold. The corpus is written to path + ".tmp" and renamed when
    complete, so a reader never sees half a corpus under the final name.
    """
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    lines = 0
    size = 0
    with open(tmp, "wb") as f:
        while lines < min_lines or size < min_bytes:
            data, count = next_block()
            f.write(data)
            lines += count
            size += len(data)
    os.replace(tmp, path)
    return lines, size


def arguments(doc, default_out, default_lines, seed):
    """The parser of the options every generator takes (--out, --lines,
    --seed); a generator adds its own before parsing."""
    ap = argparse.ArgumentParser(description=doc.split("\n")[0])
    ap.add_argument("--out", default=default_out,
                    help=f"output file (default bench/out/{os.path.basename(default_out)})")
    ap.add_argument("--lines", type=int, default=default_lines, help="at least this many lines")
    ap.add_argument("--seed", type=int, default=seed)
    return ap
