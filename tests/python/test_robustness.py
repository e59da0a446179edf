"""Hostile inputs, failing file objects, and many threads at once."""

import gc
import io
import os
import subprocess
import sys
import threading

import pytest

import bad_inputs
import tabvane
from support import EXAMPLES, WORKED_EXAMPLE, interrupt_once_started, zero_cube


def run_limited(source, target, timeout):
    """Converts in a child process; its outcome and peak resident bytes."""
    result = subprocess.run([sys.executable, "-c", bad_inputs.CHILD, str(source), str(target)],
                            capture_output=True, text=True, timeout=timeout)
    assert result.returncode == 0, result.stderr
    _, peak, outcome = result.stdout.splitlines()
    return outcome, int(peak)


@pytest.mark.parametrize("name", list(bad_inputs.CASES))
def test_bad_input_ends_in_a_clear_error_or_a_correct_csv(scratch, name):
    writer, error, rows = bad_inputs.CASES[name]
    source, target = scratch / "in.px", scratch / "out.csv"
    writer(source)
    # Generous bounds that only a hang or a runaway copy would break.
    outcome, peak = run_limited(source, target, timeout=120)
    assert peak < 3 * bad_inputs.input_size(source) + 200_000_000
    if error:
        assert outcome == f"RuntimeError: {error}"
    else:
        assert outcome == "ok"
        assert bad_inputs.count_rows(target) == rows


# Each raises a new exception, so no traceback of an earlier call keeps
# the objects alive.
class failing_reader:
    def __init__(self, error):
        self.error = error

    def read(self):
        raise self.error()


class failing_writer:
    def __init__(self, fail_at, error):
        self.fail_at = fail_at
        self.error = error
        self.calls = 0

    def write(self, data):
        self.calls += 1
        if self.calls == self.fail_at:
            raise self.error()


def failures():
    """(input, output, expected error) for every way file objects can fail."""
    yield failing_reader(OSError), io.BytesIO(), OSError
    yield failing_reader(MemoryError), io.BytesIO(), MemoryError
    yield failing_reader(KeyboardInterrupt), io.BytesIO(), KeyboardInterrupt
    for index in range(1, 6):  # the header row and the four data rows
        yield io.BytesIO(WORKED_EXAMPLE), failing_writer(index, ValueError), ValueError
    yield io.BytesIO(WORKED_EXAMPLE), failing_writer(2, KeyboardInterrupt), KeyboardInterrupt


def raised(source, output):
    try:
        tabvane.convert(source, output)
    except BaseException as e:
        return type(e)
    return None


def test_each_failure_is_raised_and_leaves_nothing_behind(cout_probe):
    before = cout_probe.buffer_id()
    for source, output, error in failures():
        references = sys.getrefcount(source), sys.getrefcount(output)
        assert raised(source, output) is error
        assert cout_probe.buffer_id() == before
        assert (sys.getrefcount(source), sys.getrefcount(output)) == references
        if isinstance(output, failing_writer):
            assert output.calls == output.fail_at


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.skipif(os.environ.get("TABVANE_UNDER_SANITIZER") == "1",
                    reason="the sanitizer keeps freed memory in quarantine")
def test_ten_thousand_failing_calls_keep_memory_flat():
    cases = list(failures())

    def run(rounds):
        for i in range(rounds):
            source, output, error = cases[i % len(cases)]
            if hasattr(source, "seek"):
                source.seek(0)
            if isinstance(output, failing_writer):
                output.calls = 0
            assert raised(source, output) is error

    run(1000)
    gc.collect()
    start = resident_bytes()
    run(10_000)
    gc.collect()
    assert resident_bytes() - start < 4_000_000


LYING_GZIP = b"\x1f\x8b\x08\0\0\0\0\0\0\x03abcdefghij\xff\xff\xff\xff"  # its trailer claims 4 GiB


@pytest.mark.skipif(os.environ.get("TABVANE_UNDER_SANITIZER") == "1",
                    reason="the sanitizer needs more address space than the limit")
def test_a_gzip_trailer_that_claims_gigabytes_is_not_believed():
    # 1 GiB of address space: asking for the 4 GiB would be a MemoryError.
    code = ("import resource, sys, tabvane\n"
            "resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))\n"
            "try:\n    tabvane.read(sys.stdin.buffer.read())\n"
            "except Exception as e:\n    print(type(e).__name__, e)\n")
    result = subprocess.run([sys.executable, "-c", code], input=LYING_GZIP, capture_output=True, timeout=60)
    assert result.stdout == b"RuntimeError Input is not valid gzip: invalid stored block lengths\n"


def test_sixteen_threads_with_file_objects_and_paths_stay_exact(tmp_path):
    inputs = sorted(EXAMPLES.glob("*.px"))
    for i in range(6):
        extra = tmp_path / f"extra{i}.px"
        extra.write_bytes(WORKED_EXAMPLE.replace(b"10 11", f"{i} {i * 7}".encode()))
        inputs.append(extra)
    expected = {}
    for source in inputs:
        tabvane.convert(str(source), str(tmp_path / "expected.csv"), include_codes=True)
        expected[source] = (tmp_path / "expected.csv").read_bytes()
    errors = []

    def work(worker):
        folder = tmp_path / f"worker{worker}"
        folder.mkdir()
        try:
            for n in range(200):
                source = inputs[(worker + n) % len(inputs)]
                target = folder / f"{n % 4}.csv"
                if n % 10 == 9:
                    tabvane.convert(str(source), str(target), include_codes=True)
                else:  # real files: their read and write release the interpreter lock
                    with open(source, "rb") as px, open(target, "wb") as out:
                        tabvane.convert(px, out, include_codes=True)
                if target.read_bytes() != expected[source]:
                    errors.append(f"worker {worker}, call {n}: wrong output for {source.name}")
        except BaseException as e:  # reported by the main thread
            errors.append(repr(e))

    threads = [threading.Thread(target=work, args=(w,)) for w in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    out = io.BytesIO()
    tabvane.convert(io.BytesIO(WORKED_EXAMPLE), out)
    assert out.getvalue().startswith(b"region,year,value\n")


def run_child(code, *args, timeout=60, **kwargs):
    return subprocess.run([sys.executable, "-c", code, *map(str, args)], capture_output=True, text=True,
                          timeout=timeout, **kwargs)


STOPS_AT_FAILED_WRITE = """
import io, sys, tabvane
class refusing:
    calls = 0
    def write(self, data):
        refusing.calls += 1
        if refusing.calls == 2:
            raise OSError("refused")
try:
    if sys.argv[2] == "object":
        tabvane.convert(open(sys.argv[1], "rb"), refusing())
    else:
        tabvane.convert(sys.argv[1], "/dev/full")
except Exception as e:
    print(type(e).__name__, e, refusing.calls)
"""


@pytest.mark.parametrize("mode, outcome", [("object", "OSError refused 2"),
                                           ("path", "RuntimeError Failed to write output file 0")])
def test_a_failed_write_stops_a_huge_keys_cube_at_once(tmp_path, mode, outcome):
    if mode == "path" and not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full")
    source = tmp_path / "zeros.px"
    source.write_bytes(zero_cube())
    # 10^12 cells: only stopping at the first failure ends this in time.
    result = run_child(STOPS_AT_FAILED_WRITE, source, mode)
    assert result.stdout.strip() == outcome, result.stderr


INTERRUPTED = """
import sys, time, tabvane
print("started", flush=True)
try:
    tabvane.convert(sys.argv[1], "/dev/null")
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


def test_ctrl_c_stops_a_path_mode_conversion_promptly(tmp_path):
    source = tmp_path / "zeros.px"
    source.write_bytes(zero_cube())
    # Without signal checks the 10^12 cells would run for hours.
    assert interrupt_once_started(INTERRUPTED, source) == ("interrupted\n", 0)


FED_BY_A_THREAD = """
import os, sys, threading, tabvane
fifo, target, px = sys.argv[1], sys.argv[2], open(sys.argv[3], "rb").read()
def feed():
    with open(fifo, "wb") as f:
        f.write(px)
feeder = threading.Thread(target=feed)
feeder.start()
tabvane.convert(fifo, target)
feeder.join()
print("done")
"""


def test_a_fifo_fed_by_another_python_thread_converts(tmp_path):
    fifo = tmp_path / "in.fifo"
    os.mkfifo(fifo)
    (tmp_path / "in.px").write_bytes(WORKED_EXAMPLE)
    result = run_child(FED_BY_A_THREAD, fifo, tmp_path / "out.csv", tmp_path / "in.px", timeout=30)
    assert result.stdout == "done\n", result.stderr
    assert (tmp_path / "out.csv").read_bytes().startswith(b"region,year,value\nNorth,2020,10\n")


PEAK_OF_ONE_CONVERSION = """
import sys, tabvane
source, mode = sys.argv[1], sys.argv[2]
if mode == "path":
    tabvane.convert(source, "/dev/null")
else:
    class whole:
        def __init__(self, data): self.data = data
        def read(self): return self.data
    class discard:
        def write(self, data): pass
    tabvane.convert(whole(open(source, "rb").read()), discard())
with open("/proc/self/status") as status:
    print(next(int(l.split()[1]) * 1024 for l in status if l.startswith("VmHWM:")))
"""


@pytest.mark.skipif(os.environ.get("TABVANE_UNDER_SANITIZER") == "1",
                    reason="the sanitizer keeps freed memory in quarantine")
@pytest.mark.parametrize("mode, times_input", [("path", 1.25), ("object", 2.25)])
def test_one_very_long_value_needs_no_extra_copies(scratch, mode, times_input):
    source = scratch / "long.px"
    with open(source, "wb") as f:
        f.write(b'STUB="a";\nVALUES("a")="x","y";\nDATA=\n1 "')  # quoted, so escaped too
        for _ in range(100):
            f.write(b"v" * 1_000_000)
        f.write(b"\n")
    result = run_child(PEAK_OF_ONE_CONVERSION, source, mode, timeout=120)
    assert result.returncode == 0, result.stderr
    assert int(result.stdout) < times_input * source.stat().st_size + 60_000_000
