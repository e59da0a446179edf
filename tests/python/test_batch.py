"""tabvane -d DIR INPUT...: many files at once, parallel, with progress and without partial outputs."""

import os
import pty
import re
import resource
import select
import signal
import stat
import subprocess
import time

import pytest

from support import EXAMPLES, RAW, TOOL, WORKED_EXAMPLE, needs_tool, tool, zero_cube

pytestmark = needs_tool

SOME = [p for p in RAW if p.stat().st_size < 2_000_000][:12]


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
    (["-j", "0", "-d", "{out}", "{a}/x.px"], "--jobs takes a positive number up to 4096, not '0' (try 'tabvane --help')"),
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


def watch_stderr(args, until=None, timeout=60, terminal=True):
    """Runs the tool with its standard error on a pseudo-terminal (or a pipe):
    its status and what it showed there. With `until`, a pattern, the tool is
    sent SIGINT once that shows."""
    leader, follower = pty.openpty() if terminal else os.pipe()
    child = subprocess.Popen([TOOL, *map(str, args)], stdout=subprocess.DEVNULL, stderr=follower)
    os.close(follower)
    shown = b""
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            if until and re.search(until, shown) and child.poll() is None:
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
    status, shown = watch_stderr(["-o", "/dev/null", tmp_path / "zeros.px"], until=b" cells/s")
    assert status == -signal.SIGINT
    assert b"\r\x1b[Ktabvane: " in shown and b" cells/s" in shown
    (tmp_path / "small.px").write_bytes(WORKED_EXAMPLE)
    assert tool("-o", tmp_path / "out.csv", tmp_path / "small.px").stderr == b""
    quiet_status, quiet = watch_stderr(["--quiet", "-o", tmp_path / "out.csv", tmp_path / "small.px"])
    assert (quiet_status, quiet) == (0, b"")


def test_a_batch_shows_files_done_of_total_and_clears_its_line(tmp_path):
    for i in range(2):
        (tmp_path / f"zeros{i}.px").write_bytes(zero_cube())
    out = tmp_path / "out"
    out.mkdir()
    status, shown = watch_stderr(["-j", "1", "-d", out, tmp_path / "zeros0.px", tmp_path / "zeros1.px"],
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


@pytest.fixture(scope="module")
def many_inputs(tmp_path_factory):
    """3000 small PX files, t0.px to t2999.px, and their folder."""
    folder = tmp_path_factory.mktemp("many")
    for i in range(3000):
        (folder / f"t{i}.px").write_bytes(WORKED_EXAMPLE)
    return folder, [f"t{i}.px" for i in range(3000)]


def stack_and_memory_limits(stack_mb, address_space_mb):
    def limited():
        resource.setrlimit(resource.RLIMIT_STACK, (stack_mb << 20, stack_mb << 20))
        resource.setrlimit(resource.RLIMIT_AS, (address_space_mb << 20, address_space_mb << 20))
    return limited


@pytest.mark.skipif(os.environ.get("TABVANE_UNDER_SANITIZER") == "1",
                    reason="the sanitizer reserves more address space than the limits allow")
@pytest.mark.parametrize("inputs, stack_mb, address_space_mb", [
    # A thread's stack is as large as the stack limit: 256 MB stacks leave room for no worker, or for a few.
    pytest.param(64, 256, 128, id="no-worker-starts"),
    pytest.param(64, 256, 1024, id="a-few-workers-start"),
    pytest.param(3000, 8, 2000, id="thousands-asked-for"),
])
def test_workers_the_system_will_not_start_are_done_without(tmp_path, many_inputs, inputs, stack_mb,
                                                            address_space_mb):
    folder, names = many_inputs
    out = tmp_path / "out"
    out.mkdir()
    result = tool("-j", inputs, "-d", out, *names[:inputs], cwd=folder,
                  preexec_fn=stack_and_memory_limits(stack_mb, address_space_mb), timeout=600)
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stderr.decode().startswith(f"tabvane: {inputs} files converted, ")
    expected = tool(folder / "t0.px").stdout
    assert sorted(os.listdir(out)) == sorted(csv_name(folder / n) for n in names[:inputs])
    assert all((out / csv_name(folder / n)).read_bytes() == expected for n in names[:inputs])


@pytest.mark.parametrize("mask", [0o022, 0o077], ids=oct)
def test_every_output_gets_the_mode_of_a_new_file(tmp_path, many_inputs, mask):
    folder, names = many_inputs
    result = tool("-q", "-j", "32", "-d", tmp_path / "out", *names, cwd=folder,
                  preexec_fn=lambda: os.umask(mask), timeout=600)
    assert (result.returncode, result.stderr) == (0, b"")
    assert {stat.S_IMODE(p.stat().st_mode) for p in (tmp_path / "out").iterdir()} == {0o666 & ~mask}


def lay_out(folder, files):
    """Files by relative path: bytes, or "-> target" for a symbolic link."""
    for name, content in files.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, str):
            (folder / name).symlink_to(content.removeprefix("-> "))
        else:
            (folder / name).write_bytes(content)


def snapshot(folder):
    return {str(p.relative_to(folder)): p.read_bytes() if p.is_file() else None for p in sorted(folder.rglob("*"))}


@pytest.mark.parametrize("files, inputs, clashes", [
    pytest.param({"t.px": "-> out/t.csv", "out/t.csv": WORKED_EXAMPLE}, ["t.px"], ["t.px"],
                 id="input-is-a-link-to-its-output"),
    pytest.param({"a.px": WORKED_EXAMPLE, "out/a.csv": WORKED_EXAMPLE}, ["a.px", "out/a.csv"], ["out/a.csv"],
                 id="output-is-a-later-input"),
    pytest.param({"a.px": WORKED_EXAMPLE, "out/keep": b""}, ["a.px", "./out//a.csv"], ["./out//a.csv"],
                 id="output-is-an-input-not-there-yet"),
    pytest.param({"a.px": WORKED_EXAMPLE, "b.px": WORKED_EXAMPLE, "c.px": WORKED_EXAMPLE,
                  "out/a.csv": WORKED_EXAMPLE, "out/c.csv": "-> ../b.px"},
                 ["a.px", "b.px", "c.px", "out/a.csv"], ["out/a.csv", "b.px"], id="two-clashes"),
])
def test_an_output_that_is_an_input_is_refused_before_anything_is_converted(tmp_path, files, inputs, clashes):
    lay_out(tmp_path, files)
    before = snapshot(tmp_path)
    result = tool("-j", "1", "-d", "out", *inputs, cwd=tmp_path)
    assert (result.returncode, result.stderr.decode()) == (
        1, "".join(f"tabvane: {name}: Input and output are the same file\n" for name in clashes))
    assert snapshot(tmp_path) == before


def test_the_output_folder_is_created_with_its_parents(tmp_path):
    result = tool("-q", "-d", "new/deeper/out", EXAMPLES / "pop.px", cwd=tmp_path)
    assert (result.returncode, result.stderr) == (0, b"")
    assert (tmp_path / "new/deeper/out/pop.csv").read_bytes() == tool(EXAMPLES / "pop.px").stdout


@pytest.mark.parametrize("folder", ["taken", "taken/out"])
def test_an_output_folder_that_cannot_be_made_fails_before_anything_is_converted(tmp_path, folder):
    (tmp_path / "taken").write_bytes(b"a file")
    result = tool("-d", folder, EXAMPLES / "pop.px", cwd=tmp_path)
    assert (result.returncode, result.stderr.decode()) == (
        1, f"tabvane: Failed to create output folder '{folder}': Not a directory\n")
    assert sorted(os.listdir(tmp_path)) == ["taken"]


@pytest.mark.parametrize("quiet", ["-q", "--quiet"])
def test_quiet_leaves_out_the_summary(tmp_path, quiet):
    result = tool(quiet, "-d", tmp_path, EXAMPLES / "pop.px")
    assert (result.returncode, result.stderr) == (0, b"")


def test_an_input_that_is_not_px_is_named_once_with_the_hint(tmp_path):
    (tmp_path / "page.html").write_bytes(b"<!DOCTYPE html>\n<html><body>Not found</body></html>\n")
    result = tool("-d", "out", "page.html", cwd=tmp_path)
    assert result.stderr.decode().splitlines()[0] == (
        "tabvane: page.html: DATA= section not found in PX file; "
        "it does not look like a PX file (no KEYWORD=value; statement in it)")


PROGRESS_LINE = re.compile(rb"\r\x1b\[Ktabvane: (\d+)%, [^,]+ left, ([\d.]+)( M)? cells, [^,]+ cells/s"
                           rb"(, [01]/2 files)?")


@pytest.mark.parametrize("batch", [False, True], ids=["single-file", "batch"])
def test_forced_progress_shows_the_share_done_and_the_time_left(tmp_path, batch):
    sources = [tmp_path / "zeros0.px", tmp_path / "zeros1.px"]
    for source in sources:
        source.write_bytes(zero_cube(3, 1000))
    args = ["-j", "1", "-d", tmp_path / "out", *sources] if batch else ["-o", tmp_path / "out.csv", sources[0]]
    status, shown = watch_stderr(["--progress", *args], until=rb" left, .* left, ", terminal=False, timeout=300)
    assert status == 130
    lines = PROGRESS_LINE.findall(shown)
    assert len(lines) >= 2 and all(bool(files) == batch for *_, files in lines)
    # One file counts its cells; a batch its inputs' bytes, here two of one size, the first one under way.
    cells_in_total = 2e9 if batch else 1e9
    for percent, cells, millions, _ in lines:
        assert abs(int(percent) - 100 * float(cells) * (1e6 if millions else 1) / cells_in_total) <= 1
    assert shown.endswith(b"\r\x1b[K")
    assert sorted(os.listdir(tmp_path)) == ["out"] * batch + ["zeros0.px", "zeros1.px"]
