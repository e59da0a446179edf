"""tabvane -d DIR INPUT...: many files at once, parallel, with progress and without partial outputs."""

import os
import pty
import select
import signal
import subprocess
import time

import pytest

from support import CORPUS, EXAMPLES, WORKED_EXAMPLE, zero_cube
from test_cli import TOOL, tool

pytestmark = pytest.mark.skipif(TOOL is None, reason="the tabvane tool is not installed")

CORPUS_FILES = sorted((CORPUS / "raw").glob("*")) if CORPUS.exists() else []
SOME = [p for p in CORPUS_FILES if p.stat().st_size < 2_000_000][:12]


def csv_name(path):
    name = path.name.removesuffix(".gz")
    return (name[:-3] if name.lower().endswith(".px") else name) + ".csv"


@pytest.mark.skipif(not SOME, reason="no corpus beside the project")
@pytest.mark.parametrize("jobs", ["1", "3", None], ids=["j1", "j3", "all-cores"])
def test_batch_outputs_equal_single_file_outputs(tmp_path, jobs):
    out = tmp_path / "out"
    out.mkdir()
    args = (["-j", jobs] if jobs else []) + ["--codes", "--markers", "empty", "-d", out, *SOME]
    result = tool(*args, timeout=300)
    assert result.returncode == 0, result.stderr
    assert sorted(p.name for p in out.iterdir()) == sorted(csv_name(p) for p in SOME)
    for path in SOME:
        assert (out / csv_name(path)).read_bytes() == tool("--codes", "--markers", "empty", path).stdout
    assert result.stderr.decode().startswith(f"tabvane: {len(SOME)} files converted, ")


def test_a_failing_input_is_named_and_the_others_go_on(tmp_path):
    good, bad = tmp_path / "good.px", tmp_path / "bad.px"
    good.write_bytes(WORKED_EXAMPLE)
    bad.write_bytes(b'STUB="a";\n')
    out = tmp_path / "out"
    out.mkdir()
    result = tool("-d", out, bad, good, tmp_path / "absent.px.gz")
    assert result.returncode == 1
    lines = result.stderr.decode().splitlines()
    assert f"tabvane: {bad}: DATA= section not found in PX file" in lines
    assert f"tabvane: {tmp_path / 'absent.px.gz'}: Failed to open input file '{tmp_path / 'absent.px.gz'}': " \
           "No such file or directory" in lines
    assert lines[-1].startswith("tabvane: 1 files converted, ") and lines[-1].endswith(", 2 failed")
    assert sorted(p.name for p in out.iterdir()) == ["good.csv"]


@pytest.mark.parametrize("args, message", [
    (["-d", "{out}", "{a}/x.px", "{b}/x.px.gz"], "inputs '{a}/x.px' and '{b}/x.px.gz' would both write '{out}/x.csv'"),
    (["-d", "{out}", "-o", "x.csv", "{a}/x.px"], "-o and -d cannot be used together (try 'tabvane --help')"),
    (["-d", "{out}", "-"], "-d takes files, not standard input (try 'tabvane --help')"),
    (["-j", "0", "-d", "{out}", "{a}/x.px"], "--jobs takes a positive number, not '0' (try 'tabvane --help')"),
    (["-d", "", "{a}/x.px"], "--output-dir takes a folder, not an empty name (try 'tabvane --help')"),
    (["--output-dir=", "{a}/x.px"], "--output-dir takes a folder, not an empty name (try 'tabvane --help')"),
    (["-j", "2", "{a}/x.px"], "-j needs -d (try 'tabvane --help')"),
])
def test_refused_before_anything_starts(tmp_path, args, message):
    names = {"out": tmp_path / "out", "a": tmp_path / "a", "b": tmp_path / "b"}
    for folder in names.values():
        folder.mkdir()
    result = tool(*[a.format(**names) for a in args])
    assert (result.returncode, result.stderr.decode()) == (2, f"tabvane: {message.format(**names)}\n")
    assert list(names["out"].iterdir()) == []


def test_ctrl_c_stops_every_worker_and_leaves_no_partial_file(tmp_path):
    inputs = []
    for i in range(3):
        inputs.append(tmp_path / f"zeros{i}.px")
        inputs[-1].write_bytes(zero_cube())
    out = tmp_path / "out"
    out.mkdir()
    child = subprocess.Popen([TOOL, "-j", "3", "-d", out, *inputs], stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 30
        while len(list(out.iterdir())) < 3 and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        child.wait(timeout=30)
    finally:
        child.kill()
    assert child.returncode == 130
    assert list(out.iterdir()) == []


def run_in_terminal(args, until=None, timeout=60):
    """Runs the tool with its standard error on a pseudo-terminal: its status and
    what it showed there. With `until`, the tool is sent SIGINT once that shows."""
    leader, follower = pty.openpty()
    child = subprocess.Popen([TOOL, *map(str, args)], stdout=subprocess.DEVNULL, stderr=follower)
    os.close(follower)
    shown = b""
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            if until and until in shown and child.poll() is None:
                child.send_signal(signal.SIGINT)
                until = None
            ready, _, _ = select.select([leader], [], [], 0.1)
            try:
                chunk = os.read(leader, 65536) if ready else b""
            except OSError:  # the terminal closed with the child
                break
            if ready and not chunk:
                break
            shown += chunk
            if not ready and child.poll() is not None:
                break
        child.wait(timeout=timeout)
    finally:
        child.kill()
        os.close(leader)
    return child.returncode, shown


def test_progress_shows_on_a_terminal_and_not_in_a_pipe(tmp_path):
    (tmp_path / "zeros.px").write_bytes(zero_cube())
    status, shown = run_in_terminal(["-o", "/dev/null", tmp_path / "zeros.px"], until=b" cells/s")
    assert status == -signal.SIGINT
    assert b"\r\x1b[Ktabvane: " in shown and b" cells/s" in shown
    (tmp_path / "small.px").write_bytes(WORKED_EXAMPLE)
    assert tool("-o", tmp_path / "out.csv", tmp_path / "small.px").stderr == b""
    quiet_status, quiet = run_in_terminal(["--quiet", "-o", tmp_path / "out.csv", tmp_path / "small.px"])
    assert (quiet_status, quiet) == (0, b"")


def test_a_batch_shows_files_done_of_total_and_clears_its_line(tmp_path):
    for i in range(2):
        (tmp_path / f"zeros{i}.px").write_bytes(zero_cube())
    out = tmp_path / "out"
    out.mkdir()
    status, shown = run_in_terminal(["-j", "1", "-d", out, tmp_path / "zeros0.px", tmp_path / "zeros1.px"],
                                    until=b"/2 files")
    assert status == 130
    assert b"0/2 files" in shown
    assert shown.endswith(b"\r\x1b[K")
    assert list(out.iterdir()) == []


def test_progress_can_be_forced_into_a_pipe(tmp_path):
    (tmp_path / "zeros.px").write_bytes(zero_cube())
    child = subprocess.Popen([TOOL, "--progress", "-o", "/dev/null", tmp_path / "zeros.px"], stderr=subprocess.PIPE)
    try:
        child.communicate(timeout=1.5)
    except subprocess.TimeoutExpired:
        child.kill()
    _, err = child.communicate(timeout=30)
    assert b"\r\x1b[Ktabvane: " in err and b" cells/s" in err


@pytest.mark.parametrize("quiet", ["-q", "--quiet"])
def test_quiet_leaves_out_the_summary(tmp_path, quiet):
    result = tool(quiet, "-d", tmp_path, EXAMPLES / "pop.px")
    assert (result.returncode, result.stderr) == (0, b"")
