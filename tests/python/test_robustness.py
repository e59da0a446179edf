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
from support import EXAMPLES, WORKED_EXAMPLE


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
