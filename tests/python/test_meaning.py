"""The table's meaning beyond its grid: time, symbols, units per content, notes,
metadata read with the format's quoting, in every route (attributes, Arrow,
pandas, CSV, --info)."""
import csv
import datetime
import io
import json

import pytest

import tabvane
from support import CORPUS, tool

pa = pytest.importorskip("pyarrow")

UTF8 = CORPUS / "utf8"
needs_corpus = pytest.mark.skipif(not UTF8.is_dir(), reason="the corpus is not on this machine")


def corpus(name, **options):
    return tabvane.read(UTF8 / name, **options)


def time_dimension(px):
    (found,) = [d for d in px.dimensions if d.time is not None]
    return found


def day(text):
    return datetime.date.fromisoformat(text)


# file, time dimension, unit, first and last period of VALUES' order, periods
TIME_CASES = [
    pytest.param("pxtools-serializers__Issue220Finland.px", "Kuukausi", "M", "1995-10-01", "2022-07-01", 322,
                 id="monthly-199510"),
    pytest.param("pxtools-serializers__MontlyStatisticsWithOneContent.px", "måned", "M", "2000-01-01", "2023-06-01",
                 282, id="monthly-2000M01"),
    pytest.param("pxtools-serializers__MultipleContent.px", "kvartal", "Q", "2007-01-01", "2023-01-01", 65,
                 id="quarterly-K-codes"),
    pytest.param("scb-pxweb__datanotecell_Transmengde.px", "kvartal", "Q", "2015-01-01", "2018-04-01", 14,
                 id="unit-K"),
    pytest.param("scb-pxweb__Quarter_HA0201E8.px", "period", "Q", "2006-01-01", "2009-01-01", 13,
                 id="quarterly-20061"),
    pytest.param("z38-pc-axis__020_ati_tau_102_en.px", "Year", "A", "1964-01-01", "2016-01-01", 53,
                 id="yearly-range"),
    pytest.param("fod-data-pcaxis__020101.px", "Рік", "A", "2001-01-01", "2011-01-01", 11, id="range-cyrillic"),
    pytest.param("pxtools-serializers__14216.px", "år", "A", "2025-01-01", "2024-01-01", 2, id="reversed-order"),
    pytest.param("ssb-pxweb__KOSsumhe2430000.px", "år", "A", "2015-01-01", "2020-01-01", 6, id="unit-Å"),
    pytest.param("statgl-pxmake__PRXPRISH.px", "time", "H", "1971-01-01", "2023-07-01", 106, id="half-years-19711"),
]


@needs_corpus
@pytest.mark.parametrize("name, dimension, unit, first, last, count", TIME_CASES)
def test_time_dimensions_read_their_periods_in_the_order_of_values(name, dimension, unit, first, last, count):
    px = corpus(name)
    found = time_dimension(px)
    assert (found.name, found.time.unit, found.time.problem) == (dimension, unit, None)
    periods = found.time.periods
    assert (periods[0], periods[-1], len(periods)) == (day(first), day(last), count)
    assert len(periods) == len(found.labels)

    table = pa.table(px.table(time="date"))
    column = table.column(dimension)
    assert column.type == pa.date32()
    assert column[0].as_py() == day(first)
    assert set(column.to_pylist()) == set(periods)
    # Without time="date" the labels stay, in a dictionary ordered by period.
    labels = pa.table(px.table()).column(dimension).type
    assert labels.ordered

    out = io.BytesIO()
    px.to_csv(out, time="date")
    header, row = list(csv.reader(io.StringIO(out.getvalue().decode())))[:2]
    assert row[header.index(dimension)] == first


@needs_corpus
def test_a_time_dictionary_follows_time_not_the_values():
    px = corpus("pxtools-serializers__14216.px")
    column = pa.table(px.table()).column("år").chunk(0)
    assert column.dictionary.to_pylist() == ["2024", "2025"]
    assert column.to_pylist() == ["2025", "2024"] * 2


@pytest.mark.parametrize("unit, codes, first_days", [
    ("A1", ["2001", "2002*"], ["2001-01-01", "2002-01-01"]),
    ("H1", ["2004H1", "20042"], ["2004-01-01", "2004-07-01"]),
    ("Q1", ["2004Q1", "2004K2", "20043"], ["2004-01-01", "2004-04-01", "2004-07-01"]),
    ("K", ["2007K1", "2007K4"], ["2007-01-01", "2007-10-01"]),
    ("M1", ["2004M01", "200412"], ["2004-01-01", "2004-12-01"]),
    # ISO weeks start on Monday; week 1 of 2021 starts on 4 January, week 53 of 2020 on 28 December.
    ("W1", ["2021W01", "202053"], ["2021-01-04", "2020-12-28"]),
    ("D1", ["20240229", "2024-03-01"], ["2024-02-29", "2024-03-01"]),
])
def test_each_unit_reads_the_codes_its_files_use(unit, codes, first_days):
    items = ",".join(f'"{c}"' for c in codes)
    px = tabvane.read(f'STUB="t";\nVALUES("t")={items};\nTIMEVAL("t")=TLIST({unit}),{items};\n'
                      f'DATA=\n{" ".join("1" * len(codes))}\n'.encode())
    time = px.dimensions[0].time
    assert (time.problem, time.periods) == (None, [day(d) for d in first_days])


@pytest.mark.parametrize("timeval, values, problem", [
    pytest.param('TLIST(X1),"2001"', '"2001"', "the unit 'X1' is not one of A, H, Q, M, W and D", id="unit"),
    pytest.param('TLIST(M1),"19711"', '"19711"', "the value '19711' names no period of unit M", id="five-digit-month"),
    pytest.param('TLIST(Q1),"20045"', '"20045"', "the value '20045' names no period of unit Q", id="fifth-quarter"),
    pytest.param('TLIST(A1,"2011"-"2001")', '"2001"', 'the range "2011"-"2001" cannot be read', id="backward-range"),
    pytest.param('TLIST(A1,"2001")', '"2001"', "the range of TIMEVAL cannot be read", id="half-range"),
    pytest.param('"2001","2002"', '"2001"', "TIMEVAL is not TLIST(unit)", id="no-tlist"),
    pytest.param('TLIST(A1', '"2001"', "TIMEVAL is not TLIST(unit)", id="unclosed"),
])
def test_a_time_that_cannot_be_read_leaves_text_and_says_why(timeval, values, problem):
    px_bytes = f'STUB="t";\nVALUES("t")={values};\nTIMEVAL("t")={timeval};\nDATA=\n"-"\n'.encode()
    px = tabvane.read(px_bytes)
    time = px.dimensions[0].time
    assert (time.periods, time.problem) == (None, problem)
    # Every route still gives the file, the dimension as text.
    table = pa.table(px.table(time="date", symbols=True, units=True, notes=True))
    assert table.column("t").to_pylist() == [values.strip('"')]
    out = io.BytesIO()
    px.to_csv(out, time="date", symbols=True)
    assert out.getvalue() == f"t,value,symbol\n{values.strip(chr(34))},0,-\n".encode()
    assert tool("--time", "date", stdin=px_bytes).returncode == 0


# A marker of every kind: "-" the absolute zero, .. not available, ....... a sum of different symbols.
SYMBOLS = (b'STUB="a";\nVALUES("a")="1","2","3","4","5","6";\nDATASYMBOLNIL="nothing";\nDATASYMBOLSUM="sum";\n'
           b'DATASYMBOL2="n.a.";\nDATA=\n"-" ".." "......." 5 . "x"\n')


def test_symbols_sit_beside_numbers_in_arrow_and_csv():
    px = tabvane.read(SYMBOLS)
    assert px.symbols == {"..": "n.a.", "-": "nothing", ".......": "sum"}
    table = pa.table(px.table(symbols=True))
    assert table.schema.field("value").type == pa.float64()
    assert table.schema.field("symbol").type == pa.dictionary(pa.int32(), pa.large_string())
    assert table.column("value").to_pylist() == [0.0, None, None, 5.0, None, None]
    assert table.column("symbol").to_pylist() == ["-", "..", ".......", None, ".", "x"]
    out = io.BytesIO()
    px.to_csv(out, symbols=True)
    assert out.getvalue() == b"a,value,symbol\n1,0,-\n2,,..\n3,,.......\n4,5,\n5,,.\n6,,x\n"
    assert tool("--symbols", stdin=SYMBOLS).stdout == out.getvalue()
    # skip_empty leaves out the missing values (one to six full stops) and keeps the other symbols.
    out = io.BytesIO()
    px.to_csv(out, symbols=True, skip_empty=True, markers="empty")
    assert out.getvalue() == b"a,value,symbol\n1,0,-\n3,,.......\n4,5,\n6,,x\n"
    assert pa.table(px.table(symbols=True, skip_empty=True, markers="empty")).column("symbol").to_pylist() == [
        "-", ".......", None, "x"]


def test_symbols_need_number_values():
    with pytest.raises(ValueError, match=r"^symbols=True needs values='number'$"):
        tabvane.read(SYMBOLS).table(symbols=True, values="text")


def test_a_content_without_units_of_its_own_is_in_the_tables():
    px = tabvane.read(b'CONTVARIABLE="c";\nUNITS="tonnes";\nSTUB="c";\nVALUES("c")="a","b";\n'
                      b'UNITS("a")="tonnes";\nDATA=\n1 2\n')
    assert px.units == "tonnes"
    assert pa.table(px.table(units=True)).column("unit").to_pylist() == ["tonnes", "tonnes"]
    assert px.contents_info == {"a": {"units": "tonnes"}, "b": {}}
    mixed = tabvane.read(b'CONTVARIABLE="c";\nUNITS="tonnes";\nSTUB="c";\nVALUES("c")="a","b";\n'
                         b'UNITS("a")="km";\nDATA=\n1 2\n')
    assert mixed.units is None
    assert pa.table(mixed.table(units=True)).column("unit").to_pylist() == ["km", "tonnes"]
    # Without the table's UNITS, a content without its own has none.
    partly = tabvane.read(b'CONTVARIABLE="c";\nSTUB="c";\nVALUES("c")="a","b";\nUNITS("a")="km";\nDATA=\n1 2\n')
    assert partly.units is None
    assert pa.table(partly.table(units=True)).column("unit").to_pylist() == ["km", None]


def test_without_the_new_options_nothing_changes():
    px = tabvane.read(SYMBOLS)
    assert pa.table(px.table()).column_names == ["a", "value"]
    out = io.BytesIO()
    px.to_csv(out)
    converted = io.BytesIO()
    tabvane.convert(io.BytesIO(SYMBOLS), converted)
    assert out.getvalue() == converted.getvalue()


@needs_corpus
@pytest.mark.parametrize("name, counts", [
    pytest.param("ssb-pxweb__KOSsumhe2430000.px", {".......": 20007, ".": 1691, None: 17398}, id="seven-dots"),
    pytest.param("scb-pxweb__NPM_BE0101F1nildotsymbols.px",
                 {"-": 8, ".": 2, "..": 2, "...": 2, "....": 1, "......": 1, None: 32}, id="dash"),
])
def test_corpus_symbols(name, counts):
    frame = corpus(name).to_pandas(symbols=True)
    assert {**frame["symbol"].value_counts().to_dict(), None: frame["symbol"].isna().sum()} == counts
    assert str(frame["value"].dtype) == "float64"
    assert (frame.loc[frame["symbol"] == "-", "value"] == 0).all()
    assert frame.loc[frame["symbol"].isin([".", ".......", ".."]), "value"].isna().all()


@needs_corpus
def test_units_per_content():
    px = corpus("pxtools-serializers__14216.px")
    assert px.units is None
    assert px.content_dimension == "statistikkvariabel"
    info = px.contents_info
    assert {label: fields["units"] for label, fields in info.items()} == {
        "Areal av tettsted (km²)": "km²", "Bosatte": "personer"}
    assert info["Areal av tettsted (km²)"]["refperiod"] == "01.01"
    assert info["Areal av tettsted (km²)"]["precision"] == 2
    assert info["Bosatte"]["last_updated"] == "20251027 08:00"
    frame = px.to_pandas(units=True)
    assert frame.groupby("statistikkvariabel", observed=True)["unit"].unique().map(list).to_dict() == {
        "Areal av tettsted (km²)": ["km²"], "Bosatte": ["personer"]}
    # One unit for the whole table: px.units, and every row's unit.
    single = corpus("pxtools-serializers__MultipleContent.px")
    assert single.units == "personar"
    assert set(single.to_pandas(units=True)["unit"]) == {"personar"}


@needs_corpus
def test_cell_notes_by_labels_with_wildcards():
    px = corpus("scb-pxweb__AttributesCellnotes_BE0101F1langensvfiolikacelln.px")
    (note,) = px.cell_notes
    assert (note.selector, note.text, note.mandatory, note.by) == (
        [None, "20", None, "Inmigrated", None], "Cellnote inmigrated 20 years", True, "labels")
    frame = px.to_pandas(notes=True)
    picked = frame[frame["note"].notna()]
    assert len(picked) == 8
    assert set(picked["age"]) == {"20"} and set(picked["type"]) == {"Inmigrated"}
    # In Swedish the file has two notes, on other cells.
    swedish = corpus("scb-pxweb__AttributesCellnotes_BE0101F1langensvfiolikacelln.px", language="sv")
    assert len(swedish.cell_notes) == 2
    assert swedish.to_pandas(notes=True)["note"].notna().sum() == 16


@needs_corpus
def test_datanotecell_by_codes():
    px = corpus("scb-pxweb__datanotecell_Transmengde.px")
    assert len(px.cell_notes) == 6760
    first = px.cell_notes[0]
    assert (first.selector, first.text, first.by) == (["1", "22", "16", "Transmengde", "2015K4"], "*", "codes")
    frame = px.to_pandas(notes=True, include_codes=True)
    assert frame["note"].notna().sum() == 6760
    row = frame[(frame.iloc[:, 0] == "1") & (frame.iloc[:, 2] == "22") & (frame.iloc[:, 4] == "16")
                & (frame.iloc[:, 8] == "2015K4")]
    assert row["note"].tolist() == ["*"]


def notes_file(cells_a, cells_b, notes):
    values_a = ",".join(f'"a{i}"' for i in range(cells_a))
    values_b = ",".join(f'"b{i}"' for i in range(cells_b))
    lines = "".join(f'DATANOTECELL("a{i % cells_a}","*")="n{i}";\n' for i in range(notes))
    return (f'STUB="a";\nHEADING="b";\nVALUES("a")={values_a};\nVALUES("b")={values_b};\n{lines}DATA=\n'
            + ("1 " * cells_b + "\n") * cells_a).encode()


def test_many_cell_notes_over_many_cells_take_linear_time(tmp_path):
    source = tmp_path / "notes.px"
    source.write_bytes(notes_file(2000, 500, 7000))
    # Matching every note against every cell took minutes here; a lookup per cell takes well under a second.
    import subprocess
    import sys

    code = ("import tabvane, pyarrow as pa, sys; t = pa.table(tabvane.read(sys.argv[1]).table(notes=True));"
            "print(t.column('note').null_count)")
    result = subprocess.run([sys.executable, "-c", code, str(source)], capture_output=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout == b"0\n"


def test_notes_of_table_dimensions_and_values_and_their_kinds():
    px = tabvane.read(
        'STUB="region";\nHEADING="year";\nVALUES("region")="All","North","South";\nCODES("region")="0","N","S";\n'
        'VALUES("year")="2020";\nNOTEX="Read me";\nNOTE="Also this";\nNOTE("region")="Regions of 2020";\n'
        'VALUENOTE("region","North")="Includes the islands";\nVALUENOTEX("region","South")="Revised";\n'
        'CELLNOTE("North","*")="Estimate";\nDATANOTECELL("S","2020")="p";\nDATANOTESUM="s";\n'
        'ELIMINATION("region")="All";\nELIMINATION("year")=YES;\nVARIABLE-TYPE("region")="V";\n'
        'DOMAIN("region")="regions";\nMAP("region")="map_2020";\nHIERARCHIES("region")="0","0":"N","0":"S";\n'
        'PRECISION("region","North")=2;\nDECIMALS=1;\nSHOWDECIMALS=0;\nDATA=\n1 2 3\n'.encode())
    assert [(n.text, n.mandatory) for n in px.notes] == [("Read me", True), ("Also this", False)]
    region, year = px.dimensions
    assert [n.text for n in region.notes] == ["Regions of 2020"]
    assert {k: [(n.text, n.mandatory) for n in v] for k, v in region.value_notes.items()} == {
        "North": [("Includes the islands", False)], "South": [("Revised", True)]}
    assert (region.elimination, year.elimination) == ("All", True)
    assert (region.variable_type, region.domain, region.map) == ("V", "regions", "map_2020")
    assert region.hierarchy == {"North": "All", "South": "All"}
    assert region.precision == {"North": 2}
    assert (px.decimals, px.showdecimals, px.datanotesum) == (1, 0, "s")
    assert pa.table(px.table(notes=True)).column("note").to_pylist() == [None, "Estimate", "p"]


@pytest.mark.parametrize("statement", [
    pytest.param('CELLNOTE("North")="too few";', id="cellnote-too-few"),
    pytest.param('CELLNOTE("Nowhere","*")="unknown value";', id="cellnote-unknown"),
    pytest.param('DATANOTECELL("N","2020","x")="too many";', id="datanotecell-too-many"),
    pytest.param('VALUENOTE("nothing","North")="unknown dimension";', id="valuenote-unknown"),
    pytest.param('CELLNOTE=;', id="cellnote-empty"),
    pytest.param('HIERARCHIES("region")="N":"Nowhere";', id="hierarchy-unknown"),
    pytest.param('PRECISION("region","North")=many;', id="precision-text"),
    pytest.param('DECIMALS=lots;', id="decimals-text"),
    pytest.param('DATASYMBOL7="what";', id="symbol-seven"),
    pytest.param('TIMEVAL("year")=TLIST(A1,"1"-"99999999999");', id="range-huge"),
])
def test_malformed_notes_and_symbols_never_fail_a_file(statement):
    px_bytes = ('STUB="region";\nHEADING="year";\nVALUES("region")="North","South";\nCODES("region")="N","S";\n'
                f'VALUES("year")="2020";\n{statement}\nDATA=\n1 ".."\n').encode()
    px = tabvane.read(px_bytes)
    table = pa.table(px.table(symbols=True, time="date", units=True, notes=True))
    assert table.column("value").to_pylist() == [1.0, None]
    assert tool("--info", stdin=px_bytes).returncode == 0
    assert tool("--symbols", "--time", "date", stdin=px_bytes).returncode == 0


@needs_corpus
@pytest.mark.parametrize("language", [None, "sv"])
def test_metadata_keeps_equals_signs_and_spaces(language):
    px = corpus("pxtools-serializers__Issue220Finland.px", **({"language": language} if language else {}))
    key = next(k for k in px.meta if isinstance(k, tuple) and k[0] == "UNITS")
    assert key[1].startswith("A1 ") and "=" in key[1]
    updated = next(v for k, v in px.meta.items() if isinstance(k, tuple) and k[0] == "LAST-UPDATED")
    assert " " in updated[0]
    contact = next(v for k, v in px.meta.items() if isinstance(k, tuple) and k[0] == "CONTACT")
    assert "<A HREF=" in contact[0]


@needs_corpus
@pytest.mark.parametrize("language, key, other", [
    ("en", ("TIMEVAL", "Year"), ("TIMEVAL", "Рік")),
    (None, ("TIMEVAL", "Рік"), ("TIMEVAL", "Year")),
    ("EN", ("TIMEVAL", "Year"), ("TIMEVAL", "Рік")),
])
def test_a_language_shows_its_own_statements(language, key, other):
    px = corpus("fod-data-pcaxis__020101.px", language=language)
    assert px.meta[key] == ['TLIST(A1,"2001"-"2011")']
    assert other not in px.meta
    assert time_dimension(px).time.periods[-1] == datetime.date(2011, 1, 1)


@needs_corpus
@pytest.mark.parametrize("name, language", [
    ("scb-pxweb__datanotecell_Transmengde.px", None),
    ("scb-pxweb__AttributesCellnotes_BE0101F1langensvfiolikacelln.px", "sv"),
    ("pxtools-serializers__14216.px", None),
    ("fod-data-pcaxis__020101.px", "en"),
    ("scb-pxweb__Hierarchies_BE0101A1hierreg.px", None),
])
def test_info_says_what_the_attributes_say(name, language):
    px = corpus(name, language=language)
    args = ["--info"] + (["--language", language] if language else []) + [str(UTF8 / name)]
    info = json.loads(tool(*args).stdout)
    assert info["units"] == px.units
    assert info["content_dimension"] == px.content_dimension
    assert info["contents_info"] == px.contents_info
    assert (info["decimals"], info["showdecimals"], info["datanotesum"]) == (px.decimals, px.showdecimals,
                                                                              px.datanotesum)
    assert info["symbols"] == px.symbols
    assert info["notes"] == [{"text": n.text, "mandatory": n.mandatory} for n in px.notes]
    assert info["cell_notes"] == [{"selector": n.selector, "text": n.text, "mandatory": n.mandatory, "by": n.by}
                                  for n in px.cell_notes]
    for described, dimension in zip(info["dimensions"], px.dimensions, strict=True):
        time = dimension.time
        assert described["time"] == (None if time is None else {
            "unit": time.unit, "periods": [str(p) for p in time.periods], "problem": time.problem})
        assert described["hierarchy"] == dimension.hierarchy
        assert described["elimination"] == dimension.elimination
        assert described["value_notes"] == {k: [{"text": n.text, "mandatory": n.mandatory} for n in v]
                                            for k, v in dimension.value_notes.items()}
        assert (described["domain"], described["map"], described["variable_type"], described["precision"]) == (
            dimension.domain, dimension.map, dimension.variable_type, dimension.precision)


@needs_corpus
def test_one_dataframe_with_every_new_column():
    frame = corpus("scb-pxweb__keys_BE0101F1symbnotkeys.px").to_pandas(symbols=True, units=True, notes=True,
                                                                        time="date")
    assert list(frame.columns[-4:]) == ["value", "symbol", "unit", "note"]
    assert str(frame["period"].dtype).startswith("datetime64") or frame["period"].map(type).eq(datetime.date).all()
    assert frame["symbol"].notna().any() and frame["note"].notna().any()
    assert set(frame["unit"]) == {"number"}
