"""px_table.to_parquet read back by pyarrow, polars and DuckDB against the
Arrow table of the same options; the metadata it carries; info()."""

import io
import json
import pathlib
import subprocess
import sys

import pytest

import tabvane
from support import CORPUS, EXAMPLES, WORKED_EXAMPLE, needs_tool, tool

pa = pytest.importorskip("pyarrow")
pq = pytest.importorskip("pyarrow.parquet")

UTF8 = sorted((CORPUS / "utf8").glob("*.px")) if CORPUS.exists() else []

OPTION_SETS = {
    "default": {},
    "codes-only-no-empty": {"include_codes": True, "include_labels": False, "skip_empty": True, "markers": "empty"},
    "text-values-units-notes": {"values": "text", "units": True, "notes": True, "markers": "bare"},
    "symbols-dates-one-thread": {"symbols": True, "time": "date", "include_codes": True, "threads": 1},
}

EXAMPLE_FILES = [("pop.px", None), ("trade.px", None), ("scb_migration_keys.px", None),
                 ("statfin_road_transport.px", "en"), ("statfin_wages.px.gz", "en"), ("ine_education.px", None)]


def written(px, tmp_path, **options):
    path = tmp_path / "table.parquet"
    px.to_parquet(path, **options)
    return path


def check_read_back(path, px, options):
    """Each reader gets from the file what the Arrow table of the same options gives."""
    expected = pa.table(px.table(**options))
    back = pq.read_table(path)
    assert back.schema.names == expected.schema.names
    for field in expected.schema:
        if pa.types.is_dictionary(field.type):
            assert pa.types.is_dictionary(back.schema.field(field.name).type), field.name
    assert back.cast(expected.schema).equals(expected)
    return expected


@pytest.mark.parametrize("options", OPTION_SETS.values(), ids=OPTION_SETS.keys())
@pytest.mark.parametrize("name, language", EXAMPLE_FILES, ids=[n for n, _ in EXAMPLE_FILES])
def test_pyarrow_reads_back_the_table_of_the_same_options(tmp_path, name, language, options):
    px = tabvane.read(EXAMPLES / name, language=language)
    check_read_back(written(px, tmp_path, **options), px, options)


@pytest.mark.skipif(not UTF8, reason="no corpus beside the project")
@pytest.mark.parametrize("source", UTF8, ids=lambda p: p.name)
def test_every_corpus_file_reads_back(tmp_path, source):
    px = tabvane.read(source)
    options = {"include_codes": True, "units": True, "notes": True}
    check_read_back(written(px, tmp_path, **options), px, options)


@pytest.mark.parametrize("options", OPTION_SETS.values(), ids=OPTION_SETS.keys())
def test_polars_and_duckdb_read_what_they_read_from_the_table(tmp_path, options):
    polars = pytest.importorskip("polars")
    duckdb = pytest.importorskip("duckdb")
    px = tabvane.read(EXAMPLES / "scb_migration_keys.px")
    path = written(px, tmp_path, **options)
    view = px.table(**options)
    frame = polars.read_parquet(path)
    assert frame.equals(polars.DataFrame(view))
    dictionaries = [f.name for f in pa.table(view).schema if pa.types.is_dictionary(f.type)]
    assert dictionaries and all(frame[name].dtype == polars.Categorical for name in dictionaries)
    assert duckdb.sql(f"select * from read_parquet('{path}')").fetchall() == duckdb.sql("select * from view").fetchall()


def test_a_categorical_comes_back_to_pandas(tmp_path):
    pytest.importorskip("pandas")
    px = tabvane.read(EXAMPLES / "trade.px")
    frame = pq.read_table(written(px, tmp_path)).to_pandas()
    assert frame.equals(px.to_pandas())
    assert {str(t) for t in frame.dtypes.drop("value")} == {"category"}


def metadata_of(path):
    return {k.decode(): v.decode() for k, v in pq.read_metadata(path).metadata.items() if k != b"ARROW:schema"}


@pytest.mark.parametrize("name, language", EXAMPLE_FILES, ids=[n for n, _ in EXAMPLE_FILES])
def test_the_metadata_says_what_the_attributes_say(tmp_path, name, language):
    px = tabvane.read(EXAMPLES / name, language=language)
    metadata = metadata_of(written(px, tmp_path))
    attributes = {"title": px.title, "contents": px.contents, "units": px.units, "source": px.source,
                  "language": px.language}
    assert metadata == {f"tabvane.{k}": v for k, v in attributes.items() if v is not None} | {
        "tabvane.info": metadata["tabvane.info"]}
    assert json.loads(metadata["tabvane.info"]) == px.info()


def test_a_file_without_those_statements_has_only_the_info(tmp_path):
    px = tabvane.read(WORKED_EXAMPLE)
    metadata = metadata_of(written(px, tmp_path))
    assert list(metadata) == ["tabvane.info"]
    assert json.loads(metadata["tabvane.info"])["dimensions"][0]["name"] == "region"


@pytest.mark.parametrize("target", [
    pytest.param(lambda folder: str(folder / "out.parquet"), id="str"),
    pytest.param(lambda folder: folder / "out.parquet", id="pathlib"),
    pytest.param(lambda folder: open(folder / "out.parquet", "wb"), id="open-file"),
    pytest.param(lambda folder: io.BytesIO(), id="bytesio"),
])
def test_the_output_is_a_path_or_a_binary_file_object(tmp_path, target):
    px = tabvane.read(EXAMPLES / "pop.px")
    where = target(tmp_path)
    px.to_parquet(where, include_codes=True)
    if isinstance(where, io.BytesIO):
        data = where.getvalue()
    else:
        if hasattr(where, "close"):
            where.close()
        data = (tmp_path / "out.parquet").read_bytes()
    assert pq.read_table(io.BytesIO(data)).cast(pa.table(px.table(include_codes=True)).schema).equals(
        pa.table(px.table(include_codes=True)))


def test_the_file_read_is_never_written_over(tmp_path):
    source = tmp_path / "pop.px"
    source.write_bytes((EXAMPLES / "pop.px").read_bytes())
    px = tabvane.read(source)
    with open(source, "r+b") as f:
        for where in [source, str(tmp_path / "." / "pop.px"), f]:
            with pytest.raises(RuntimeError, match="^Input and output are the same file$"):
                px.to_parquet(where)
    assert source.read_bytes() == (EXAMPLES / "pop.px").read_bytes()
    assert px.cells == 4


@pytest.mark.parametrize("options, error, message", [
    ({"markers": "none"}, ValueError, "markers must be 'keep', 'bare' or 'empty', not 'none'"),
    ({"values": "float"}, ValueError, "values must be 'number' or 'text', not 'float'"),
    ({"threads": 0}, ValueError, "threads must be between 1 and 4096"),
    ({"symbols": True, "values": "text"}, ValueError, "symbols=True needs values='number'"),
], ids=["markers", "values", "threads", "symbols-with-text"])
def test_a_bad_option_is_refused_as_table_refuses_it(tmp_path, options, error, message):
    px = tabvane.read(EXAMPLES / "pop.px")
    with pytest.raises(error, match=f"^{message}$"):
        px.to_parquet(tmp_path / "out.parquet", **options)
    assert not (tmp_path / "out.parquet").exists()


WITHOUT_PYARROW = """
import sys
sys.modules["pyarrow"] = sys.modules["pyarrow.parquet"] = None  # as if it were not installed
import tabvane
try:
    tabvane.read(sys.argv[1]).to_parquet(sys.argv[2])
except ImportError as e:
    print(e)
"""


def test_without_pyarrow_it_says_what_to_install(tmp_path):
    result = subprocess.run([sys.executable, "-c", WITHOUT_PYARROW, EXAMPLES / "pop.px", tmp_path / "out.parquet"],
                            capture_output=True, text=True, timeout=60)
    assert result.stdout == "to_parquet needs pyarrow: pip install 'tabvane[arrow]' (or pip install pyarrow)\n", \
        result.stderr
    assert not (tmp_path / "out.parquet").exists()


@needs_tool
@pytest.mark.parametrize("source, language", [(EXAMPLES / n, lang) for n, lang in EXAMPLE_FILES]
                         + [(p, None) for p in UTF8], ids=lambda v: v.name if isinstance(v, pathlib.Path) else str(v))
def test_info_is_the_tools_info(source, language):
    args = ["--info"] + (["--language", language] if language else []) + [source]
    assert tabvane.read(source, language=language).info() == json.loads(tool(*args).stdout)
