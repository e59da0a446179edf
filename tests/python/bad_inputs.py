"""Hostile and extreme PX inputs, shared by the robustness tests and their report.

Each case writes its input file and names what must come of it: one of the
system's errors, or a CSV with a known number of rows.
"""

import pathlib

MB = 1_000_000


def _write(path, *chunks):
    with open(path, "wb") as f:
        for chunk in chunks:
            f.write(chunk)


def empty(path):
    _write(path, b"")


def binary(path):
    noise = bytes(range(256)) * 4000  # zero bytes, lone CRs, invalid UTF-8
    _write(path, noise, b'\nSTUB="\xff\x00";\nDATA=\n', noise)


def no_line_end(path):
    with open(path, "wb") as f:
        for _ in range(200):
            f.write(b"x" * MB)


def many_statements(path):
    _write(path, b'NOTE="a; note";\n' * 100_000, b'STUB="a";\nVALUES("a")="x","y";\nDATA=\n1 2\n')


def many_dimensions(path):
    names = [f'"d{i}"'.encode() for i in range(1000)]
    _write(path, b"STUB=" + b",".join(names) + b";\n",
           b"".join(b"VALUES(" + n + b')="only";\n' for n in names), b"DATA=\n7 8 9\n")


def million_labels(path):
    labels = b",".join(b'"label %d"' % i for i in range(1_000_000))
    values = b"".join(b"%d\n" % i for i in range(1_000_000))
    _write(path, b'STUB="a";\nVALUES("a")=', labels, b";\nDATA=\n", values)


def unclosed_quote(path):
    _write(path, b'NOTE="never closed;\nSTUB="a";\nVALUES("a")="x";\nDATA=\n1\n')


def surplus_values(path):
    _write(path, b'STUB="a","b";\nVALUES("a")="x","y";\nVALUES("b")="p","q";\nDATA=\n',
           b"1 2 3 4 5 6 7 8 9 10\n" * 1_000_000)


def megabyte_labels(path):
    long = b"L" * MB
    _write(path, b'STUB="a","b";\nVALUES("a")="', long, b'","', long, b',x";\n',
           b'VALUES("b")="', long, b'";\nDATA=\n1 2\n')


NO_DATA = "DATA= section not found in PX file"

# name: (writer, expected error or None, data rows when it succeeds)
CASES = {
    "empty file": (empty, NO_DATA, None),
    "binary bytes": (binary, None, 1),
    "200 MB without a line end": (no_line_end, NO_DATA, None),
    "100,000 header statements": (many_statements, None, 2),
    "1,000 dimensions of length 1": (many_dimensions, None, 1),
    "1,000,000 labels": (million_labels, None, 1_000_000),
    "a quote that never closes": (unclosed_quote, NO_DATA, None),
    "10 M values for 4 cells": (surplus_values, None, 4),
    "labels of a megabyte": (megabyte_labels, None, 2),
}

# Run one case in a child process: prints seconds, the peak resident bytes
# of its own memory (a forked child's rusage would count the parent's peak),
# then the outcome.
CHILD = """
import sys, time, tabvane
start = time.perf_counter()
try:
    tabvane.convert(sys.argv[1], sys.argv[2])
    outcome = "ok"
except Exception as e:
    outcome = f"{type(e).__name__}: {e}"
print(time.perf_counter() - start)
with open("/proc/self/status") as status:
    print(next(int(l.split()[1]) * 1024 for l in status if l.startswith("VmHWM:")))
print(outcome)
"""


def count_rows(path):
    with open(path, "rb") as f:
        return sum(1 for _ in f) - 1


def input_size(path):
    return pathlib.Path(path).stat().st_size
