"""The tool on real files as published: code pages, languages, markers and gzip."""

import gzip
import re

import pytest

import tabvane
from support import CORPUS, RAW, needs_corpus, needs_tool, tool

pytestmark = [needs_tool, needs_corpus]

MULTILINGUAL = [p for p in sorted((CORPUS / "utf8").glob("*")) if b"\nLANGUAGES=" in p.read_bytes()] \
    if CORPUS.exists() else []


def utf8_twin(raw):
    return CORPUS / "utf8" / raw.name.removesuffix(".gz")


@pytest.mark.parametrize("raw", RAW, ids=lambda p: p.name)
def test_every_published_file_gives_the_csv_of_its_utf8_copy(raw):
    result = tool(raw, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout == tool("--encoding", "keep", utf8_twin(raw), timeout=120).stdout
    result.stdout.decode("utf-8")


def languages_of(path):
    line = re.search(rb"\nLANGUAGES=([^;]*);", path.read_bytes()).group(1)
    return [item.strip(b' "\r\n').decode() for item in line.split(b",")]


@pytest.mark.parametrize("path, language", [(p, lang) for p in MULTILINGUAL for lang in languages_of(p)],
                         ids=lambda v: v.name if hasattr(v, "name") else v)
def test_every_language_of_every_multilingual_file_converts(path, language):
    result = tool("--language", language, path, timeout=120)
    assert result.returncode == 0, result.stderr
    header = result.stdout.split(b"\n", 1)[0].decode()
    assert header.endswith(",value")


@pytest.mark.parametrize("language, first_rows", [
    ("en", "district,time,value\nTotal,1990,28449\n"),
    ("da", "distrikt,tid,value\nI alt,1990,28449\n"),
    ("kl", "immikkoortortaqarfik,piffissaq,value\nKatillugit,1990,28449\n"),
])
def test_a_file_read_by_hand_in_each_language(language, first_rows):
    result = tool("--language", language, CORPUS / "raw" / "statgl-pxmake__TUX01.px")
    assert result.stdout.decode().startswith(first_rows)


def test_the_default_language_reads_as_without_the_option():
    path = CORPUS / "utf8" / "statgl-pxmake__TUX01.px"
    assert tool("--language", "en", path).stdout == tool(path).stdout


def test_gzip_from_a_file_and_from_a_pipe(tmp_path):
    packed = CORPUS / "raw" / "px2csv-go__statfin_ehk_pxt_005_en.px.gz"
    expected = tool("--encoding", "keep", utf8_twin(packed), timeout=120).stdout
    assert tool("-", stdin=packed.read_bytes(), timeout=120).stdout == expected
    assert tool(packed, timeout=120).stdout == expected


def test_keep_and_the_defaults_give_the_bytes_of_convert(tmp_path):
    path = CORPUS / "raw" / "icane-pyaxis__01001.px"
    tabvane.convert(str(path), str(tmp_path / "module.csv"))
    assert tool("--encoding", "keep", path).stdout == (tmp_path / "module.csv").read_bytes()


def test_gzip_of_a_small_file(tmp_path):
    plain = b'STUB="a";\nVALUES("a")="x";\nDATA=\n1\n'
    (tmp_path / "t.px.gz").write_bytes(gzip.compress(plain))
    assert tool(tmp_path / "t.px.gz").stdout == b"a,value\nx,1\n"
