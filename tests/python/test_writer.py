"""tabvane.write: a px_table or a long table (pandas, polars, pyarrow) as a PX file, read back by
tabvane and by pyaxis."""

import datetime
import io

import pytest

import tabvane
from support import CORPUS, EXAMPLES, WORKED_EXAMPLE, half_taker, needs_tool, tool

pa = pytest.importorskip("pyarrow")
pd = pytest.importorskip("pandas")
pl = pytest.importorskip("polars")

CORPUS_FILES = sorted((CORPUS / "utf8").glob("*")) + sorted((CORPUS / "raw").glob("*")) if CORPUS.exists() else []


def written(data, **keywords):
    out = io.BytesIO()
    tabvane.write(data, out, **keywords)
    return out.getvalue()


def csv_of(px, include_codes=True):
    out = io.BytesIO()
    px.to_csv(out, include_codes=include_codes, symbols=True)
    return out.getvalue()


def rows_of(text):
    return csv_of(tabvane.read(text), include_codes=False)


def shown(px):
    """What a reader sees of a table: dimensions, cells, symbols and metadata (CHARSET and
    CODEPAGE are the writer's own)."""
    return {
        "dimensions": [(d.name, d.labels, d.codes, d.keyed, repr(d.time), repr(d.notes), repr(d.value_notes),
                        d.elimination, d.variable_type, d.hierarchy, d.precision) for d in px.dimensions],
        "cells": csv_of(px),
        "symbols": px.symbols,
        "meta": {k: v for k, v in px.meta.items() if k not in ("CHARSET", "CODEPAGE")},
        "contents": px.contents_info,
        "notes": repr(px.notes) + repr(px.cell_notes),
        "language": (px.language, px.languages),
    }


def languages_of(path):
    px = tabvane.read(str(path))
    return [pytest.param(path, language, id=f"{path.parent.name}/{path.name}[{language}]")
            for language in px.languages or [None]]


@pytest.mark.parametrize("path, language", [case for path in CORPUS_FILES for case in languages_of(path)])
def test_every_corpus_file_reads_back_the_same_in_every_language(path, language):
    source = tabvane.read(str(path), language=language)
    assert shown(tabvane.read(written(tabvane.read(str(path))), language=language)) == shown(source)
    # One language alone: its dimensions and cells as the file has them in it.
    alone = tabvane.read(written(source, language=source.language) if source.language else written(source))
    assert (shown(alone)["dimensions"], csv_of(alone), alone.symbols) == (
        shown(source)["dimensions"], csv_of(source), source.symbols)


@pytest.mark.parametrize("name", ["pop.px", "trade.px", "scb_migration_keys.px", "statfin_wages.px.gz"])
def test_example_files_read_back_the_same(name):
    source = tabvane.read(str(EXAMPLES / name))
    assert shown(tabvane.read(written(source))) == shown(source)


@needs_tool
def test_the_tool_and_write_give_the_same_bytes(tmp_path):
    result = tool("--format", "px", "-o", tmp_path / "tool.px", EXAMPLES / "trade.px")
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "tool.px").read_bytes() == written(tabvane.read(str(EXAMPLES / "trade.px")))


@needs_tool
def test_the_tool_writes_name_px_under_d_and_one_language_with_language(tmp_path):
    result = tool("-q", "--format", "px", "-d", tmp_path, EXAMPLES / "pop.px", EXAMPLES / "statfin_wages.px.gz")
    assert result.returncode == 0, result.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["pop.px", "statfin_wages.px"]
    one = tool("--format", "px", "--language", "en", EXAMPLES / "statfin_road_transport.px")
    assert one.returncode == 0, one.stderr
    assert tabvane.read(one.stdout).languages == ["en"]
    assert csv_of(tabvane.read(one.stdout)) == csv_of(
        tabvane.read(str(EXAMPLES / "statfin_road_transport.px"), language="en"))


def test_a_px_table_to_a_path_and_an_os_pathlike(tmp_path):
    source = tabvane.read(WORKED_EXAMPLE)
    tabvane.write(source, str(tmp_path / "a.px"))
    tabvane.write(source, tmp_path / "b.px")
    assert (tmp_path / "a.px").read_bytes() == (tmp_path / "b.px").read_bytes() == written(source)


def test_a_short_write_is_handed_the_rest():
    rows = pa.table({"a": [f"label {i}" for i in range(50_000)], "value": list(range(50_000))})
    output = half_taker()
    tabvane.write(rows, output, heading=[])
    assert bytes(output.taken) == written(rows, heading=[])


LONG = {"region": ["North", "North", "South", "South"], "year": ["2020", "2021", "2020", "2021"],
        "value": [10.0, 11.5, None, 13.0]}


def duckdb_relation(columns):
    duckdb = pytest.importorskip("duckdb")
    frame = pa.table(columns)  # noqa: F841 (DuckDB finds it by name)
    return duckdb.sql("select * from frame")


@pytest.mark.parametrize("make", [pd.DataFrame, pa.table, pl.DataFrame, lambda d: pa.table(d).to_batches()[0],
                                  duckdb_relation],
                         ids=["pandas", "pyarrow", "polars", "record_batch", "duckdb"])
def test_a_long_table_from_each_library(make):
    text = written(make(LONG), title="Population", units="persons", source="Office")
    px = tabvane.read(text)
    assert [(d.name, d.labels) for d in px.dimensions] == [("region", ["North", "South"]),
                                                          ("year", ["2020", "2021"])]
    assert rows_of(text) == b'region,year,value,symbol\nNorth,2020,10,\nNorth,2021,11.5,\nSouth,2020,,..\nSouth,2021,13,\n'
    assert (px.title, px.units, px.source, px.decimals) == ("Population", "persons", "Office", 1)
    assert text.startswith(b'CHARSET="ANSI";\nAXIS-VERSION="2013";\nCODEPAGE="utf-8";\nDECIMALS=1;\nMATRIX="table";\n')
    assert b'STUB="region";\nHEADING="year";\n' in text and text.endswith(b'DATA=\n10 11.5 \n".." 13 ;\n')


def test_defaults_name_every_required_keyword():
    px = tabvane.read(written(pa.table(LONG)))
    assert {k: px.meta[k] for k in ("MATRIX", "SUBJECT-CODE", "SUBJECT-AREA", "TITLE", "CONTENTS", "UNITS")} == {
        "MATRIX": ["table"], "SUBJECT-CODE": ["table"], "SUBJECT-AREA": ["value"],
        "TITLE": ["value by region and year"], "CONTENTS": ["value"], "UNITS": ["number"]}


def test_a_missing_combination_is_two_dots_and_values_follow_first_appearance():
    rows = pa.table({"age": ["old", "young", "old"], "sex": ["f", "m", "m"], "value": [1, 2, 3]})
    text = written(rows)
    assert [d.labels for d in tabvane.read(text).dimensions] == [["old", "young"], ["f", "m"]]
    assert rows_of(text) == b"age,sex,value,symbol\nold,f,1,\nold,m,3,\nyoung,f,,..\nyoung,m,2,\n"


def test_an_ordered_category_keeps_its_order_and_all_its_values():
    frame = pd.DataFrame({"size": pd.Categorical(["big", "small"], categories=["small", "mid", "big"], ordered=True),
                          "value": [5, 6]})
    text = written(frame)
    assert tabvane.read(text).dimensions[0].labels == ["small", "mid", "big"]
    assert rows_of(text) == b"size,value,symbol\nsmall,6,\nmid,,..\nbig,5,\n"


def test_stub_heading_codes_and_markers():
    rows = pd.DataFrame({"region_code": ["N", "S", "N", "S"], "region": ["North", "South", "North", "South"],
                         "year": [2020, 2020, 2021, 2021], "value": [1.25, None, 3.0, 4.0],
                         "mark": [None, ".", None, "-"]})
    text = written(rows, stub="year", heading=["region"], codes={"region": "region_code"}, symbol="mark")
    px = tabvane.read(text)
    assert [(d.name, d.labels, d.codes) for d in px.dimensions] == [
        ("year", ["2020", "2021"], None), ("region", ["North", "South"], ["N", "S"])]
    assert text.endswith(b'DATA=\n1.25 "." \n3 "-" ;\n')


def test_several_contents_with_their_units():
    rows = pl.DataFrame({"measure": ["Population", "Area", "Population", "Area"], "town": ["A", "A", "B", "B"],
                         "value": [100.0, 2.5, 200.0, 4.25]})
    px = tabvane.read(written(rows, stub=["town"], heading=["measure"], units={"Population": "persons", "Area": "km2"}))
    assert px.content_dimension == "measure"
    assert {label: info["units"] for label, info in px.contents_info.items()} == {"Population": "persons",
                                                                              "Area": "km2"}


@pytest.mark.parametrize("column, unit, codes", [
    pytest.param(["2023", "2024"], "A", ["2023", "2024"], id="years as text"),
    pytest.param([2023, 2024], "A", ["2023", "2024"], id="years as integers"),
    pytest.param([datetime.date(2024, 1, 31), datetime.date(2024, 2, 1)], "M", ["2024M01", "2024M02"], id="months"),
    pytest.param([datetime.date(2024, 4, 1), datetime.date(2024, 12, 31)], "Q", ["2024Q2", "2024Q4"], id="quarters"),
    pytest.param([datetime.date(2021, 1, 3), datetime.date(2021, 1, 4)], "W", ["2020W53", "2021W01"], id="iso weeks"),
])
def test_time_dimension(column, unit, codes):
    px = tabvane.read(written(pa.table({"period": column, "value": [1, 2]}), time=("period", unit)))
    assert px.dimensions[0].labels == codes
    assert px.dimensions[0].time.unit == unit


def test_metadata_keywords_and_meta():
    px = tabvane.read(written(pa.table(LONG), title="T", contents="C", matrix="M1", subject_area="Area",
                              subject_code="SA", decimals=2, language="en", source="S",
                              meta={"NOTE": "A note", ("VALUENOTE", "region", "North"): "Cold",
                                    "CONTACT": ["a", "b"], "UNITS": "tonnes", "SHOWDECIMALS": 1}))
    assert (px.title, px.contents, px.matrix, px.decimals, px.showdecimals, px.language, px.units) == (
        "T", "C", "M1", 2, 1, "en", "tonnes")
    assert (px.meta["SUBJECT-AREA"], px.meta["SUBJECT-CODE"], px.meta["CONTACT"]) == (["Area"], ["SA"], ["a", "b"])
    assert [n.text for n in px.notes] == ["A note"]
    assert [n.text for n in px.dimensions[0].value_notes["North"]] == ["Cold"]


def test_a_long_text_is_wrapped_and_reads_back_whole():
    title = "word " * 200
    text = written(pa.table(LONG), title=title)
    assert max(len(line) for line in text.splitlines()) <= 256
    assert tabvane.read(text).title == title


def test_windows_1252_output():
    rows = pa.table({"città": ["Zürich", "Genève"], "value": [1, 2]})
    text = written(rows, encoding="windows-1252", title="Prix en €")
    assert b'CODEPAGE="windows-1252";' in text and "Prix en €".encode("cp1252") in text
    px = tabvane.read(text)
    assert (px.title, px.dimensions[0].name, px.dimensions[0].labels) == ("Prix en €", "città", ["Zürich", "Genève"])


def test_pyaxis_reads_the_same_values(tmp_path):
    pyaxis = pytest.importorskip("pyaxis.pyaxis")
    rows = pd.DataFrame({"region": ["North", "North", "South"], "year": ["2020", "2021", "2020"],
                         "value": [10.5, 11.0, 12.25]})
    path = tmp_path / "out.px"
    tabvane.write(rows, path, title="Population")
    parsed = pyaxis.parse(str(path), encoding="utf-8")
    data = parsed["DATA"]
    assert list(data.columns) == ["region", "year", "DATA"]
    got = {(r.region, r.year): r.DATA for r in data.itertuples()}
    missing = got.pop(("South", "2021"))
    assert got == {("North", "2020"): "10.5", ("North", "2021"): "11", ("South", "2020"): "12.25"}
    assert pd.isna(missing)
    assert parsed["METADATA"]["TITLE"] == ["Population"]


def test_pyaxis_reads_a_written_corpus_file(tmp_path):
    pyaxis = pytest.importorskip("pyaxis.pyaxis")
    source = tabvane.read(str(EXAMPLES / "pop.px"))
    path = tmp_path / "out.px"
    tabvane.write(source, path)
    ours = pyaxis.parse(str(EXAMPLES / "pop.px"), encoding="utf-8")["DATA"]
    theirs = pyaxis.parse(str(path), encoding="utf-8")["DATA"]
    assert ours.equals(theirs)


BAD = [
    pytest.param({"a": ["x", "x"], "value": [1, 2]}, {},
                 "The combination a='x' is listed twice (rows 0 and 1, counting from 0)", id="duplicate"),
    pytest.param({"a": ["x", "y"], "value": ["1", "many"]}, {},
                 "The value column 'value' holds 'many' at row 1 (counting from 0), which is neither a number nor "
                 'a symbol ("." to ".......", "-"): give markers in a symbol= column', id="text value"),
    pytest.param({"a": ["x", "y"], "value": [True, False]}, {},
                 "The value column 'value' holds booleans, not numbers or text", id="boolean value"),
    pytest.param({"a": ["x", "y"], "value": [1, 2]}, {"value": "v"},
                 "No column 'v' (value=) in the table; its columns are a, value", id="no value column"),
    pytest.param({"a": ["x", "y"], "value": [1, 2]}, {"stub": ["b"]},
                 "No column 'b' (stub=) in the table; its columns are a, value", id="no stub column"),
    pytest.param({"a": ["x", "y"], "value": [1, 2]}, {"stub": ["a"], "heading": ["a"]},
                 "Column 'a' is named twice: a column is one dimension, the values, the symbols or a dimension's "
                 "codes", id="column twice"),
    pytest.param({"a": ["x", None], "value": [1, 2]}, {},
                 "Column 'a' has a null at row 1 (counting from 0): a dimension value cannot be missing",
                 id="null dimension"),
    pytest.param({"a": ["x", "y"], "value": [1, 2]}, {"encoding": "windows-1252", "title": "日本"},
                 "Character '日' (U+65E5) in SUBJECT-AREA cannot be written in windows-1252", id="title outside code page"),
    pytest.param({"a": ["x", "Ω"], "value": [1, 2]}, {"encoding": "latin1"},
                 "Character 'Ω' (U+03A9) in VALUES cannot be written in latin1", id="value outside code page"),
    pytest.param({"a": ["x", "y"], "value": [1, 2]}, {"time": ("a", "A")},
                 "Value 'x' of dimension 'a' names no period of unit A", id="not a period"),
    pytest.param({"a": ["x", "y"], "value": [1, float("inf")]}, {},
                 "Column 'value' holds an infinite number at row 1 (counting from 0), which PX cannot write",
                 id="infinite"),
    pytest.param({"a": ["x", "y"], "value": [1, 2]}, {"meta": {"VALUES": "z"}},
                 "meta= cannot give VALUES: the table's columns and write()'s keywords give it", id="meta values"),
    pytest.param({"a": ["x", "y"], "value": [1, 2]}, {"units": {"p": "persons"}},
                 "units= by content needs a dimension whose values are its contents, each once: no dimension has "
                 "the values 'p'", id="units of no content"),
]


@pytest.mark.parametrize("columns, keywords, message", BAD)
def test_bad_input_fails_clearly_and_writes_nothing(tmp_path, columns, keywords, message):
    target = tmp_path / "out.px"
    with pytest.raises(RuntimeError) as failure:
        tabvane.write(pa.table(columns), target, **keywords)
    assert str(failure.value) == message
    assert not target.exists()
    out = io.BytesIO()
    with pytest.raises(RuntimeError):
        tabvane.write(pa.table(columns), out, **keywords)
    assert out.getvalue() == b""


@pytest.mark.parametrize("data, keywords, error, message", [
    pytest.param([1, 2], {}, TypeError, "data must be a px_table or a table with __arrow_c_stream__ (pyarrow, "
                 "polars, DuckDB, pandas through pyarrow), not 'list'", id="not a table"),
    pytest.param(tabvane.read(WORKED_EXAMPLE), {"title": "x"}, TypeError, "a px_table is written with every "
                 "statement it was read with: of write()'s keywords it takes only language= and encoding=",
                 id="px_table with metadata"),
    pytest.param(pa.table(LONG), {"decimals": 16}, ValueError, "decimals must be 0 to 15, not 16", id="decimals"),
    pytest.param(pa.table(LONG), {"time": ("year", "Y")}, RuntimeError,
                 "time= takes a unit A, H, Q, M, W or D, not 'Y'", id="time unit"),
])
def test_wrong_keywords_fail_clearly(data, keywords, error, message):
    out = io.BytesIO()
    with pytest.raises(error) as failure:
        tabvane.write(data, out, **keywords)
    assert str(failure.value) == message
    assert out.getvalue() == b""


def test_a_px_table_in_another_language_is_refused():
    px = tabvane.read(b'LANGUAGE="fi";\nLANGUAGES="fi","en";\nSTUB="alue";\nSTUB[en]="area";\n'
                      b'VALUES("alue")="P";\nVALUES[en]("area")="N";\nDATA=\n1\n')
    with pytest.raises(RuntimeError, match=r"^A px_table is written in the language it was read in \('fi'\)"):
        written(px, language="en")
    assert tabvane.read(written(px, language="FI")).languages == ["fi"]
