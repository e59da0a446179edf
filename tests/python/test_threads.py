"""Threads change nothing in what comes out: every real file and larger
generated cubes give, at any thread count, the CSV bytes and the Arrow
columns of one thread, however the count is chosen (threads=, set_threads,
TABVANE_THREADS); a count that is not one is refused with a clear message."""

import functools
import hashlib
import io
import os
import pathlib
import runpy
import subprocess
import sys
import types

import pytest

import tabvane
from support import RAW, needs_corpus

ROOT = pathlib.Path(__file__).resolve().parents[2]
COUNTS = [2, 7]  # compared with 1

CSV_OPTIONS = [
    pytest.param({}, id="defaults"),
    pytest.param(dict(include_codes=True, skip_empty=True, markers="empty"), id="codes, skip_empty, markers empty"),
]
TABLE_OPTIONS = CSV_OPTIONS + [pytest.param(dict(values="text"), id="values text")]
# The wide rows start at pieces' first cells, whatever the pieces.
CSV_LAYOUTS = CSV_OPTIONS + [
    pytest.param(dict(layout="wide", include_codes=True, skip_empty=True, markers="empty"),
                 id="wide, codes, skip_empty, markers empty"),
]


def generator():
    """The benchmarks' cube generator, loaded from its file."""
    return types.SimpleNamespace(**runpy.run_path(str(ROOT / "benchmarks" / "generate.py")))


# Large enough that the data is cut into several pieces of a few hundred KiB.
CUBES = [
    pytest.param(dict(cells=300_000, dims=5, seed=1, label_range=(5, 40)), id="300k cells, 5 dims"),
    pytest.param(dict(cells=400_000, dims=3, seed=2, label_range=(2, 6)), id="400k cells, 3 dims, short labels"),
]


@pytest.fixture(scope="module", params=CUBES)
def cube(request, tmp_path_factory):
    path = tmp_path_factory.mktemp("cube") / "cube.px"
    generator().write_px(path, **request.param)
    data = path.read_bytes()
    assert len(data) - data.index(b"\nDATA=") > 4 * 256 * 1024
    return path


@pytest.fixture(scope="module")
def many_pieces(tmp_path_factory):
    """A cube of many more pieces than the cores: its workers are still at work when the first block is
    written, so that counting the threads alive then counts the threads used."""
    path = tmp_path_factory.mktemp("many") / "many.px"
    generator().write_px(path, cells=3_000_000, dims=3, seed=3, label_range=(2, 6))
    return path


@pytest.fixture(autouse=True)
def default_threads():
    yield
    tabvane.set_threads(None)


@functools.cache
def read(path):
    return tabvane.read(path)


def csv_of(px, threads, **options):
    out = io.BytesIO()
    px.to_csv(out, threads=threads, **options)
    return out.getvalue()


def arrow_of(px, threads, **options):
    pyarrow = pytest.importorskip("pyarrow")
    return pyarrow.table(px.table(threads=threads, **options))


@needs_corpus
@pytest.mark.parametrize("options", CSV_LAYOUTS)
@pytest.mark.parametrize("path", RAW, ids=lambda p: p.name)
def test_every_real_file_gives_the_csv_of_one_thread(path, options):
    px = read(path)
    one = csv_of(px, 1, **options)
    for threads in COUNTS:
        assert csv_of(px, threads, **options) == one, f"{threads} threads"


@needs_corpus
@pytest.mark.parametrize("options", TABLE_OPTIONS)
@pytest.mark.parametrize("path", RAW, ids=lambda p: p.name)
def test_every_real_file_gives_the_columns_of_one_thread(path, options):
    px = read(path)
    one = arrow_of(px, 1, **options)
    for threads in COUNTS:
        assert arrow_of(px, threads, **options).equals(one), f"{threads} threads"


@pytest.mark.parametrize("options", CSV_LAYOUTS)
def test_a_large_cube_gives_the_csv_of_one_thread_on_a_path(cube, options, tmp_path):
    px = read(cube)
    written = {}
    for threads in [1, *COUNTS]:
        written[threads] = tmp_path / f"{threads}.csv"
        px.to_csv(written[threads], threads=threads, **options)
    one = written[1].read_bytes()
    if options.get("layout") == "wide":
        assert len(one) > 1_000_000  # a few rows, each longer than a block
    else:
        assert one.count(b"\n") > 100_000
    for threads in COUNTS:
        assert written[threads].read_bytes() == one, f"{threads} threads"


@pytest.mark.parametrize("options", TABLE_OPTIONS)
def test_a_large_cube_gives_the_columns_of_one_thread(cube, options):
    px = read(cube)
    one = arrow_of(px, 1, **options)
    for threads in COUNTS:
        assert arrow_of(px, threads, **options).equals(one), f"{threads} threads"


# Run in a child of its own, so that set_threads and the environment start
# afresh: `px` is the table, `out` a file object; prints the SHA-256 of the
# CSV and how many more threads the process had while it was written.
CHILD = r"""
import hashlib, os, sys, tabvane

def tasks():
    return len(os.listdir("/proc/self/task")) if os.path.isdir("/proc/self/task") else None

class counting:
    def __init__(self):
        self.blocks, self.most = [], tasks()
    def write(self, block):
        self.blocks.append(bytes(block))
        if self.most is not None:
            self.most = max(self.most, tasks())

px = tabvane.read(sys.argv[1])
before = tasks()
out = counting()
exec(sys.argv[2])
print(hashlib.sha256(b"".join(out.blocks)).hexdigest(), "?" if before is None else out.most - before)
"""


def run_child(path, statement, **environment):
    env = {k: v for k, v in os.environ.items() if k != "TABVANE_THREADS"} | environment
    result = subprocess.run([sys.executable, "-c", CHILD, str(path), statement], env=env, capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return result.stdout


CORES = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()


@pytest.mark.parametrize("environment, statement, threads", [
    pytest.param({}, "px.to_csv(out, threads=2)", 2, id="threads=2"),
    pytest.param({}, "tabvane.set_threads(3); px.to_csv(out)", 3, id="set_threads(3)"),
    pytest.param({}, "tabvane.set_threads(3); px.to_csv(out, threads=1)", 1, id="threads= before set_threads"),
    pytest.param({"TABVANE_THREADS": "2"}, "px.to_csv(out)", 2, id="TABVANE_THREADS=2"),
    pytest.param({"TABVANE_THREADS": "2"}, "tabvane.set_threads(3); px.to_csv(out)", 3,
                 id="set_threads before TABVANE_THREADS"),
    pytest.param({"TABVANE_THREADS": "1"}, "px.to_csv(out, threads=2)", 2, id="threads= before TABVANE_THREADS"),
    pytest.param({"TABVANE_THREADS": "1"}, "tabvane.set_threads(3); tabvane.set_threads(None); px.to_csv(out)", 1,
                 id="set_threads(None) goes back to TABVANE_THREADS"),
    pytest.param({}, "tabvane.set_threads(1); tabvane.set_threads(None); px.to_csv(out)", CORES,
                 id="set_threads(None) goes back to every core"),
])
def test_the_count_chosen_is_the_count_used_and_the_bytes_stay(many_pieces, environment, statement, threads):
    digest, extra = run_child(many_pieces, statement, **environment).split()
    assert digest == hashlib.sha256(csv_of(read(many_pieces), 1)).hexdigest()
    if extra == "?":
        return  # no /proc: the threads cannot be counted here
    if threads == 1:
        assert int(extra) == 0
    else:
        assert 1 <= int(extra) <= threads


BAD_COUNTS = [
    pytest.param(0, ValueError, "threads must be between 1 and 4096", id="0"),
    pytest.param(-1, ValueError, "threads must be between 1 and 4096", id="-1"),
    pytest.param(4097, ValueError, "threads must be between 1 and 4096", id="4097"),
    pytest.param(2**70, ValueError, "threads must be between 1 and 4096", id="2**70"),
    pytest.param(-2**70, ValueError, "threads must be between 1 and 4096", id="-2**70"),
    pytest.param("2", TypeError, "threads must be None or a positive int", id="str"),
    pytest.param(True, TypeError, "threads must be None or a positive int", id="True"),
    pytest.param(2.0, TypeError, "threads must be None or a positive int", id="float"),
]


@pytest.mark.parametrize("count, error, message", BAD_COUNTS)
def test_a_bad_count_is_refused_by_every_call_that_takes_one(count, error, message):
    px = tabvane.read(b'STUB="a";\nVALUES("a")="x","y";\nDATA=\n1 2;\n')
    calls = {
        "to_csv": lambda: px.to_csv(io.BytesIO(), threads=count),
        "table": lambda: px.table(threads=count),
        "to_pandas": lambda: px.to_pandas(threads=count),
        "set_threads": lambda: tabvane.set_threads(count),
    }
    for name, call in calls.items():
        with pytest.raises(error) as raised:
            call()
        assert str(raised.value) == message, name


@pytest.mark.parametrize("value", ["x", "0", "-2", "4097", "2x", " 3", "+3", "99999999999999999999"])
def test_a_bad_tabvane_threads_is_refused_where_it_is_read(value, tmp_path):
    path = tmp_path / "t.px"
    path.write_bytes(b'STUB="a";\nVALUES("a")="x","y";\nDATA=\n1 2;\n')
    statement = (
        "for call in [lambda: px.to_csv(out), lambda: px.table()]:\n"
        "    try:\n"
        "        call()\n"
        "    except ValueError as e:\n"
        "        print(e)\n"
        "px.to_csv(out, threads=1)\n"  # a count given: the variable is not read
        "tabvane.set_threads(2); px.to_csv(out)\n"
    )
    printed = run_child(path, statement, TABVANE_THREADS=value).splitlines()
    message = f"TABVANE_THREADS must be a number from 1 to 4096, not '{value}'"
    assert printed[:2] == [message, message]
    assert len(printed) == 3
