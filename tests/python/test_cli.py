import itertools
import os
import pathlib
import resource
import shutil
import signal
import stat
import subprocess
import threading
import time

import pytest

import tabvane
from support import EXAMPLES, TOOL, WORKED_EXAMPLE, needs_tool, tool, zero_cube

pytestmark = needs_tool

FLAGS = {"--codes": "include_codes", "--no-labels": "include_labels", "--skip-empty": "skip_empty"}


def option_sets():
    for chosen in itertools.product([False, True], repeat=3):
        flags = [flag for flag, on in zip(FLAGS, chosen) if on]
        yield pytest.param(flags, id=" ".join(flags) or "defaults")


def bytes_as_convert_reads_them(example):
    """convert reads a file's bytes as they are; the tool reads a UTF-8 file
    so by itself, and an 8-bit one under --encoding keep."""
    try:
        example.read_bytes().decode("utf-8")
        return []
    except UnicodeDecodeError:
        return ["--encoding", "keep"]


@pytest.mark.parametrize("flags", list(option_sets()))
@pytest.mark.parametrize("example", sorted(EXAMPLES.glob("*.px")), ids=lambda p: p.name)
def test_tool_matches_the_module_from_a_file_and_from_stdin(tmp_path, example, flags):
    options = {FLAGS[f]: f != "--no-labels" for f in flags}
    tabvane.convert(str(example), str(tmp_path / "module.csv"), **options)
    expected = (tmp_path / "module.csv").read_bytes()
    flags = bytes_as_convert_reads_them(example) + flags
    from_file = tool(*flags, example)
    from_stdin = tool(*flags, "-", stdin=example.read_bytes())
    assert (from_file.returncode, from_file.stdout) == (0, expected)
    assert (from_stdin.returncode, from_stdin.stdout) == (0, expected)
    assert tool(*flags, "-o", tmp_path / "tool.csv", example).returncode == 0
    assert (tmp_path / "tool.csv").read_bytes() == expected


@pytest.mark.parametrize(
    "args, stdin, status, message",
    [
        pytest.param(["absent.px"], None, 1,
                     "tabvane: Failed to open input file 'absent.px': No such file or directory\n",
                     id="missing-input"),
        pytest.param([], b'STUB="a";\n', 1, "tabvane: DATA= section not found in PX file\n",
                     id="no-data"),
        pytest.param([], b'STUB="r";\nVALUES("r")="a","b";\nCODES("r")="1";\nDATA=\n', 1,
                     "tabvane: VALUES and CODES count mismatch for dimension 'r': 2 values vs 1 codes\n",
                     id="count-mismatch"),
        pytest.param(["--colour"], None, 2,
                     "tabvane: unknown option '--colour' (try 'tabvane --help')\n", id="unknown-option"),
        pytest.param(["-o"], None, 2,
                     "tabvane: option '-o' needs a file (try 'tabvane --help')\n", id="missing-argument"),
        pytest.param(["a.px", "b.px"], None, 2,
                     "tabvane: more than one input: 'b.px' (try 'tabvane --help')\n", id="two-inputs"),
        pytest.param(["-o", "/dev/full"], WORKED_EXAMPLE, 1,
                     "tabvane: write error: No space left on device\n", id="full-disk"),
    ],
)
def test_failures_have_a_status_and_a_message(tmp_path, args, stdin, status, message):
    result = tool(*args, stdin=stdin, cwd=tmp_path)
    assert (result.returncode, result.stderr.decode(), result.stdout) == (status, message, b"")


def test_output_that_is_the_input_is_refused_untouched(tmp_path):
    source = tmp_path / "in.px"
    source.write_bytes(WORKED_EXAMPLE)
    (tmp_path / "link.px").symlink_to(source)
    with open(source, "rb") as stdin:
        from_stdin = subprocess.run([TOOL, "-o", source], stdin=stdin, capture_output=True)
    for result in (tool(source, "-o", tmp_path / "link.px"), from_stdin):
        assert result.returncode == 1
        assert result.stderr == b"tabvane: Input and output are the same file\n"
    assert source.read_bytes() == WORKED_EXAMPLE


def test_closed_pipe_ends_quietly(tmp_path):
    source = tmp_path / "big.px"
    values = " ".join(["1"] * 100) + "\n"
    source.write_bytes(b'STUB="a";\nVALUES("a")=' + b",".join(b'"x%d"' % i for i in range(200000))
                       + b";\nDATA=\n" + values.encode() * 2000)
    reader = subprocess.Popen(["head", "-c", "10"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    result = subprocess.run([TOOL, source], stdout=reader.stdin, stderr=subprocess.PIPE, timeout=60)
    reader.stdin.close()
    reader.wait()
    assert result.returncode == 1
    assert result.stderr == b""


def test_help_and_version():
    helped = tool("--help")
    assert helped.returncode == 0
    assert helped.stdout.startswith(b"Usage: tabvane [--codes] [--no-labels] [--skip-empty]")
    from importlib.metadata import version

    assert tool("--version").stdout == f"tabvane {version('tabvane')}\n".encode()
    assert tabvane.__version__ == version("tabvane")


OPTIONS_IN_HELP = ["--codes", "--no-labels", "--skip-empty", "--encoding E", "--language L", "--markers M", "--symbols",
                   "--time date", "--layout L", "--format F", "--info",
                   "-t, --threads N", "-o, --output FILE", "-d, --output-dir DIR", "-j, --jobs N", "--progress",
                   "-q, --quiet",
                   "-h, --help", "-V, --version"]


def test_help_describes_every_option():
    described = [line.strip() for line in tool("--help").stdout.decode().splitlines() if line.startswith("  -")]
    assert [o for o in OPTIONS_IN_HELP if not any(line.startswith(o) for line in described)] == []
    assert len(described) == len(OPTIONS_IN_HELP)


@pytest.mark.parametrize("output_args", [["-o", "out.csv"], ["--output", "out.csv"], ["-oout.csv"],
                                         ["--output=out.csv"]], ids=" ".join)
def test_every_spelling_of_the_output_option(tmp_path, output_args):
    (tmp_path / "-odd.px").write_bytes(WORKED_EXAMPLE)
    result = tool(*output_args, "--", "-odd.px", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "out.csv").read_bytes().startswith(b"region,year,value\nNorth,2020,10\n")


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full")
@pytest.mark.parametrize("flag", ["--help", "--version"])
def test_help_and_version_report_a_failed_write(flag):
    with open("/dev/full", "wb") as full:
        result = subprocess.run([TOOL, flag], stdout=full, stderr=subprocess.PIPE)
    assert (result.returncode, result.stderr) == (1, b"tabvane: write error: No space left on device\n")
    closed = subprocess.run([TOOL, flag], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=lambda: os.close(1))
    assert (closed.returncode, closed.stderr) == (1, b"tabvane: write error: Bad file descriptor\n")


def test_a_closed_stdin_is_a_read_error():
    result = subprocess.run([TOOL], stderr=subprocess.PIPE, stdout=subprocess.PIPE, preexec_fn=lambda: os.close(0))
    assert (result.returncode, result.stderr) == (
        1, b"tabvane: Failed to read input file '-': Bad file descriptor\n")


@pytest.mark.parametrize("px, message", [
    pytest.param(b"", "{source}: DATA= section not found in PX file; it does not look like a PX file "
                 "(no KEYWORD=value; statement in it)", id="empty"),
    pytest.param(b'STUB="r";\nVALUES("r")="a","b";\nCODES("r")="1";\nDATA=\n',
                 "VALUES and CODES count mismatch for dimension 'r': 2 values vs 1 codes", id="count-mismatch"),
    pytest.param(None, "Failed to open input file '{source}': Is a directory", id="directory"),
])
def test_a_failure_before_the_first_row_keeps_an_existing_output(tmp_path, px, message):
    source = tmp_path / "in.px"
    if px is None:
        source.mkdir()
    else:
        source.write_bytes(px)
    target = tmp_path / "out.csv"
    target.write_bytes(b"old content")
    result = tool(source, "-o", target)
    assert (result.returncode, result.stderr.decode()) == (1, f"tabvane: {message.format(source=source)}\n")
    assert target.read_bytes() == b"old content"


def test_many_keyed_dimensions_take_linear_time(tmp_path):
    names = [f'"k{i}"' for i in range(80_000)]
    source = tmp_path / "keys.px"
    source.write_text("STUB=" + ",".join(names) + ";\n" + "".join(f"KEYS({n})=VALUES;\n" for n in names)
                      + "DATA=\n" + ",".join(f'"{n[1:-1]}"' for n in names) + ",5\n")
    # Quadratic look-ups took close to a minute here; linear ones take well under a second.
    result = tool(source, timeout=30)
    assert result.returncode == 0, result.stderr
    assert result.stdout.endswith(b",5\n")


def one_label(header, label):
    return header + b'STUB="a";\nVALUES("a")="' + label + b'";\nDATA=\n1\n'


@pytest.mark.parametrize("px, args, first_label", [
    pytest.param(one_label(b'CODEPAGE="iso-8859-15";\n', "Zürich €".encode()), [], "Zürich €",
                 id="utf8-with-a-wrong-codepage"),
    pytest.param(one_label(b'CODEPAGE="iso-8859-15";\n', b"\xa4 d\x92or"), [], "¤ d’or",
                 id="latin-9-with-0x80-0x9f-is-windows-1252"),
    pytest.param(one_label(b'CODEPAGE="iso-8859-15";\n', b"\xa4 Z\xfcrich"), [], "€ Zürich", id="latin-9"),
    pytest.param(one_label(b'CHARSET="ANSI";\n', b"\x80 caf\xe9"), [], "€ café", id="charset-only"),
    pytest.param(one_label(b"", b"Le\xa2n"), [], "León", id="neither-is-cp850"),
    pytest.param(b"\xef\xbb\xbf" + one_label(b"", "Zürich".encode()), [], "Zürich", id="byte-order-mark"),
    pytest.param(one_label(b"", b"caf\xe9"), ["--encoding", "windows-1252"], "café", id="named"),
    pytest.param(one_label(b"", b"caf\xe9"), ["--encoding", "keep"], b"caf\xe9", id="keep"),
])
def test_the_code_page_rule(px, args, first_label):
    result = tool(*args, stdin=px)
    assert result.returncode == 0, result.stderr
    label = result.stdout.split(b"\n")[1].rsplit(b",", 1)[0]
    assert label == (first_label if isinstance(first_label, bytes) else first_label.encode())


@pytest.mark.parametrize("px, args, message", [
    pytest.param(one_label(b"", b"\xff"), ["--encoding", "utf-8"], "Input is not valid utf-8 at byte 23",
                 id="undecodable-byte"),
    pytest.param(one_label(b'CODEPAGE="nope-1";\n', b"\xff"), [], "Unknown encoding 'nope-1'", id="unknown-codepage"),
    pytest.param(WORKED_EXAMPLE, ["--encoding", "klingon"], "Unknown encoding 'klingon'", id="unknown-name"),
    pytest.param(WORKED_EXAMPLE, ["--language", "sv"], "Language 'sv' not in the file; it has none", id="no-languages"),
    pytest.param(b'LANGUAGE="en";\nLANGUAGES="en","fi";\n' + WORKED_EXAMPLE, ["--language", "sv"],
                 "Language 'sv' not in the file; it has en, fi", id="unknown-language"),
    pytest.param(b"\x1f\x8bnot gzip", [], "Input is not valid gzip: unknown compression method", id="bad-gzip"),
])
def test_reading_failures_come_before_anything_is_written(tmp_path, px, args, message):
    target = tmp_path / "out.csv"
    target.write_bytes(b"old")
    result = tool(*args, "-o", target, stdin=px)
    assert (result.returncode, result.stderr.decode()) == (1, f"tabvane: {message}\n")
    assert target.read_bytes() == b"old"


TWO_LANGUAGES = (b'LANGUAGE="en";\nLANGUAGES="en","fi";\nSTUB="area","year";\nSTUB[fi]="alue","vuosi";\n'
                 b'VALUES("area")="North","South";\nVALUES[fi]("alue")="Pohjoinen","Etel\xc3\xa4";\n'
                 b'VALUES("year")="2020";\nCODES("area")="N","S";\nDATA=\n1 2\n')


def test_a_language_without_a_list_takes_the_default_one_at_the_same_position():
    result = tool("--language", "fi", "--codes", stdin=TWO_LANGUAGES)
    assert result.stdout.decode() == ("alue_code,alue_label,vuosi_code,vuosi_label,value\n"
                                      "N,Pohjoinen,2020,2020,1\nS,Etelä,2020,2020,2\n")


MARKERS = b'STUB="a";\nVALUES("a")="1","2","3","4","5","6","7";\nDATA=\n".." "-" .. "." ...... 5 "x"\n'


@pytest.mark.parametrize("mode, skip, values", [
    ("keep", False, ['""".."""', '"""-"""', "..", "", "......", "5", '"""x"""']),
    ("bare", False, ["..", "-", "..", "", "......", "5", "x"]),
    ("empty", False, ["", "-", "", "", "", "5", "x"]),
    ("empty", True, ["-", "5", "x"]),
])
def test_marker_modes(mode, skip, values):
    result = tool("--markers", mode, *(["--skip-empty"] if skip else []), stdin=MARKERS)
    assert [row.rsplit(",", 1)[1] for row in result.stdout.decode().splitlines()[1:]] == values


DIMENSION_INFO = {"time": None, "notes": [], "value_notes": {}, "elimination": None, "variable_type": None,
                  "domain": None, "map": None, "hierarchy": {}, "precision": {}}


def test_info_prints_what_the_file_holds_as_json():
    import json

    px = b'LANGUAGE="en";\nLANGUAGES="en","fi";\nTITLE="Pop";\n' + WORKED_EXAMPLE.replace(
        b"DATA=", b'KEYS("region")=CODES;\nDATA=').replace(b"10 11\n. 13;\n", b'"N",10 11\n')
    info = json.loads(tool("--info", stdin=px).stdout)
    assert info == {
        "title": "Pop", "contents": None, "units": None, "source": None, "matrix": None,
        "language": "en", "languages": ["en", "fi"], "encoding": "utf-8", "cells": 4,
        "dimensions": [dict(DIMENSION_INFO, name="region", size=2, codes=True, keyed=True),
                       dict(DIMENSION_INFO, name="year", size=2, codes=False, keyed=False)],
        "keys": [{"name": "region", "by": "CODES"}],
        "content_dimension": None, "contents_info": {}, "decimals": None, "showdecimals": None, "symbols": {},
        "notes": [], "cell_notes": [], "datanotesum": None,
    }
    assert tabvane.read(px).cells == info["cells"]


def test_info_goes_to_the_output_file(tmp_path):
    target = tmp_path / "info.json"
    written = tool("--info", "-o", target, EXAMPLES / "pop.px")
    assert (written.returncode, written.stdout, written.stderr) == (0, b"", b"")
    assert target.read_bytes() == tool("--info", EXAMPLES / "pop.px").stdout
    refused = tool("--info", "-o", EXAMPLES / "pop.px", EXAMPLES / "pop.px")
    assert refused.stderr == b"tabvane: Input and output are the same file\n"


NOT_PX = "; it does not look like a PX file (no KEYWORD=value; statement in it)"


@pytest.mark.parametrize("name, content, from_stdin, message", [
    pytest.param("table.csv", b"region,year,value\nNorth,2020,10\n", False,
                 "table.csv: DATA= section not found in PX file" + NOT_PX, id="csv"),
    pytest.param("page.html", b"<!DOCTYPE html>\n<html><body>Not found</body></html>\n", False,
                 "page.html: DATA= section not found in PX file" + NOT_PX, id="html"),
    pytest.param("page.html", b"<html><body>Not found</body></html>\n", True,
                 "DATA= section not found in PX file" + NOT_PX, id="html-on-stdin"),
    pytest.param("cut.px", b'STUB="a";\nVALUES("a")="x";\n', False,
                 "cut.px: DATA= section not found in PX file", id="px-without-data"),
])
def test_an_input_without_a_data_line_is_named_with_a_hint(tmp_path, name, content, from_stdin, message):
    (tmp_path / name).write_bytes(content)
    result = tool(*([] if from_stdin else [name]), stdin=content if from_stdin else None, cwd=tmp_path)
    assert (result.returncode, result.stderr.decode(), result.stdout) == (1, f"tabvane: {message}\n", b"")


def file_size_limit(limit):
    def limited():
        # The limit then fails a write with EFBIG rather than ending the process.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return limited


@pytest.mark.parametrize("px, args, limit, message", [
    pytest.param(b'STUB="a";\n', [], None, "{source}: DATA= section not found in PX file", id="no-data"),
    pytest.param(WORKED_EXAMPLE, ["--language", "xx"], None, "Language 'xx' not in the file; it has none",
                 id="unknown-language"),
    pytest.param(zero_cube(3, 100), [], 100_000, "write error: File too large", id="failure-after-rows"),
])
@pytest.mark.parametrize("existing", [None, b"old content"], ids=["new-output", "existing-output"])
def test_a_failed_conversion_leaves_no_new_file_and_an_existing_one_as_it_was(tmp_path, px, args, limit, message,
                                                                             existing):
    source, target = tmp_path / "in.px", tmp_path / "out.csv"
    source.write_bytes(px)
    if existing is not None:
        target.write_bytes(existing)
    result = tool(*args, source, "-o", target, preexec_fn=file_size_limit(limit) if limit else None, timeout=60)
    assert (result.returncode, result.stderr.decode()) == (1, f"tabvane: {message.format(source=source)}\n")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.px"] + (["out.csv"] if existing else [])
    if existing is not None:
        assert target.read_bytes() == existing


@pytest.mark.parametrize("existing", [None, b"old content"], ids=["new-output", "existing-output"])
@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM], ids=["SIGINT", "SIGTERM"])
def test_ctrl_c_during_a_conversion_removes_its_temporary_file(tmp_path, existing, stop):
    source, target = tmp_path / "zeros.px", tmp_path / "out.csv"
    source.write_bytes(zero_cube())
    if existing is not None:
        target.write_bytes(existing)
    child = subprocess.Popen([TOOL, source, "-o", target], stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 30
        while not list(tmp_path.glob(".out.csv.*")) and time.monotonic() < deadline:
            time.sleep(0.02)
        child.send_signal(stop)
        _, err = child.communicate(timeout=30)
    finally:
        child.kill()
    assert (child.returncode, err) == (130, b"")
    assert sorted(p.name for p in tmp_path.iterdir()) == (["out.csv"] if existing else []) + ["zeros.px"]
    if existing is not None:
        assert target.read_bytes() == existing


@pytest.mark.parametrize("mask", [0o022, 0o027, 0o077], ids=oct)
def test_an_output_file_gets_the_mode_of_a_new_file(tmp_path, mask):
    result = tool(EXAMPLES / "pop.px", "-o", tmp_path / "out.csv", preexec_fn=lambda: os.umask(mask))
    assert result.returncode == 0, result.stderr
    assert stat.S_IMODE((tmp_path / "out.csv").stat().st_mode) == 0o666 & ~mask


def test_a_fifo_output_is_written_in_place(tmp_path):
    fifo = tmp_path / "out.fifo"
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()))
    reader.start()
    result = tool(EXAMPLES / "pop.px", "-o", fifo, timeout=60)
    reader.join(timeout=60)
    assert result.returncode == 0, result.stderr
    assert received == [tool(EXAMPLES / "pop.px").stdout]
    assert stat.S_ISFIFO(fifo.stat().st_mode)


def test_an_output_through_a_link_replaces_the_target_and_keeps_the_link(tmp_path):
    (tmp_path / "data").mkdir()
    target = tmp_path / "data" / "pop.csv"
    target.write_bytes(b"old content")
    (tmp_path / "link.csv").symlink_to("data/pop.csv")
    result = tool(EXAMPLES / "pop.px", "-o", "link.csv", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "link.csv").is_symlink()
    assert target.read_bytes() == tool(EXAMPLES / "pop.px").stdout
    assert sorted(p.name for p in (tmp_path / "data").iterdir()) == ["pop.csv"]


@pytest.fixture
def folder_others_reach():
    """A folder under /tmp that another user can reach (pytest's own are private)."""
    import tempfile

    folder = pathlib.Path(tempfile.mkdtemp(prefix="tabvane-"))
    folder.chmod(0o755)
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def as_nobody():
    os.setgid(65534)
    os.setuid(65534)


@pytest.mark.skipif(not hasattr(os, "geteuid") or os.geteuid() != 0, reason="runs the tool as another user")
@pytest.mark.parametrize("folder_mode", [0o755, 0o1777], ids=["folder-not-writable", "sticky-folder-of-others"])
def test_a_writable_file_that_cannot_be_replaced_is_written_in_place(folder_others_reach, folder_mode):
    target = folder_others_reach / "out.csv"
    target.write_bytes(b"old content")
    target.chmod(0o666)
    folder_others_reach.chmod(folder_mode)
    result = tool("-o", target, stdin=(EXAMPLES / "pop.px").read_bytes(), preexec_fn=as_nobody)
    assert (result.returncode, result.stderr) == (0, b"")
    assert target.read_bytes() == tool(EXAMPLES / "pop.px").stdout
    assert target.stat().st_uid == 0 and os.listdir(folder_others_reach) == ["out.csv"]
