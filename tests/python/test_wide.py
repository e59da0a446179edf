"""The wide layout: a row per STUB combination, a value column per HEADING
combination. Melted back, it gives the long CSV's rows, on every real file;
small tables show the names, the empty rows, the markers and the symbols."""

import csv
import io
import itertools

import pytest

import tabvane
from support import CORPUS, EXAMPLES, needs_tool, tool

UTF8 = sorted((CORPUS / "utf8").glob("*.px")) if (CORPUS / "utf8").is_dir() else []


def wide_csv(px, **options):
    out = io.BytesIO()
    px.to_csv(out, layout="wide", **options)
    return out.getvalue()


def long_csv(px, **options):
    out = io.BytesIO()
    px.to_csv(out, **options)
    return out.getvalue()


def read_text(text):
    return tabvane.read(text.encode())


def melted(px, wide, include_codes=False, include_labels=True, **_):
    """The long rows that the wide CSV stands for, in cell order: each value
    column is known by its place, and stands for one combination of the
    HEADING dimensions after the last STUB one, shown as the long CSV shows
    them (code, then label)."""
    pandas = pytest.importorskip("pandas")
    dimensions = px.dimensions
    first_across = len(dimensions)
    while first_across > 0 and dimensions[first_across - 1].heading:
        first_across -= 1
    across = dimensions[first_across:]
    combinations = list(itertools.product(*(range(len(d.labels)) for d in across)))

    def shown(d, p):
        return ([(d.codes or d.labels)[p]] if include_codes else []) + ([d.labels[p]] if include_labels else [])

    heading = pandas.DataFrame([sum((shown(d, p) for d, p in zip(across, c)), []) for c in combinations])
    table = pandas.read_csv(io.BytesIO(wide), dtype=str, keep_default_na=False, header=None, skiprows=1)
    row_columns = table.shape[1] - len(combinations)
    table.columns = [f"r{i}" for i in range(row_columns)] + list(range(len(combinations)))
    table["row"] = range(len(table))
    long = table.melt(id_vars=["row", *table.columns[:row_columns]], var_name="place", value_name="value")
    long = long.sort_values(["row", "place"], kind="stable").reset_index(drop=True)
    parts = [long[[f"r{i}" for i in range(row_columns)]], heading.iloc[long["place"].to_numpy()].reset_index(drop=True),
             long["value"]]
    return pandas.concat(parts, axis=1)


def long_rows(px, **options):
    pandas = pytest.importorskip("pandas")
    return pandas.read_csv(io.BytesIO(long_csv(px, **options)), dtype=str, keep_default_na=False)


@pytest.mark.skipif(not UTF8, reason="no corpus beside the project")
@pytest.mark.parametrize("options", [{}, dict(include_codes=True, markers="bare")], ids=["defaults", "codes, bare"])
@pytest.mark.parametrize("path", UTF8, ids=lambda p: p.name)
def test_the_melted_wide_csv_is_the_long_one(path, options):
    px = tabvane.read(path)
    expected = long_rows(px, **options)
    got = melted(px, wide_csv(px, **options), **options)
    # A file whose data stops early has its last wide row filled out with empty cells.
    assert len(got) >= len(expected)
    assert got.iloc[len(expected):]["value"].eq("").all()
    got = got.iloc[:len(expected)]
    assert got.to_numpy().tolist() == expected.to_numpy().tolist()


@pytest.mark.skipif(not UTF8, reason="no corpus beside the project")
@pytest.mark.parametrize("path", UTF8, ids=lambda p: p.name)
def test_the_wide_csv_has_the_same_bytes_at_every_thread_count(path):
    px = tabvane.read(path)
    for options in [{}, dict(include_codes=True, skip_empty=True, markers="empty"), dict(symbols=True)]:
        one = wide_csv(px, threads=1, **options)
        for threads in [2, 7]:
            assert wide_csv(px, threads=threads, **options) == one, (options, threads)


REGION_BY_YEAR = (
    'STUB="region";\nHEADING="year","sex";\n'
    'VALUES("region")="North","South","East";\nVALUES("year")="2020","2021";\nVALUES("sex")="men","women";\n'
    'CODES("region")="N","S","E";\nCODES("year")="Y20","Y21";\nCODES("sex")="m","w";\n'
    'DATA=\n1 2 3 4\n".." "." "-" .\n5 "..." 7 8;\n')

CASES = [
    pytest.param(REGION_BY_YEAR, {},
                 'region,2020 men,2020 women,2021 men,2021 women\n'
                 'North,1,2,3,4\nSouth,""".."""' + ',,"""-""",\nEast,5,"""...""",7,8\n',
                 id="labels name the columns"),
    pytest.param(REGION_BY_YEAR, dict(include_codes=True, include_labels=False),
                 'region,Y20 m,Y20 w,Y21 m,Y21 w\nN,1,2,3,4\nS,""".."""' + ',,"""-""",\nE,5,"""...""",7,8\n',
                 id="codes name the columns without labels"),
    pytest.param(REGION_BY_YEAR, dict(include_codes=True, skip_empty=True, markers="empty"),
                 'region_code,region_label,2020 men,2020 women,2021 men,2021 women\n'
                 'N,North,1,2,3,4\nS,South,,,-,\nE,East,5,,7,8\n',
                 id="skip_empty keeps a row with one value, an absolute zero"),
    pytest.param(REGION_BY_YEAR.replace('"-"', '"."'), dict(skip_empty=True, markers="empty"),
                 'region,2020 men,2020 women,2021 men,2021 women\nNorth,1,2,3,4\nEast,5,,7,8\n',
                 id="skip_empty leaves out a row with no value"),
    pytest.param(REGION_BY_YEAR, dict(markers="bare"),
                 'region,2020 men,2020 women,2021 men,2021 women\nNorth,1,2,3,4\nSouth,..,,-,\nEast,5,...,7,8\n',
                 id="markers apply to each cell"),
    pytest.param(REGION_BY_YEAR, dict(symbols=True, skip_empty=True, markers="empty"),
                 'region,2020 men,2020 men symbol,2020 women,2020 women symbol,2021 men,2021 men symbol,'
                 '2021 women,2021 women symbol\n'
                 'North,1,,2,,3,,4,\nSouth,,..,,.,0,-,,.\nEast,5,,,...,7,,8,\n',
                 id="symbols: a symbol column beside each value column"),
    pytest.param('STUB="region";\nVALUES("region")="North","South";\nDATA=\n1 "..";\n', {},
                 'region,value\nNorth,1\nSouth,""".."""\n',
                 id="no HEADING: one value column"),
    pytest.param('HEADING="year";\nVALUES("year")="2020","2021","2022";\nDATA=\n1 2 3;\n', {},
                 '2020,2021,2022\n1,2,3\n',
                 id="no STUB: one row"),
    pytest.param('HEADING="year";\nVALUES("year")="2020","2021";\nDATA=\n. .;\n', dict(skip_empty=True),
                 '2020,2021\n',
                 id="no STUB and every value missing: the header alone under skip_empty"),
    pytest.param('STUB="r";\nHEADING="y";\nVALUES("r")="a";\nVALUES("y")="x";\nDATA=\n.;\n',
                 dict(include_labels=False),
                 'x\n""\n',
                 id="a row of one empty field is written as an empty string"),
    pytest.param('STUB="r";\nHEADING="y";\nVALUES("r")="a","b";\nVALUES("y")="p","q";\nDATA=\n1 2 3;\n', {},
                 'r,p,q\na,1,2\nb,3,\n',
                 id="data that stops early leaves the last row's cells empty"),
    pytest.param('STUB="r";\nHEADING="y";\nVALUES("r")="a";\nVALUES("y")="north, south","1,2";\nDATA=\n1 2;\n', {},
                 'r,"north, south","1,2"\na,1,2\n',
                 id="a column name is escaped as a CSV field"),
    pytest.param('STUB="k","m";\nHEADING="y";\nVALUES("k")="p","q","r";\nVALUES("m")="1","2";\n'
                 'VALUES("y")="a","b";\nKEYS("k")=VALUES;\nDATA=\n"q",1 2 3 4\n',
                 dict(skip_empty=True, markers="empty"),
                 'k,m,a,b\np,1,0,0\np,2,0,0\nq,1,1,2\nq,2,3,4\nr,1,0,0\nr,2,0,0\n',
                 id="KEYS: a missing combination's cells are zeros"),
    pytest.param('STUB="r";\nHEADING="year";\nVALUES("r")="a";\nVALUES("year")="2020","2021";\n'
                 'TIMEVAL("year")=TLIST(A1);\nDATA=\n1 2;\n', dict(time="date"),
                 'r,2020-01-01,2021-01-01\na,1,2\n',
                 id="time date names the columns by their periods' first days"),
    pytest.param('HEADING="y";\nSTUB="r";\nVALUES("y")="a","b";\nVALUES("r")="1","2";\nDATA=\n1 2 3 4;\n', {},
                 'y,r,value\na,1,1\na,2,2\nb,1,3\nb,2,4\n',
                 id="a HEADING before the last STUB runs down, as its cells are not side by side"),
]


@pytest.mark.parametrize("px, options, expected", CASES)
def test_the_wide_csv_of_a_small_table(px, options, expected):
    table = read_text(px)
    assert wide_csv(table, **options).decode() == expected
    for threads in [2, 3]:
        assert wide_csv(table, threads=threads, **options).decode() == expected


def test_the_long_layout_is_the_default():
    px = tabvane.read(EXAMPLES / "pop.px")
    assert long_csv(px, layout="long") == long_csv(px)


def test_a_layout_that_is_not_long_or_wide_is_refused():
    px = tabvane.read(EXAMPLES / "pop.px")
    with pytest.raises(ValueError, match="^layout must be 'long' or 'wide', not 'tall'$"):
        px.to_csv(io.BytesIO(), layout="tall")


@pytest.mark.parametrize("px, expected", [
    pytest.param(REGION_BY_YEAR, [("region", False), ("year", True), ("sex", True)], id="default language"),
    pytest.param(REGION_BY_YEAR.replace('HEADING="year","sex";', 'HEADING="year","sex";\nLANGUAGES="fi","en";\n'
                                        'STUB[en]="area";\nHEADING[en]="yr","gender";'),
                 [("area", False), ("yr", True), ("gender", True)], id="a language's own STUB and HEADING"),
])
def test_heading_tells_which_statement_named_each_dimension(px, expected):
    language = "en" if "[en]" in px else None
    table = tabvane.read(px.encode(), language=language)
    assert [(d.name, d.heading) for d in table.dimensions] == expected


@needs_tool
@pytest.mark.parametrize("args", [["--layout", "wide"], ["--layout=wide"]], ids=" ".join)
def test_the_tool_writes_the_wide_csv_of_to_csv(args, tmp_path):
    path = EXAMPLES / "scb_migration_keys.px"
    result = tool(*args, "--codes", "-t", "3", path)
    assert result.returncode == 0, result.stderr
    assert result.stdout == wide_csv(tabvane.read(path), include_codes=True)


@needs_tool
def test_the_tool_refuses_another_layout():
    result = tool("--layout", "tall", EXAMPLES / "pop.px")
    assert (result.returncode, result.stdout) == (2, b"")
    assert result.stderr == b"tabvane: --layout takes long or wide, not 'tall' (try 'tabvane --help')\n"


@needs_tool
def test_a_batch_writes_each_file_in_the_wide_layout(tmp_path):
    inputs = [EXAMPLES / "pop.px", EXAMPLES / "trade.px"]
    result = tool("--layout", "wide", "-q", "-j", "2", "-d", tmp_path, *inputs)
    assert result.returncode == 0, result.stderr
    for path in inputs:
        assert (tmp_path / (path.stem + ".csv")).read_bytes() == wide_csv(tabvane.read(path))


def wide_columns(px, **options):
    pyarrow = pytest.importorskip("pyarrow")
    return pyarrow.table(px.table(layout="wide", **options))


def csv_records(data):
    return list(csv.reader(io.StringIO(data.decode())))


def text_records(table):
    """The rows of an Arrow table as the CSV's fields: null as empty."""
    columns = [["" if v is None else str(v) for v in column.to_pylist()] for column in table.columns]
    return [table.column_names] + [list(row) for row in zip(*columns)]


TABLE_OPTIONS = [
    pytest.param({}, id="defaults"),
    pytest.param(dict(include_codes=True, skip_empty=True, markers="empty"), id="codes, skip_empty, markers empty"),
]


@pytest.mark.skipif(not UTF8, reason="no corpus beside the project")
@pytest.mark.parametrize("options", TABLE_OPTIONS)
@pytest.mark.parametrize("path", UTF8, ids=lambda p: p.name)
def test_the_wide_columns_hold_the_wide_csv(path, options):
    px = tabvane.read(path)
    expected = csv_records(wide_csv(px, **options))
    assert text_records(wide_columns(px, values="text", **options)) == expected
    one = wide_columns(px, threads=1, **options)
    assert one.column_names == expected[0]
    assert one.num_rows == len(expected) - 1
    for threads in [2, 7]:
        assert wide_columns(px, threads=threads, **options).equals(one), threads


@pytest.mark.parametrize("px, options, expected", CASES)
def test_the_wide_columns_of_a_small_table(px, options, expected):
    table = read_text(px)
    got = text_records(wide_columns(table, values="number" if options.get("symbols") else "text", **options))
    if options.get("symbols"):  # numbers are floats, a symbol is the token without its quotes
        got = [[field.removesuffix(".0") for field in row] for row in got]
    assert got == csv_records(expected.encode())


def test_the_wide_columns_refuse_units_and_notes():
    px = tabvane.read(EXAMPLES / "pop.px")
    for option in ["units", "notes"]:
        with pytest.raises(ValueError, match="^units and notes need layout='long': a wide row holds several cells$"):
            px.table(layout="wide", **{option: True})


def test_to_pandas_takes_the_wide_layout():
    pytest.importorskip("pandas")
    frame = tabvane.read(EXAMPLES / "pop.px").to_pandas(layout="wide")
    assert list(frame.columns) == ["region", "2020", "2021"]
    assert frame.to_numpy().tolist() == [["North", 10.0, 11.0], ["South", 12.0, 13.0]]
