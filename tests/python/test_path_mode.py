import os

import pytest

import tabvane
from support import EXAMPLES, WORKED_EXAMPLE


@pytest.fixture
def source(tmp_path):
    path = tmp_path / "in.px"
    path.write_bytes(WORKED_EXAMPLE)
    return path


def test_missing_input_leaves_the_output_alone(tmp_path):
    existing = tmp_path / "kept.csv"
    existing.write_bytes(b"old")
    for target in (existing, tmp_path / "new.csv"):
        with pytest.raises(RuntimeError, match="^Failed to open input file$"):
            tabvane.convert(str(tmp_path / "absent.px"), str(target))
    assert existing.read_bytes() == b"old"
    assert not (tmp_path / "new.csv").exists()


def test_output_in_a_missing_folder(tmp_path, source):
    with pytest.raises(RuntimeError, match="^Failed to open output file$"):
        tabvane.convert(str(source), str(tmp_path / "no" / "such" / "out.csv"))


KEYED = b'STUB="a","b";\nVALUES("a")="x";\nVALUES("b")="p";\nKEYS("b")=VALUES;\nDATA=\n"p",1\n'


@pytest.mark.parametrize(
    "px, message",
    [
        pytest.param(b"", "DATA= section not found in PX file", id="empty"),
        pytest.param(b'STUB="a";\nVALUES("a")="x";\n', "DATA= section not found in PX file", id="no-data"),
        pytest.param(b'STUB="r";\nVALUES("r")="a","b","c";\nCODES("r")="1","2";\nDATA=\n1 2 3\n',
                     "VALUES and CODES count mismatch for dimension 'r': 3 values vs 2 codes", id="count-mismatch"),
        pytest.param(KEYED, "KEYS dimension 'b' is not one of the leading dimensions", id="keys"),
    ],
)
def test_a_failure_before_the_first_row_keeps_an_existing_output(tmp_path, px, message):
    source = tmp_path / "in.px"
    source.write_bytes(px)
    kept, new = tmp_path / "kept.csv", tmp_path / "new.csv"
    kept.write_bytes(b"old content")
    for target in (kept, new):
        with pytest.raises(RuntimeError, match=f"^{message}$"):
            tabvane.convert(str(source), str(target))
    assert kept.read_bytes() == b"old content"
    assert not new.exists() or new.read_bytes() == b""


@pytest.mark.parametrize("unreadable", ["directory", "/proc/self/mem"])
def test_an_input_that_cannot_be_read_fails_before_the_output_is_touched(tmp_path, unreadable):
    source = str(tmp_path) if unreadable == "directory" else unreadable
    kept, new = tmp_path / "kept.csv", tmp_path / "new.csv"
    kept.write_bytes(b"old content")
    for target in (kept, new):
        with pytest.raises(RuntimeError, match="^Failed to open input file$"):
            tabvane.convert(source, str(target))
    assert kept.read_bytes() == b"old content"
    assert not new.exists()


@pytest.mark.parametrize("which", ["input", "output"])
def test_a_path_with_a_null_byte_is_refused_before_any_file_is_touched(tmp_path, source, which):
    target = tmp_path / "out.csv"
    paths = {"input": str(source), "output": str(target)}
    paths[which] += "\0.bak"
    with pytest.raises(ValueError, match="^embedded null byte$"):
        tabvane.convert(paths["input"], paths["output"])
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.px"]


def test_existing_output_is_replaced(tmp_path, source):
    target = tmp_path / "out.csv"
    target.write_bytes(b"x" * 10000)
    tabvane.convert(str(source), str(target))
    assert target.read_bytes().startswith(b"region,year,value\n")
    assert len(target.read_bytes()) < 10000


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full")
def test_a_full_disk_is_reported(source):
    with pytest.raises(RuntimeError, match="^Failed to write output file$"):
        tabvane.convert(str(source), "/dev/full")


def test_same_file_is_refused_and_kept(tmp_path, source):
    link = tmp_path / "link.px"
    link.symlink_to(source)
    for target in (source, link, tmp_path / "." / "in.px"):
        with pytest.raises(RuntimeError, match="^Input and output are the same file$"):
            tabvane.convert(str(source), str(target))
    assert source.read_bytes() == WORKED_EXAMPLE


def test_a_name_that_is_not_utf8_works_as_open_takes_it(tmp_path):
    source = tmp_path / os.fsdecode(b"caf\xe9.px")
    source.write_bytes(WORKED_EXAMPLE)
    target = tmp_path / os.fsdecode(b"out\xff.csv")
    tabvane.convert(str(source), str(target))
    assert target.read_bytes() == b"region,year,value\nNorth,2020,10\nNorth,2021,11\nSouth,2020,\nSouth,2021,13\n"


@pytest.mark.parametrize("which", ["input", "output"])
def test_a_name_that_open_refuses_is_refused_before_opening(tmp_path, source, which):
    bad = str(tmp_path / "bad\ud800.csv")
    paths = {"input": str(source), "output": str(tmp_path / "out.csv")}
    paths[which] = bad
    with pytest.raises(UnicodeEncodeError):
        tabvane.convert(paths["input"], paths["output"])
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.px"]


def test_keywords_in_any_order_match_positions(tmp_path, source):
    tabvane.convert(str(source), str(tmp_path / "a.csv"), True, False, True)
    tabvane.convert(skip_empty=True, output=str(tmp_path / "b.csv"), include_labels=False,
                    input=str(source), include_codes=True)
    assert (tmp_path / "a.csv").read_bytes() == (tmp_path / "b.csv").read_bytes()


def test_none_for_include_labels_turns_labels_off(tmp_path, source):
    tabvane.convert(str(source), str(tmp_path / "o.csv"), include_labels=None)
    assert (tmp_path / "o.csv").read_bytes().startswith(b",value\n,10\n")


def test_str_subclass_is_a_path(tmp_path, source):
    class path_text(str):
        pass

    tabvane.convert(path_text(source), path_text(tmp_path / "o.csv"))
    assert (tmp_path / "o.csv").exists()


def test_relative_paths_resolve_against_the_current_folder(tmp_path, source, monkeypatch):
    monkeypatch.chdir(tmp_path)
    tabvane.convert("in.px", "rel.csv")
    assert (tmp_path / "rel.csv").read_bytes().startswith(b"region,year,value\n")


@pytest.mark.parametrize("path_type", [os.fsencode, lambda p: p], ids=["bytes", "pathlib"])
def test_non_str_paths_are_file_objects(tmp_path, source, path_type):
    with pytest.raises(AttributeError, match="read"):
        tabvane.convert(path_type(source), path_type(tmp_path / "o.csv"))
    assert not (tmp_path / "o.csv").exists()


def test_examples_convert(tmp_path):
    for example in sorted(EXAMPLES.glob("*.px")):
        tabvane.convert(str(example), str(tmp_path / "o.csv"), include_codes=True)
        assert (tmp_path / "o.csv").read_bytes().count(b"\n") > 1
