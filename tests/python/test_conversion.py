"""What both modes write: the same cases run through a path and through file objects."""

import csv
import io
import random
import re

import pytest

import tabvane

from support import CORPUS, WORKED_EXAMPLE, convert_by_object, convert_by_path

ROWS = [b"N,North,2020,2020,10\n", b"N,North,2021,2021,11\n", b"S,South,2020,2020,\n",
        b"S,South,2021,2021,13\n"]


def columns(row, codes, labels):
    *fields, value = row.rstrip(b"\n").split(b",")
    kept = []
    for code, label in zip(fields[0::2], fields[1::2]):
        kept += ([code] if codes else []) + ([label] if labels else [])
    return b",".join(kept + [value]) + b"\n"


def expected_worked_example(codes, labels, skip):
    if codes and labels:
        header = b"region_code,region_label,year_code,year_label,value\n"
    elif codes or labels:
        header = b"region,year,value\n"
    else:
        header = b",value\n"
    rows = [r for r in ROWS if not (skip and r.endswith(b",\n"))]
    if not (codes or labels):
        return header + b"".join(b"," + r.rsplit(b",", 1)[1] for r in rows)
    return header + b"".join(columns(r, codes, labels) for r in rows)


@pytest.mark.parametrize("skip", [False, True], ids=["all", "skip_empty"])
@pytest.mark.parametrize("codes, labels", [(False, True), (True, True), (True, False), (False, False)],
                         ids=["labels", "codes+labels", "codes", "neither"])
def test_worked_example(convert_bytes, codes, labels, skip):
    csv_bytes = convert_bytes(WORKED_EXAMPLE, include_codes=codes, include_labels=labels,
                              skip_empty=skip)
    assert csv_bytes == expected_worked_example(codes, labels, skip)


def test_values_on_the_data_line_come_first(convert_bytes):
    px = b'STUB="a";\nVALUES("a")="x","y","z";\nDATA=1 2\n3;\n'
    assert convert_bytes(px) == b"a,value\nx,1\ny,2\nz,3\n"


def test_line_ends_do_not_matter(convert_bytes):
    expected = convert_bytes(WORKED_EXAMPLE, include_codes=True)
    # CR CR LF adds blank lines, which are passed over here.
    for line_end in (b"\r\n", b"\r", b"\r\r\n"):
        assert convert_bytes(WORKED_EXAMPLE.replace(b"\n", line_end), include_codes=True) == expected


def test_a_byte_order_mark_hides_no_statement(convert_bytes):
    assert convert_bytes(b"\xef\xbb\xbf" + WORKED_EXAMPLE) == convert_bytes(WORKED_EXAMPLE)


@pytest.mark.parametrize(
    "px, message",
    [
        pytest.param(b'STUB="r\xe9gion";\nVALUES("r\xe9gion")="a","b";\nCODES("r\xe9gion")="1";\nDATA=\n',
                     "VALUES and CODES count mismatch for dimension 'r\ufffdgion': 2 values vs 1 codes",
                     id="latin-1-name"),
        pytest.param(b'STUB="a","b";\nVALUES("a")="x";\nVALUES("b")="y";\nKEYS("a")=VALUES;\nDATA=\n'
                     + b"x" * 59 + "é and more".encode() + b"\n",
                     "KEYS data line does not begin with its 1 quoted keys: '" + "x" * 59 + "'",
                     id="line-cut-inside-a-character"),
    ],
)
def test_a_message_with_bytes_that_are_not_utf8_stays_a_runtime_error(convert_bytes, px, message):
    with pytest.raises(RuntimeError) as raised:
        convert_bytes(px)
    assert str(raised.value) == message


def nasty_label(rng, i):
    pieces = ["plain", "comma, here", "semi; colon", "Zürich", "日本", "it's", "tab\there", "  padded"]
    return f"{rng.choice(pieces)} {i}"


def test_csv_reader_reads_back_labels_codes_and_values(convert_bytes):
    rng = random.Random(7)
    dims = {name: [nasty_label(rng, i) for i in range(n)] for name, n in
            (("area, wide", 3), ("group", 4), ("year", 2))}
    codes = {name: [f"c{i},{name[0]}" for i in range(len(v))] for name, v in dims.items()}
    cells = 3 * 4 * 2
    values = [rng.choice([".", f"{rng.randint(-999, 999)}", f"{rng.random():.3f}", '"."'])
              for _ in range(cells)]

    def q(items):
        return ",".join(f'"{item}"' for item in items)

    px = (
        f'STUB={q(["area, wide", "group"])};\nHEADING="year";\n'
        + "".join(f'VALUES("{n}")={q(v)};\nCODES("{n}")={q(codes[n])};\n' for n, v in dims.items())
        + "DATA=\n" + "\n".join(" ".join(values[i:i + 5]) for i in range(0, cells, 5)) + ";\n"
    ).encode()
    rows = list(csv.reader(io.StringIO(convert_bytes(px, include_codes=True).decode(), newline="")))
    assert rows[0] == ["area, wide_code", "area, wide_label", "group_code", "group_label",
                       "year_code", "year_label", "value"]
    expected = []
    for a in range(3):
        for g in range(4):
            for y in range(2):
                value = values[len(expected)]
                expected.append([codes["area, wide"][a], dims["area, wide"][a].strip(),
                                 codes["group"][g], dims["group"][g].strip(),
                                 codes["year"][y], dims["year"][y].strip(),
                                 "" if value in (".", '"."') else value])
    assert rows[1:] == expected


def corpus_cells():
    """Cells per file, from the corpus's own table."""
    table = (CORPUS / "SOURCES.md").read_text(encoding="utf-8")
    cells = {}
    for line in table.splitlines():
        fields = [f.strip() for f in line.split("|")]
        if len(fields) > 11 and fields[1].isdigit():
            name = fields[2].strip("`").removesuffix(".gz")
            cells[name] = int(fields[10].replace(",", ""))
    return cells


def corpus_files():
    folder = CORPUS / "utf8"
    if not folder.is_dir():
        return [pytest.param(None, marks=pytest.mark.skip(reason="corpus not present"))]
    return [pytest.param(p, id=p.name) for p in sorted(folder.iterdir())
            if re.search(rb"^KEYS\(", p.read_bytes(), re.M) is None]


@pytest.mark.parametrize("path", corpus_files())
def test_real_file_gives_one_row_per_cell(scratch, path):
    target = scratch / "out.csv"
    tabvane.convert(str(path), str(target), include_codes=True)
    with open(target, "rb") as f:
        rows = sum(1 for _ in f) - 1
    assert rows == corpus_cells()[path.name]
    if path.stat().st_size < 2_000_000:
        assert convert_by_object(scratch, path.read_bytes(), include_codes=True) == \
            target.read_bytes()


def test_values_on_the_data_line_of_a_real_file_land_first(tmp_path):
    path = CORPUS / "utf8" / "fod-data-pcaxis__IPI_en_3433.px"
    if not path.exists():
        pytest.skip("corpus not present")
    px = path.read_bytes()
    first_values = px.split(b"\nDATA=", 1)[1].split(b"\n", 1)[0].split()
    assert len(first_values) == 20
    rows = convert_by_path(tmp_path, px).splitlines()[1:21]
    assert [row.rsplit(b",", 1)[1] for row in rows] == first_values
