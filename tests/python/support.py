"""Shared by the Python tests: fixtures' data, the two ways of converting, and the tool."""

import io
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import time

import pytest

import tabvane

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
CORPUS = pathlib.Path(__file__).resolve().parents[3] / "shared" / "corpus"
RAW = sorted((CORPUS / "raw").glob("*")) if CORPUS.exists() else []  # the corpus files as published
TOOL = os.environ.get("TABVANE_TOOL") or shutil.which("tabvane", path=os.path.dirname(sys.executable))

needs_corpus = pytest.mark.skipif(not CORPUS.exists(), reason="no corpus beside the project")
needs_tool = pytest.mark.skipif(TOOL is None, reason="the tabvane tool is not installed")

# The worked example: region (North, South; codes N, S) by year (2020, 2021).
WORKED_EXAMPLE = (
    b'STUB="region";\nHEADING="year";\n'
    b'VALUES("region")="North","South";\nVALUES("year")="2020","2021";\n'
    b'CODES("region")="N","S";\nDATA=\n10 11\n. 13;\n'
)


class recording_writer:
    """An output object whose write keeps every argument it is given."""

    def __init__(self):
        self.calls = []

    def write(self, data):
        self.calls.append(data)

    def joined(self):
        return b"".join(self.calls)


class half_taker:
    """A raw writer that takes half of what it is given (at least a byte) and says so, as a pipe may."""

    def __init__(self):
        self.taken = bytearray()

    def write(self, data):
        count = max(1, len(data) // 2)
        self.taken += data[:count]
        return count


def tool(*args, stdin=None, **kwargs):
    """Runs the tool with `args`; its output and errors are captured."""
    return subprocess.run([TOOL, *map(str, args)], input=stdin, capture_output=True, **kwargs)


def convert_by_path(tmp_path, px, **options):
    source = tmp_path / "in.px"
    target = tmp_path / "out.csv"
    source.write_bytes(px)
    tabvane.convert(str(source), str(target), **options)
    return target.read_bytes()


def convert_by_object(tmp_path, px, **options):
    writer = recording_writer()
    tabvane.convert(io.BytesIO(px), writer, **options)
    return writer.joined()


def zero_cube(dimensions=4, length=1000):
    """A KEYS file of a few kB that stands for length ** dimensions cells of 0."""
    names = [f"d{i}" for i in range(dimensions)]
    labels = ",".join(f'"{i}"' for i in range(length))
    return ("STUB=" + ",".join(f'"{n}"' for n in names) + ";\n"
            + "".join(f'VALUES("{n}")={labels};\n' for n in names)
            + 'KEYS("d0")=VALUES;\nDATA=\n').encode()


def interrupt_once_started(code, *args, timeout=30):
    """Runs Python `code` in a child that prints "started" when it begins its
    long work; sends it SIGINT soon after. Its further output and status."""
    child = subprocess.Popen([sys.executable, "-c", code, *map(str, args)], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "started\n"
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=timeout)
    finally:
        child.kill()
        child.stdout.close()
    return out, child.returncode
