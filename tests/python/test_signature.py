import inspect
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import tabvane

DOC = (
    "\n"
    "        Convert a PX (PC-Axis) file to CSV.\n"
    "        Args:\n"
    "            input: Input file path (str) or file-like object (must have read()).\n"
    "            output: Output file path (str) or file-like object (must have write()).\n"
    "            include_codes: Include code columns (default: False)\n"
    "            include_labels: Include label columns (default: True)\n"
    "                        skip_empty: Skip rows whose value is missing (.) (default: False)\n"
    "            # Input must be UTF-8. Only UTF-8 is supported.\n"
    "        "
)
SIGNATURE = (
    "convert(input: object, output: object, include_codes: bool = False, "
    "include_labels: bool = True, skip_empty: bool = False) -> None"
)


def test_docstring_is_the_signature_then_the_text():
    assert len(DOC) == 513
    assert tabvane.convert.__doc__ == SIGNATURE + "\n\n" + DOC + "\n"


def test_module_has_convert_and_the_reader():
    assert tabvane.__doc__ is None
    assert [name for name in dir(tabvane) if not name.startswith("__")] == [
        "cell_note", "convert", "dimension", "note", "px_table", "read", "set_threads", "table_view", "time_info", "write"]


def test_reimport_gives_the_same_module():
    first = tabvane.convert
    del sys.modules["tabvane"]
    import tabvane as again

    assert again.convert is first


@pytest.mark.parametrize(
    "args, kwargs",
    [
        pytest.param(("a.px",), {}, id="missing-output"),
        pytest.param(("a.px", "b.csv", False, True, False, 1), {}, id="six-positional"),
        pytest.param(("a.px", "b.csv"), {"codes": True}, id="unknown-keyword"),
        pytest.param(("a.px", "b.csv", False), {"include_codes": True}, id="given-twice"),
        pytest.param(("a.px", "b.csv"), {"include_codes": "yes"}, id="str-flag"),
        pytest.param(("a.px", "b.csv"), {"skip_empty": []}, id="list-flag"),
        pytest.param(("a.px", "b.csv"), {"include_labels": b""}, id="bytes-flag"),
    ],
)
def test_refused_arguments_raise_type_error_before_opening_anything(tmp_path, monkeypatch, args, kwargs):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        tabvane.convert(*args, **kwargs)
    assert list(tmp_path.iterdir()) == []


class raising_bool:
    def __bool__(self):
        raise ValueError("no truth here")


def test_a_flag_whose_bool_raises_is_refused():
    with pytest.raises(TypeError, match="incompatible function arguments"):
        tabvane.convert("a.px", "b.csv", include_codes=raising_bool())


@pytest.mark.parametrize("flag", [None, 0, 0.0, False], ids=repr)
def test_false_like_flags_turn_options_off(tmp_path, flag):
    source = tmp_path / "in.px"
    source.write_bytes(b'STUB="a";\nVALUES("a")="x";\nCODES("a")="c";\nDATA=\n1\n')
    tabvane.convert(str(source), str(tmp_path / "o.csv"), include_codes=flag, include_labels=flag)
    assert (tmp_path / "o.csv").read_bytes() == b",value\n,1\n"


@pytest.mark.parametrize("flag", [True, 1, 2, -1, 0.5], ids=repr)
def test_true_like_flags_turn_options_on(tmp_path, flag):
    source = tmp_path / "in.px"
    source.write_bytes(b'STUB="a";\nVALUES("a")="x";\nCODES("a")="c";\nDATA=\n.\n')
    tabvane.convert(str(source), str(tmp_path / "o.csv"), flag, flag, flag)
    assert (tmp_path / "o.csv").read_bytes() == b"a_code,a_label,value\n"


def find_python(minor):
    """An interpreter of that minor version that really runs, or None."""
    pyenv = pathlib.Path.home() / ".pyenv" / "versions"
    candidates = [str(p) for p in sorted(pyenv.glob(f"{minor}.*/bin/python3"))]
    candidates.append(shutil.which(f"python{minor}"))
    for candidate in filter(None, candidates):
        check = subprocess.run([candidate, "-c", "import sys; print('%d.%d' % sys.version_info[:2])"],
                               capture_output=True, text=True)
        if check.returncode == 0 and check.stdout.strip() == minor:
            return candidate
    return None


GUARD_PROBE = (
    "import sys\n"
    "try:\n    import tabvane\n"
    "except ImportError as e:\n    print(str(e)); print(sys.version)\n"
)


def load_with(python, module, folder):
    """What importing a copy of `module` under another interpreter prints."""
    suffix = subprocess.run(
        [python, "-c", "import importlib.machinery as m; print(m.EXTENSION_SUFFIXES[0])"],
        capture_output=True, text=True, check=True,
    ).stdout.strip()
    folder.mkdir()
    shutil.copy(module, folder / f"tabvane{suffix}")
    return subprocess.run([python, "-c", GUARD_PROBE], cwd=folder, capture_output=True, text=True).stdout


# The module's guard speaks where the other interpreter's loader gets as far
# as running it; where that loader lacks a symbol the module needs, it refuses
# the module itself before the guard runs.
def test_other_interpreters_get_the_version_import_error(tmp_path):
    built_for = "%d.%d" % sys.version_info[:2]
    others = [(minor, find_python(minor)) for minor in ("3.10", "3.11", "3.12", "3.13") if minor != built_for]
    guarded = []
    for minor, python in others:
        if python is None:
            continue
        output = load_with(python, tabvane.__file__, tmp_path / minor)
        if output.startswith("Python version mismatch"):
            message, version = output.split("\n", 1)
            assert message == (
                f"Python version mismatch: module was compiled for Python {built_for}, "
                f"but the interpreter version is incompatible: {version.rstrip(chr(10))}."
            )
            guarded.append(minor)
        else:
            assert "undefined symbol" in output or output.startswith("dynamic module does not define"), output
    if not guarded:
        pytest.skip(f"no other interpreter here reaches the guard of a {built_for} module")
