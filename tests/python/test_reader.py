"""tabvane.read: metadata, CSV with every option, and Arrow for pyarrow, polars and DuckDB."""

import csv
import gzip
import io

import pytest

import tabvane
from support import CORPUS, RAW, WORKED_EXAMPLE, interrupt_once_started, needs_corpus, needs_tool, tool, zero_cube

pa = pytest.importorskip("pyarrow")

OPTION_SETS = {
    "defaults": ({}, []),
    "codes+empty": ({"include_codes": True, "markers": "empty", "skip_empty": True},
                    ["--codes", "--markers", "empty", "--skip-empty"]),
    "codes-only+bare": ({"include_codes": True, "include_labels": False, "markers": "bare"},
                        ["--codes", "--no-labels", "--markers", "bare"]),
}


def csv_of(px, **options):
    out = io.BytesIO()
    px.to_csv(out, **options)
    return out.getvalue()


@needs_corpus
@needs_tool
@pytest.mark.parametrize("options, flags", OPTION_SETS.values(), ids=OPTION_SETS.keys())
@pytest.mark.parametrize("path", RAW, ids=lambda p: p.name)
def test_to_csv_gives_the_bytes_of_the_tool(path, options, flags):
    assert csv_of(tabvane.read(path), **options) == tool(*flags, path, timeout=120).stdout


def rows_of_csv(data):
    return list(csv.reader(io.StringIO(data.decode())))[1:]


def rows_of_table(table):
    columns = [col.to_pylist() for col in table.columns]
    return [list(row) for row in zip(*columns)]


def as_text(value):
    return "" if value is None else str(value)


@needs_corpus
@pytest.mark.parametrize("name", ["pxtools-serializers__Issue220Finland.px", "scb-pxweb__keys_BE101ACEkeys.px",
                                  "icane-etlstat__27066.px"])
def test_the_arrow_table_holds_the_rows_of_the_csv(name):
    px = tabvane.read(CORPUS / "raw" / name)
    for options in ({"include_codes": True}, {"skip_empty": True, "markers": "empty"}):
        expected = rows_of_csv(csv_of(px, **options))
        table = pa.table(px.table(values="text", **options))
        assert [[as_text(v) for v in row] for row in rows_of_table(table)] == expected
        assert table.num_rows == len(expected)
    numbers = pa.table(px).column("value").to_pylist()
    for number, row in zip(numbers, rows_of_csv(csv_of(px))):
        try:
            assert number == float(row[-1])
        except ValueError:  # a marker: null
            assert number is None


def test_dimension_columns_are_dictionaries_as_narrow_as_they_can_be():
    labels = ",".join(f'"l{i}"' for i in range(300))
    px = tabvane.read(f'STUB="small","large";\nVALUES("small")="a","b";\nVALUES("large")={labels};\n'
                      f'DATA=\n{" ".join(["1"] * 600)}\n'.encode())
    schema = pa.table(px).schema
    assert schema.field("small").type == pa.dictionary(pa.int8(), pa.large_string())
    assert schema.field("large").type == pa.dictionary(pa.int16(), pa.large_string())
    assert schema.field("value").type == pa.float64()


def test_polars_and_duckdb_take_the_object_itself():
    pl = pytest.importorskip("polars")
    duckdb = pytest.importorskip("duckdb")
    px = tabvane.read(WORKED_EXAMPLE)
    frame = pl.DataFrame(px)
    assert frame.columns == ["region", "year", "value"]
    assert frame["value"].to_list() == [10.0, 11.0, None, 13.0]
    total = duckdb.sql("select region, sum(value) as total from px group by region order by region").fetchall()
    assert total == [("North", 21.0), ("South", 13.0)]


def test_to_pandas_gives_categorical_dimensions():
    pytest.importorskip("pandas")
    frame = tabvane.read(WORKED_EXAMPLE).to_pandas(include_codes=True)
    assert list(frame.columns) == ["region_code", "region_label", "year_code", "year_label", "value"]
    assert str(frame["region_label"].dtype) == "category"
    assert list(frame["region_code"]) == ["N", "N", "S", "S"]


@pytest.mark.parametrize("kind", ["str", "path", "bytes", "bytearray", "memoryview", "file", "gzip"])
def test_every_kind_of_source(tmp_path, kind):
    path = tmp_path / "in.px"
    path.write_bytes(WORKED_EXAMPLE)
    source = {"str": str(path), "path": path, "bytes": WORKED_EXAMPLE, "bytearray": bytearray(WORKED_EXAMPLE),
              "memoryview": memoryview(WORKED_EXAMPLE), "file": io.BytesIO(WORKED_EXAMPLE),
              "gzip": gzip.compress(WORKED_EXAMPLE)}[kind]
    px = tabvane.read(source)
    assert [d.name for d in px.dimensions] == ["region", "year"]
    assert csv_of(px) == b"region,year,value\nNorth,2020,10\nNorth,2021,11\nSouth,2020,\nSouth,2021,13\n"


def test_to_csv_to_a_path_like_and_in_large_blocks(tmp_path):
    labels = ",".join(f'"label {i}"' for i in range(100_000))
    px = tabvane.read(f'STUB="a";\nVALUES("a")={labels};\nDATA=\n{" ".join(["7"] * 100_000)}\n'.encode())
    px.to_csv(tmp_path / "out.csv")
    calls = []

    class sink:
        def write(self, data):
            calls.append(data)

    px.to_csv(sink())
    assert b"".join(calls) == (tmp_path / "out.csv").read_bytes()
    assert len(calls) < 20


@pytest.mark.parametrize("make, error", [
    (lambda tmp: tmp / "absent.px", FileNotFoundError),
    (lambda tmp: tmp, IsADirectoryError),
])
def test_a_file_that_cannot_be_read_raises_its_os_error(tmp_path, make, error):
    path = make(tmp_path)
    with pytest.raises(error) as raised:
        tabvane.read(path)
    assert raised.value.filename == str(path)


def test_engine_failures_are_raised_by_read():
    with pytest.raises(RuntimeError, match="^DATA= section not found in PX file$"):
        tabvane.read(b'STUB="a";\n')
    with pytest.raises(RuntimeError, match="^KEYS key 'X' not found in dimension 'a'$"):
        tabvane.read(b'STUB="a","b";\nVALUES("a")="x";\nVALUES("b")="y";\nKEYS("a")=VALUES;\nDATA=\n"X",1\n')


def test_metadata_of_a_file():
    px = tabvane.read(WORKED_EXAMPLE.replace(b"DATA=", b'TITLE="Pop" "ulation";\nNOTE="a, b";\nDATA='))
    assert (px.title, px.cells, px.language, px.languages, px.encoding) == ("Population", 4, None, [], "utf-8")
    assert px.units is None
    assert px.meta == {"TITLE": ["Population"], "NOTE": ["a, b"]}
    [region, year] = px.dimensions
    assert (region.name, region.labels, region.codes, region.keyed) == ("region", ["North", "South"], ["N", "S"],
                                                                        False)
    assert year.codes is None


@needs_corpus
@pytest.mark.parametrize("name, language, title, first_dimension", [
    ("statgl-pxmake__TUX01.px", "en", "Number of sled dogs by district and time", "district"),
    ("statgl-pxmake__TUX01.px", "da", None, "distrikt"),
    ("pxtools-serializers__Issue220Finland.px", "fi", None, "Kuukausi"),
    ("pxtools-serializers__Issue220Finland.px", "en", None, "Month"),
])
def test_metadata_of_multilingual_files_in_two_languages(name, language, title, first_dimension):
    px = tabvane.read(CORPUS / "raw" / name, language=language)
    assert px.language == language
    assert language in px.languages
    assert px.dimensions[0].name == first_dimension
    if title:
        assert px.title == title
    assert px.title and px.meta["TITLE"]
    if language != px.languages[0]:
        default = tabvane.read(CORPUS / "raw" / name)
        assert px.title != default.title


def test_keep_shows_a_byte_that_is_not_utf8_as_a_replacement_character():
    px = tabvane.read(b'STUB="r\xe9gion";\nDATA=\n1\n', encoding="keep")
    assert px.dimensions[0].name == "r\ufffdgion"
    assert px.encoding == "keep"


INTERRUPTED = """
import sys, tabvane
px = tabvane.read(sys.argv[1])
print("started", flush=True)
try:
    px.to_csv("/dev/null")
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


def test_ctrl_c_stops_to_csv_promptly(tmp_path):
    source = tmp_path / "zeros.px"
    source.write_bytes(zero_cube())
    assert interrupt_once_started(INTERRUPTED, source) == ("interrupted\n", 0)
