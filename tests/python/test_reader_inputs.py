"""The reader against odd and hostile input: every kind of buffer, path and file object,
code pages, languages, numbers, memory and Ctrl-C."""

import io
import os
import subprocess
import sys
import zlib

import pytest

import tabvane
from support import WORKED_EXAMPLE, half_taker, interrupt_once_started

pa = pytest.importorskip("pyarrow")
under_sanitizer = pytest.mark.skipif(os.environ.get("TABVANE_UNDER_SANITIZER") == "1",
                                     reason="the sanitizer keeps freed memory in quarantine")

CSV = b"region,year,value\nNorth,2020,10\nNorth,2021,11\nSouth,2020,\nSouth,2021,13\n"


def csv_of(px, **options):
    out = io.BytesIO()
    px.to_csv(out, **options)
    return out.getvalue()


def interleaved(data, filler=b"#"):
    return bytes(b for pair in zip(data, filler * len(data)) for b in pair)


@pytest.mark.parametrize("make", [
    pytest.param(lambda: memoryview(WORKED_EXAMPLE[::-1])[::-1], id="negative-stride"),
    pytest.param(lambda: memoryview(interleaved(WORKED_EXAMPLE))[::2], id="every-second-byte"),
    pytest.param(lambda: memoryview(bytearray(WORKED_EXAMPLE)).cast("B", [len(WORKED_EXAMPLE)]), id="cast"),
])
def test_a_buffer_is_read_in_its_own_order_whatever_its_layout(make):
    assert csv_of(tabvane.read(make())) == CSV


def test_a_reversed_buffer_is_read_without_reading_outside_it():
    with pytest.raises(RuntimeError, match="^DATA= section not found in PX file"):
        tabvane.read(memoryview(WORKED_EXAMPLE)[::-1])


@pytest.mark.parametrize("call", [
    pytest.param(lambda path: tabvane.read(str(path) + "\0trailing"), id="read"),
    pytest.param(lambda path: tabvane.read(path).to_csv(str(path) + ".csv\0trailing"), id="to_csv"),
])
def test_a_path_with_a_null_byte_is_refused(tmp_path, call):
    path = tmp_path / "pop.px"
    path.write_bytes(WORKED_EXAMPLE)
    with pytest.raises(ValueError, match="^embedded null byte$"):
        call(path)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["pop.px"]


@pytest.mark.parametrize("kind", [str, os.fspath, lambda p: p], ids=["str", "fspath", "pathlib"])
def test_a_name_that_is_not_utf8_works_everywhere(tmp_path, kind):
    source = tmp_path / os.fsdecode(b"caf\xe9.px")
    source.write_bytes(WORKED_EXAMPLE)
    target = tmp_path / os.fsdecode(b"caf\xe9.csv")
    tabvane.read(kind(source)).to_csv(kind(target))
    assert target.read_bytes() == CSV
    tabvane.convert(str(source), str(target))
    assert target.read_bytes() == CSV


def test_a_missing_file_with_an_odd_name_names_it_in_its_error(tmp_path):
    absent = tmp_path / os.fsdecode(b"caf\xe9.px")
    with pytest.raises(FileNotFoundError) as raised:
        tabvane.read(absent)
    assert raised.value.filename == str(absent)


def test_to_csv_refuses_the_open_file_it_was_read_from(tmp_path):
    path = tmp_path / "t.px"
    path.write_bytes(WORKED_EXAMPLE)
    with open(path, "r+b") as f:
        px = tabvane.read(f)
        with pytest.raises(RuntimeError, match="^Input and output are the same file$"):
            px.to_csv(f)
    assert path.read_bytes() == WORKED_EXAMPLE
    with open(path, "rb") as f, open(tmp_path / "t.csv", "wb") as out:
        tabvane.read(f).to_csv(out)
    assert (tmp_path / "t.csv").read_bytes() == CSV


def big_table():
    labels = ",".join(f'"label {i}"' for i in range(100_000))
    return tabvane.read(f'STUB="a";\nVALUES("a")={labels};\nDATA=\n{" ".join(["7"] * 100_000)}\n'.encode())


def test_to_csv_hands_a_short_write_the_rest():
    px = big_table()
    output = half_taker()
    px.to_csv(output)
    assert bytes(output.taken) == csv_of(px)


def test_a_language_that_lacks_one_of_stub_and_heading_keeps_every_cell():
    two_parts = (b'LANGUAGE="fi";\nLANGUAGES="fi","en";\nSTUB="alue";\nHEADING="vuosi";\n'
                 b'VALUES("alue")="P","E";\nVALUES("vuosi")="2020","2021";\n')
    only_stub = two_parts + b'STUB[en]="area";\nVALUES[en]("area")="North","South";\nDATA=\n1 2 3 4\n'
    assert csv_of(tabvane.read(only_stub, language="en")) == (
        b"area,vuosi,value\nNorth,2020,1\nNorth,2021,2\nSouth,2020,3\nSouth,2021,4\n")
    only_heading = two_parts + b'HEADING[en]="year";\nVALUES[en]("year")="y20","y21";\nDATA=\n1 2 3 4\n'
    assert csv_of(tabvane.read(only_heading, language="en")) == (
        b"alue,year,value\nP,y20,1\nP,y21,2\nE,y20,3\nE,y21,4\n")


@pytest.mark.parametrize("asked", ["EN", "en", "En"])
def test_a_language_matches_without_regard_to_case(asked):
    px = b'LANGUAGE="fi";\nLANGUAGES="fi","en";\nSTUB="alue";\nSTUB[en]="area";\nDATA=\n1\n'
    table = tabvane.read(px, language=asked)
    assert (table.language, table.dimensions[0].name) == ("en", "area")


def test_a_default_language_in_upper_case_is_the_default():
    px = tabvane.read(b'LANGUAGE="ES";\nSTUB="a";\nDATA=\n1\n', language="es")
    assert px.language == "ES"


@pytest.mark.parametrize("options, message", [
    pytest.param({"encoding": ""}, "Unknown encoding ''", id="empty-encoding"),
    pytest.param({"encoding": "utf-16\0junk"}, "Unknown encoding 'utf-16\\x00junk'", id="nul-in-encoding"),
    pytest.param({"encoding": "keep\0"}, "Unknown encoding 'keep\\x00'", id="nul-after-keep"),
    pytest.param({"language": "e\0n"}, "Language 'e\\x00n' not in the file; it has none", id="nul-in-language"),
])
def test_names_that_cannot_be_right_are_refused_whole(options, message):
    with pytest.raises(RuntimeError) as raised:
        tabvane.read(WORKED_EXAMPLE, **options)
    assert str(raised.value) == message


def test_a_latin1_file_with_a_byte_windows_1252_lacks_is_read_as_latin1():
    px = b'CODEPAGE="iso-8859-1";\nSTUB="a";\nVALUES("a")="\x81 \xe9t\xe9";\nDATA=\n1\n'
    table = tabvane.read(px)
    assert (table.encoding, table.dimensions[0].labels) == ("iso-8859-1", ["\x81 \xe9t\xe9"])


def test_arrow_strings_are_utf8_under_keep():
    px = tabvane.read(b'STUB="r\xe9gion";\nVALUES("r\xe9gion")="caf\xe9","b";\nDATA=\n"\xe9" 2\n', encoding="keep")
    for table in (pa.table(px), pa.table(px.table(values="text", include_codes=True))):
        table.validate(full=True)
        assert table.column_names[0].startswith("r\ufffdgion")
        assert table.column(0).to_pylist()[0] == "caf\ufffd"
    assert pa.table(px.table(values="text")).column("value").to_pylist() == ['"\ufffd"', "2"]
    polars = pytest.importorskip("polars")
    assert polars.DataFrame(px).shape == (2, 2)
    duckdb = pytest.importorskip("duckdb")
    assert duckdb.sql("select count(*) from px").fetchall() == [(2,)]


@pytest.mark.parametrize("token, number", [
    ("12", 12.0), ("-3.149", -3.149), ("4.6528966396471E7", 46528966.396471), ("1e5", 1e5),
    ("1.7976931348623157e308", 1.7976931348623157e308), ("4.9e-324", 5e-324),
    ("1e-400", 0.0), ("-1e-400", -0.0), ("1e400", None), ("-1e400", None),
    ("nan", None), ("NaN", None), ("inf", None), ("-Infinity", None), ("0x10", None), ("1e", None),
])
def test_only_px_numbers_are_numbers(token, number):
    table = pa.table(tabvane.read(f'STUB="a";\nVALUES("a")="x";\nDATA=\n{token}\n'.encode()))
    value = table.column("value").to_pylist()[0]
    assert value == number
    if number == 0.0:
        assert str(value) == str(number)  # the sign of zero is kept


def child(code, *args, timeout=120, **kwargs):
    return subprocess.run([sys.executable, "-c", code, *map(str, args)], capture_output=True, text=True,
                          timeout=timeout, **kwargs)


PEAK = """
with open("/proc/self/status") as status:
    print(next(int(l.split()[1]) * 1024 for l in status if l.startswith("VmHWM:")))
"""

READ_AND_TABLE = """
import sys, tabvane, pyarrow
print(pyarrow.table(tabvane.read(sys.argv[1])).num_rows)
""" + PEAK


@under_sanitizer
def test_columns_take_memory_for_the_data_not_for_the_declared_cube(tmp_path):
    labels = ",".join(f'"{i}"' for i in range(150))
    source = tmp_path / "declared.px"
    source.write_text("STUB=" + ",".join(f'"d{i}"' for i in range(4)) + ";\n"
                      + "".join(f'VALUES("d{i}")={labels};\n' for i in range(4)) + "DATA=\n1 2 3 4\n")
    result = child(READ_AND_TABLE, source)
    assert result.returncode == 0, result.stderr
    rows, peak = map(int, result.stdout.split())
    assert rows == 4
    assert peak < 400_000_000  # 150**4 cells of columns would be gigabytes


def write_gzip_bomb(path, inflated):
    """A gzip file of a tiny PX table padded with blank lines to `inflated` bytes."""
    head = b'STUB="a";\nVALUES("a")="x";\nDATA=\n1\n'
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    chunk = b"\n" * (1 << 20)
    with open(path, "wb") as f:
        f.write(packer.compress(head))
        for _ in range((inflated - len(head)) // len(chunk)):
            f.write(packer.compress(chunk))
        f.write(packer.flush())


READ_GZIP = """
import sys, tabvane
px = tabvane.read(sys.argv[1])
print(px.cells)
""" + PEAK


@under_sanitizer
def test_gzip_input_peaks_near_its_inflated_size(tmp_path):
    source = tmp_path / "bomb.px.gz"
    write_gzip_bomb(source, 512 << 20)
    result = child(READ_GZIP, source)
    assert result.returncode == 0, result.stderr
    cells, peak = map(int, result.stdout.split())
    assert cells == 1
    assert peak < (512 << 20) * 1.25 + 100_000_000


LIMITED = """
import resource, sys, tabvane
resource.setrlimit(resource.RLIMIT_AS, (int(sys.argv[2]), int(sys.argv[2])))
try:
    tabvane.read(sys.argv[1])
except MemoryError as e:
    print("MemoryError:", e)
"""


@under_sanitizer
def test_running_out_of_memory_is_a_memory_error_with_words(tmp_path):
    source = tmp_path / "bomb.px.gz"
    write_gzip_bomb(source, 512 << 20)
    result = child(LIMITED, source, 300 << 20)
    assert result.stdout.startswith("MemoryError: out of memory while inflating the input ("), result.stderr


READ_FOREVER = """
import os, sys, threading, time, tabvane
fifo = sys.argv[1]
def feed():
    with open(fifo, "wb") as f:
        f.write(b'STUB="a";\\n')
        f.flush()
        time.sleep(600)
threading.Thread(target=feed, daemon=True).start()
print("started", flush=True)
try:
    tabvane.read(fifo)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


def test_ctrl_c_stops_a_read_that_waits_for_its_input(tmp_path):
    fifo = tmp_path / "in.fifo"
    os.mkfifo(fifo)
    assert interrupt_once_started(READ_FOREVER, fifo) == ("interrupted\n", 0)


TITLE_PEAK = """
import sys, tabvane
px = tabvane.read(sys.argv[1])
""" + PEAK + """
assert len(px.title) == int(sys.argv[2])
""" + PEAK


@under_sanitizer
def test_a_huge_title_costs_its_size_about_once(tmp_path):
    size = 100_000_000
    source = tmp_path / "title.px"
    with open(source, "wb") as f:
        f.write(b'TITLE="')
        f.write(b"t" * size)
        f.write(b'";\nSTUB="a";\nDATA=\n1\n')
    result = child(TITLE_PEAK, source, size)
    assert result.returncode == 0, result.stderr
    after_read, after_title = map(int, result.stdout.split())
    assert after_read < 1.3 * size + 60_000_000
    assert after_title < 2.3 * size + 60_000_000
