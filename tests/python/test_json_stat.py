"""JSON-stat 2.0 output, to_json_stat and --format json-stat: every dataset is
checked by a JSON-stat validator and read back by a JSON-stat reader, and its
cells are the symbols CSV's, value for value and status for symbol."""

import csv
import gzip
import io
import json
import math
import warnings

import jsonstat_validator
import pytest
from pyjstat import pyjstat

import tabvane
from support import CORPUS, RAW, WORKED_EXAMPLE, needs_corpus, needs_tool, recording_writer, tool
from test_real_files import MULTILINGUAL, languages_of, utf8_twin

UTF8 = sorted((CORPUS / "utf8").glob("*")) if CORPUS.exists() else []
# The reader builds its DataFrame a row at a time: larger tables are compared by their values alone.
READER_CELLS = 200_000


def json_stat_of(table, **options):
    out = io.BytesIO()
    table.to_json_stat(out, **options)
    return out.getvalue()


def valid_dataset(data):
    """The dataset of JSON-stat bytes, which are UTF-8 JSON and valid JSON-stat 2.0."""
    dataset = json.loads(data.decode("utf-8"))
    assert jsonstat_validator.validate_jsonstat(dataset)
    return dataset


def dataset_of(px, **read_options):
    return valid_dataset(json_stat_of(tabvane.read(px, **read_options)))


def csv_rows(table):
    out = io.BytesIO()
    table.to_csv(out, symbols=True)
    return list(csv.reader(io.StringIO(out.getvalue().decode("utf-8"), newline="")))[1:]


def as_number(value):
    return None if value is None or value == "" else float(value)


def assert_cells_are_the_csvs(table, dataset):
    """Each cell's value and status are the CSV row's value and symbol; the
    cells after the data's last value, which the CSV leaves out, are null."""
    rows = csv_rows(table)
    status = dataset.get("status", {})
    cells = [(as_number(v), status.get(str(i), "")) for i, v in enumerate(dataset["value"])]
    assert len(cells) == math.prod(dataset["size"]) == table.cells
    assert cells[:len(rows)] == [(as_number(row[-2]), row[-1]) for row in rows]
    assert set(cells[len(rows):]) <= {(None, "")}


def assert_dimensions_are_the_tables(table, dataset):
    assert dataset["size"] == [max(len(d.labels), 1) for d in table.dimensions]
    for dimension_id, dimension in zip(dataset["id"], table.dimensions):
        described = dataset["dimension"][dimension_id]
        category = described["category"]
        assert described["label"] == dimension.name
        assert [category["label"][i] for i in category["index"]] == (dimension.labels or [""])
        shown = dimension.codes or dimension.labels
        if len(set(shown)) == len(shown):
            assert category["index"] == (shown or [""])


def reader_rows(data):
    """The rows that the JSON-stat reader makes of a dataset: labels, then the value."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # its DataFrame route is deprecated in favour of itself
        frame = pyjstat.Dataset.read(data.decode("utf-8")).write("dataframe")
    return [(*row[:-1], None if math.isnan(row[-1]) else row[-1]) for row in frame.itertuples(index=False)]


def assert_reader_gives_the_csv_rows(table, data):
    rows = csv_rows(table)
    read = reader_rows(data)
    assert read[:len(rows)] == [(*row[:-2], as_number(row[-2])) for row in rows]


# ---- real files ----------------------------------------------------------------------------------------------------

CORPUS_CASES = [pytest.param(p, None, id=p.name) for p in UTF8] + [
    pytest.param(p, language, id=f"{p.name}-{language}") for p in MULTILINGUAL for language in languages_of(p)]


@needs_corpus
@pytest.mark.parametrize("path, language", CORPUS_CASES)
def test_every_corpus_file_validates_holds_the_cells_of_its_csv_and_keeps_its_bytes_on_threads(path, language):
    table = tabvane.read(path, language=language)
    data = json_stat_of(table, threads=1)
    assert json_stat_of(table, threads=7) == data
    dataset = valid_dataset(data)
    assert_dimensions_are_the_tables(table, dataset)
    assert_cells_are_the_csvs(table, dataset)
    if language is None and table.cells <= READER_CELLS:
        assert_reader_gives_the_csv_rows(table, data)


RAW_CASES = [pytest.param(p, None, id=p.name) for p in RAW] + [
    pytest.param(p, language, id=f"{p.name}-{language}")
    for p in RAW if utf8_twin(p) in MULTILINGUAL for language in languages_of(utf8_twin(p))]


@needs_corpus
@pytest.mark.parametrize("raw, language", RAW_CASES)
def test_every_published_file_gives_the_dataset_of_its_utf8_copy(raw, language):
    expected = json_stat_of(tabvane.read(utf8_twin(raw), language=language))
    assert json_stat_of(tabvane.read(raw, language=language)) == expected


# ---- what the cells hold -------------------------------------------------------------------------------------------

def one_cell(token):
    return b'STUB="a";\nVALUES("a")="x";\nDATA=\n' + token + b'\n'


@pytest.mark.parametrize("token, value, status", [
    pytest.param(b"12", "12", None, id="integer"),
    pytest.param(b"-3.149", "-3.149", None, id="decimal"),
    pytest.param(b"4.6528966396471E7", "4.6528966396471E7", None, id="exponent-as-it-stands"),
    pytest.param(b"1e-400", "1e-400", None, id="below-the-smallest-double-as-it-stands"),
    pytest.param(b".5", "0.5", None, id="no-leading-digit"),
    pytest.param(b"5.", "5", None, id="no-fraction-digit"),
    pytest.param(b"+7", "7", None, id="plus-sign"),
    pytest.param(b"007", "7", None, id="leading-zeros"),
    pytest.param(b"-.25E+2", "-25", None, id="px-number-with-exponent"),
    pytest.param(b"0.1000000000000000055511151231257827", "0.1000000000000000055511151231257827", None,
                 id="more-digits-than-a-double-as-they-stand"),
    pytest.param(b".", "null", ".", id="missing"),
    pytest.param(b'"."', "null", ".", id="quoted-missing"),
    pytest.param(b'".."', "null", "..", id="quoted-dots"),
    pytest.param(b"......", "null", "......", id="six-dots"),
    pytest.param(b'"......."', "null", ".......", id="seven-dots"),
    pytest.param(b"-", "0", "-", id="absolute-zero"),
    pytest.param(b'"-"', "0", "-", id="quoted-absolute-zero"),
    pytest.param(b'"12"', "null", "12", id="quoted-number-is-a-symbol"),
    pytest.param(b"1e999", "null", "1e999", id="too-large-for-a-double"),
    pytest.param(b"nan", "null", "nan", id="nan"),
    pytest.param(b"-inf", "null", "-inf", id="infinity"),
    pytest.param(b'"q""x\\"', "null", 'q""x\\', id="quotes-and-backslash-escaped"),
])
def test_a_token_gives_its_value_and_status_as_the_symbols_route_does(token, value, status):
    table = tabvane.read(one_cell(token))
    data = json_stat_of(table)
    dataset = valid_dataset(data)
    statuses = "" if status is None else ',"status":{"0":' + json.dumps(status) + "}"
    assert data.decode().endswith(f'"value":[{value}]{statuses}}}\n')
    assert dataset.get("status", {}).get("0") == status
    assert_cells_are_the_csvs(table, dataset)


def test_the_cells_after_the_last_value_are_null_without_a_status():
    px = b'STUB="a";\nVALUES("a")="w","x","y","z";\nDATA=\n1 ".."\n'
    dataset = dataset_of(px)
    assert (dataset["value"], dataset["status"]) == ([1, None, None, None], {"1": ".."})


def test_keys_files_give_their_absent_lines_zeros_as_the_csv_does():
    px = (b'STUB="k","x";\nVALUES("k")="p","q","r";\nVALUES("x")="1","2";\nKEYS("k")=VALUES;\n'
          b'DATA=\n"q",5 ".."\n')
    table = tabvane.read(px)
    dataset = valid_dataset(json_stat_of(table))
    assert (dataset["value"], dataset["status"]) == ([0, 0, 5, None, 0, 0], {"3": ".."})
    assert_cells_are_the_csvs(table, dataset)


def test_a_table_whose_cells_pass_64_bits_is_refused_before_a_byte_is_written():
    labels = b",".join(b'"%d"' % i for i in range(8192))
    px = (b'STUB="a","b","c","d","e";\n' + b"".join(b'VALUES("%c")=%s;\n' % (n, labels) for n in b"abcde")
          + b"DATA=\n1\n")
    table = tabvane.read(px)
    assert table.cells is None
    out = recording_writer()
    with pytest.raises(RuntimeError, match=r"^JSON-stat: the table has too many cells to count$"):
        table.to_json_stat(out)
    assert out.calls == []


# ---- categories ----------------------------------------------------------------------------------------------------

@pytest.mark.parametrize("statements, index, labels", [
    pytest.param(b'VALUES("a")="North","South";\nCODES("a")="N","S";\n', ["N", "S"], ["North", "South"], id="codes"),
    pytest.param(b'VALUES("a")="North","South";\n', ["North", "South"], ["North", "South"], id="labels-without-codes"),
    pytest.param(b'VALUES("a")="x","x","x (2)","y";\n', ["x", "x (3)", "x (2)", "y"], ["x", "x", "x (2)", "y"],
                 id="repeated-labels-numbered-past-every-other-id"),
    pytest.param(b'VALUES("a")="one","two","three";\nCODES("a")="1","1","1";\n', ["1", "1 (2)", "1 (3)"],
                 ["one", "two", "three"], id="repeated-codes"),
    pytest.param(b'VALUES("a")="Total","Total";\nCODES("a")="T1","T2";\n', ["T1", "T2"], ["Total", "Total"],
                 id="repeated-labels-with-codes-stay"),
    pytest.param(b'VALUES("a")="";\n', [""], [""], id="no-values-one-empty-category"),
])
def test_every_category_has_a_unique_id_and_keeps_its_label(statements, index, labels):
    px = b'STUB="a";\n' + statements + b"DATA=\n" + b" ".join(b"%d" % i for i in range(len(index))) + b"\n"
    data = json_stat_of(tabvane.read(px))
    category = valid_dataset(data)["dimension"]["a"]["category"]
    assert category["index"] == index
    assert [category["label"][i] for i in index] == labels
    assert [row[0] for row in reader_rows(data)] == labels


def test_texts_are_json_escaped_and_read_back_as_they_were():
    label = 'back\\slash\ttab \x01 «ü» \u2028'
    # Quotes reach the JSON only through the data section: see the statuses above.
    px = ('TITLE="' + label + '";\nSTUB="a";\nVALUES("a")="' + label + '";\nDATA=\n1\n').encode()
    dataset = dataset_of(px)
    assert dataset["label"] == label
    assert dataset["dimension"]["a"]["category"]["label"] == {label: label}


def test_bytes_that_are_not_utf8_under_keep_become_replacement_characters():
    px = b'TITLE="caf\xe9";\nSTUB="r\xe9gion";\nVALUES("r\xe9gion")="\xe9","\xe8";\nDATA=\n1 "\xff"\n'
    data = json_stat_of(tabvane.read(px, encoding="keep"))
    dataset = valid_dataset(data)  # strict UTF-8
    assert dataset["label"] == "caf\ufffd"
    assert dataset["id"] == ["r\ufffdgion"]
    # Two labels that differ only in bytes that are not UTF-8 become one text: the ids stay unique.
    assert dataset["dimension"]["r\ufffdgion"]["category"]["index"] == ["\ufffd", "\ufffd (2)"]
    assert dataset["status"] == {"1": "\ufffd"}


# ---- what the dataset says of the table ----------------------------------------------------------------------------

ROLES_AND_UNITS = (
    b'TITLE="Population and income";\nCONTVARIABLE="contents";\nDECIMALS=2;\nSHOWDECIMALS=1;\n'
    b'STUB="region","contents";\nHEADING="year";\n'
    b'VALUES("region")="North";\nVALUES("contents")="Population","Income";\nCODES("contents")="pop","inc";\n'
    b'VALUES("year")="2020","2021";\nTIMEVAL("year")=TLIST(A1),"2020","2021";\n'
    b'UNITS("Population")="persons";\nUNITS("Income")="EUR";\nPRECISION("contents","Population")=0;\n'
    b'DATA=\n10 11\n1.25 1.5\n'
)


@pytest.mark.parametrize("px, role, units", [
    pytest.param(ROLES_AND_UNITS, {"time": ["year"], "metric": ["contents"]},
                 {"pop": {"label": "persons", "decimals": 0}, "inc": {"label": "EUR", "decimals": 1}},
                 id="each-content-its-unit-precision-then-showdecimals"),
    pytest.param(ROLES_AND_UNITS.replace(b'UNITS("Population")="persons";\nUNITS("Income")="EUR";\n',
                                         b'UNITS="persons";\n'),
                 {"time": ["year"], "metric": ["contents"]},
                 {"pop": {"label": "persons", "decimals": 0}, "inc": {"label": "persons", "decimals": 1}},
                 id="the-tables-unit-for-every-content"),
    pytest.param(ROLES_AND_UNITS.replace(b"DECIMALS=2;\nSHOWDECIMALS=1;\n", b"")
                 .replace(b'PRECISION("contents","Population")=0;\n', b""),
                 {"time": ["year"], "metric": ["contents"]}, None, id="no-decimals-no-unit"),
    pytest.param(ROLES_AND_UNITS.replace(b'CONTVARIABLE="contents";\n', b""), {"time": ["year"]}, None,
                 id="no-contvariable-no-metric"),
    pytest.param(WORKED_EXAMPLE, None, None, id="neither"),
])
def test_roles_and_the_units_of_the_contents(px, role, units):
    dataset = dataset_of(px)
    assert dataset.get("role") == role
    assert dataset["dimension"].get("contents", {}).get("category", {}).get("unit") == units


def test_notes_of_the_table_its_dimensions_and_their_values():
    px = (b'NOTE="A table note";\nNOTEX="A mandatory one";\nSTUB="region";\nVALUES("region")="North","South";\n'
          b'CODES("region")="N","S";\nNOTE("region")="On regions";\nVALUENOTE("region","South")="South note";\n'
          b'VALUENOTEX("region","South")="and another";\nDATA=\n1 2\n')
    dataset = dataset_of(px)
    assert dataset["note"] == ["A table note", "A mandatory one"]
    assert dataset["dimension"]["region"]["note"] == ["On regions"]
    assert dataset["dimension"]["region"]["category"]["note"] == {"S": ["South note", "and another"]}


@pytest.mark.parametrize("statements, label, updated", [
    pytest.param(b'TITLE="T";\nCONTENTS="C";\nLAST-UPDATED="20180906 09:00";\n', "T", "2018-09-06T09:00",
                 id="title-and-last-updated"),
    pytest.param(b'CONTENTS="C";\nCREATION-DATE="20180906";\n', "C", "2018-09-06", id="contents-and-creation-date"),
    pytest.param(b'LAST-UPDATED="06/09/2018";\nCREATION-DATE="20170102 10:30";\n', None, "2017-01-02T10:30",
                 id="an-unread-last-updated-gives-the-creation-date"),
    pytest.param(b'CONTVARIABLE="a";\nLAST-UPDATED("x")="20200101 10:00";\nLAST-UPDATED("y")="20210301 08:15";\n'
                 b'CREATION-DATE="20000101";\n', None, "2021-03-01T08:15", id="the-latest-of-the-contents"),
    pytest.param(b'LAST-UPDATED="20181306 09:00";\n', None, None, id="no-such-day-no-update"),
])
def test_label_and_update_time(statements, label, updated):
    dataset = dataset_of(statements + b'STUB="a";\nVALUES("a")="x","y";\nDATA=\n1 2\n')
    assert (dataset.get("label"), dataset.get("updated")) == (label, updated)


def test_source_and_the_language_read():
    px = (b'LANGUAGE="en";\nLANGUAGES="en","sv";\nSOURCE="Office";\nSOURCE[sv]="Byr\xc3\xa5n";\n'
          b'TITLE="People";\nTITLE[sv]="Folk";\nSTUB="region";\nSTUB[sv]="omr\xc3\xa5de";\n'
          b'VALUES("region")="North","South";\nVALUES[sv]("omr\xc3\xa5de")="Norr","S\xc3\xb6der";\nDATA=\n1 2\n')
    english, swedish = dataset_of(px), dataset_of(px, language="sv")
    assert (english["label"], english["source"], english["id"]) == ("People", "Office", ["region"])
    assert (swedish["label"], swedish["source"], swedish["id"]) == ("Folk", "Byrån", ["område"])
    assert swedish["dimension"]["område"]["category"]["index"] == ["Norr", "Söder"]


# ---- where it goes -------------------------------------------------------------------------------------------------

def many_cells(count=200_000):
    values = " ".join('".."' if i % 11 == 0 else "-" if i % 13 == 0 else str(i * 7 % 1000) for i in range(count))
    labels = ",".join(f'"{i}"' for i in range(count // 10))
    return ('STUB="a";\nHEADING="b";\nVALUES("a")=' + labels + ';\n'
            'VALUES("b")="0","1","2","3","4","5","6","7","8","9";\nDATA=\n' + values + "\n").encode()


def test_every_thread_count_gives_the_same_bytes():
    table = tabvane.read(many_cells())
    one = json_stat_of(table, threads=1)
    assert len(valid_dataset(one)["status"]) > 10_000
    for threads in (2, 7, None):
        assert json_stat_of(table, threads=threads) == one


def test_a_path_a_path_like_and_a_file_object_get_the_same_bytes(tmp_path):
    table = tabvane.read(many_cells())
    table.to_json_stat(str(tmp_path / "a.json"))
    table.to_json_stat(tmp_path / "b.json")
    out = recording_writer()
    table.to_json_stat(out)
    assert len(out.calls) > 1  # in blocks, not whole
    assert (tmp_path / "a.json").read_bytes() == (tmp_path / "b.json").read_bytes() == out.joined()


class short_writer:
    """Takes at most `most` bytes a call and says how many, as a pipe that is not blocking may."""

    def __init__(self, most):
        self.most, self.taken = most, bytearray()

    def write(self, data):
        self.taken += data[:self.most]
        return min(len(data), self.most)


def test_a_short_write_is_handed_the_rest():
    table = tabvane.read(many_cells(20_000))
    out = short_writer(1000)
    table.to_json_stat(out)
    assert bytes(out.taken) == json_stat_of(table)


def test_a_write_that_takes_nothing_is_an_error():
    with pytest.raises(OSError, match=r"^write\(\) returned 0 for \d+ bytes$"):
        tabvane.read(WORKED_EXAMPLE).to_json_stat(short_writer(0))


def test_the_file_read_is_never_written_over(tmp_path):
    source = tmp_path / "in.px"
    source.write_bytes(WORKED_EXAMPLE)
    with pytest.raises(RuntimeError, match="^Input and output are the same file$"):
        tabvane.read(source).to_json_stat(source)
    with open(source, "r+b") as f:
        table = tabvane.read(f)
        with pytest.raises(RuntimeError, match="^Input and output are the same file$"):
            table.to_json_stat(f)
    assert source.read_bytes() == WORKED_EXAMPLE


def test_the_first_error_of_write_is_raised():
    class refusing:
        def write(self, data):
            raise ValueError("no room")

    with pytest.raises(ValueError, match="^no room$"):
        tabvane.read(WORKED_EXAMPLE).to_json_stat(refusing())


@needs_tool
def test_the_tool_writes_the_bytes_of_the_module(tmp_path):
    source = tmp_path / "in.px"
    source.write_bytes(many_cells(20_000))
    expected = json_stat_of(tabvane.read(source))
    for args, stdin in [(["--format", "json-stat", source], None), (["--format=json-stat", "-t", "3", "-"], source),
                        (["-t1", "--format", "json-stat", "--codes", "--markers", "empty", source], None)]:
        result = tool(*args, stdin=stdin.read_bytes() if stdin else None)
        assert (result.returncode, result.stderr, result.stdout) == (0, b"", expected), args
    assert tool("--format", "json-stat", "-o", tmp_path / "out.json", source).returncode == 0
    assert (tmp_path / "out.json").read_bytes() == expected


@needs_tool
def test_a_batch_writes_name_json(tmp_path):
    (tmp_path / "pop.px").write_bytes(WORKED_EXAMPLE)
    (tmp_path / "big.px.gz").write_bytes(gzip.compress(many_cells(1000)))
    result = tool("-q", "--format", "json-stat", "-d", tmp_path / "out", tmp_path / "pop.px", tmp_path / "big.px.gz")
    assert result.returncode == 0, result.stderr
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == ["big.json", "pop.json"]
    assert (tmp_path / "out" / "pop.json").read_bytes() == json_stat_of(tabvane.read(WORKED_EXAMPLE))


@needs_tool
@pytest.mark.parametrize("args, message", [
    pytest.param(["--format", "xml"], "--format takes csv, json-stat or px, not 'xml'", id="unknown-format"),
    pytest.param(["--format"], "option '--format' needs a value", id="no-format"),
    pytest.param(["--info", "--format", "json-stat"], "--info and --format cannot be used together", id="with-info"),
    pytest.param(["--info", "--format", "px"], "--info and --format cannot be used together", id="px-with-info"),
])
def test_usage_errors_of_format(args, message):
    result = tool(*args, stdin=WORKED_EXAMPLE)
    assert (result.returncode, result.stderr.decode(), result.stdout) == (
        2, f"tabvane: {message} (try 'tabvane --help')\n", b"")

