"""KEYS files: keyed data lines written as the dense cube they stand for."""

import re

import pytest

from support import CORPUS

KEYS_FILES = {  # file: dense (every combination listed)
    "cran-pxR__example6.px": False,
    "cjgb-pxR__example5.px": False,
    "cjgb-pxR__example7.px": True,
    "scb-pxweb__keys_BE101ACEkeys.px": False,
    "scb-pxweb__keys_BE0101F1symbnotkeys.px": True,
}


def read_corpus(name):
    path = CORPUS / "utf8" / name
    if not path.exists():
        pytest.skip("corpus not present")
    return path.read_bytes().replace(b"\r\n", b"\n")


def quoted_items(text):
    return re.findall(rb'"([^"]*)"', text)


def header_lists(header, keyword):
    return {m.group(1): quoted_items(m.group(2))
            for m in re.finditer(keyword + rb'\("([^"]+)"\)=(.*?);\n', header, re.S)}


def keyed_lines(px):
    """The header, the KEYS statements and each data line as (key positions, values)."""
    header, data = px.split(b"\nDATA=", 1)
    header += b"\n"
    values, codes = header_lists(header, rb"VALUES"), header_lists(header, rb"CODES")
    stub = quoted_items(re.search(rb'\nSTUB=(.*?);\n', header, re.S).group(1))
    keys = re.findall(rb'\nKEYS\("([^"]+)"\)=(VALUES|CODES);', header)
    leading = stub[: len(keys)]
    lines = []
    for line in data.split(b"\n"):
        line = line.split(b";")[0].strip()
        if not line:
            continue
        found = quoted_items(line)[: len(keys)]
        by_name = {}
        for (name, kind), key in zip(keys, found):
            lists = codes if kind == b"CODES" and name in codes else values
            by_name[name] = lists[name].index(key)
        rest = line.split(b",", len(keys))[len(keys)]
        lines.append((tuple(by_name[name] for name in leading), rest.split()))
    return header, keys, leading, values, lines


@pytest.mark.parametrize("name", [n for n, dense in KEYS_FILES.items() if dense])
def test_dense_keys_file_equals_its_twin_without_keys(convert_bytes, name):
    header, _, _, _, lines = keyed_lines(read_corpus(name))
    twin = re.sub(rb'KEYS\("[^"]+"\)=(VALUES|CODES);\n', b"", header) + b"DATA=\n"
    twin += b"\n".join(b" ".join(values) for _, values in sorted(lines)) + b";\n"
    for codes in (False, True):
        assert convert_bytes(read_corpus(name), include_codes=codes) == \
            convert_bytes(twin, include_codes=codes)


def csv_field(token):
    if token in (b'"."', b"."):
        return b""
    return b'"' + token.replace(b'"', b'""') + b'"' if b'"' in token else token


@pytest.mark.parametrize("name", list(KEYS_FILES))
def test_listed_rows_hold_their_values_and_the_rest_zero(convert_bytes, name):
    _, _, leading, values, lines = keyed_lines(read_corpus(name))
    rows = convert_bytes(read_corpus(name)).split(b"\n")[1:-1]
    sizes = [len(values[name]) for name in leading]
    per_combination = len(lines[0][1])
    cells = 1
    for size in sizes:
        cells *= size
    assert len(rows) == cells * per_combination
    expected = [b"0"] * len(rows)
    for positions, line_values in lines:
        combination = 0
        for position, size in zip(positions, sizes):
            combination = combination * size + position
        start = combination * per_combination
        expected[start:start + per_combination] = [csv_field(v) for v in line_values]
    assert [row.rsplit(b",", 1)[1] for row in rows] == expected
    assert (len(lines) == cells) == KEYS_FILES[name]
