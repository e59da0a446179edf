"""The stub agrees with the module; the sdist builds a wheel that works in a fresh venv."""

import ast
import inspect
import os
import pathlib
import re
import subprocess
import sys
import sysconfig
import venv
import zipfile

import pytest

import tabvane

ROOT = pathlib.Path(__file__).resolve().parents[2]
STUB = pathlib.Path(sysconfig.get_paths()["platlib"]) / "tabvane-stubs" / "__init__.pyi"


def stub_function(name="convert"):
    tree = ast.parse(STUB.read_text())
    [function] = [node for node in tree.body if isinstance(node, ast.FunctionDef) and node.name == name]
    return function


def stub_names():
    """The module's public names and each class's members, as the stub states them."""
    tree = ast.parse(STUB.read_text())
    names = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and not node.name.startswith("_"):
            names[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
        elif isinstance(node, ast.FunctionDef):
            names[node.name] = None
    return names


def test_the_stub_names_what_the_module_has():
    names = stub_names()
    assert set(names) == {n for n in dir(tabvane) if not n.startswith("_")}
    for name, members in names.items():
        if members is not None:
            runtime = {m for m in dir(getattr(tabvane, name)) if not m.startswith("_") or m == "__arrow_c_stream__"}
            assert members == runtime, name


def rendered_signature(function):
    args = function.args
    defaults = [None] * (len(args.args) - len(args.defaults)) + args.defaults
    params = [f"{a.arg}: {ast.unparse(a.annotation)}"
              + ("" if d is None else f" = {ast.unparse(d)}") for a, d in zip(args.args, defaults)]
    return f"{function.name}({', '.join(params)}) -> {ast.unparse(function.returns)}"


def test_installed_stub_states_the_runtime_signature_and_docstring():
    function = stub_function()
    signature, _, doc = tabvane.convert.__doc__.partition("\n\n")
    assert rendered_signature(function) == signature
    assert ast.get_docstring(function, clean=False) + "\n" == doc


def stub_functions():
    """Every function and method of the stub by qualified name (px_table.to_csv), with its
    definitions: one, or one per overload."""
    tree = ast.parse(STUB.read_text())
    found = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            found.setdefault(node.name, []).append(node)
        elif isinstance(node, ast.ClassDef) and not node.name.startswith("_"):
            for member in node.body:
                if isinstance(member, ast.FunctionDef):
                    found.setdefault(f"{node.name}.{member.name}", []).append(member)
    return found


def runtime_signatures(function):
    """pybind11's signatures of a function, parsed as Python: the first line of its docstring,
    or for an overloaded function each numbered line."""
    lines = function.__doc__.splitlines()
    if lines[1:2] == ["Overloaded function."]:
        lines = [re.sub(r"^\d+\. ", "", line) for line in lines if re.match(r"\d+\. \w+\(", line)]
    else:
        lines = lines[:1]
    return [ast.parse(f"def {line}: ...").body[0] for line in lines]


def parameters(function):
    """Each parameter's name, kind and default (its repr, or None for none); types are left out."""
    args = function.args
    positional = args.posonlyargs + args.args
    defaults = [None] * (len(positional) - len(args.defaults)) + args.defaults
    described = [(a.arg, "positional-only" if i < len(args.posonlyargs) else "positional", default_of(d))
                 for i, (a, d) in enumerate(zip(positional, defaults))]
    if args.vararg:
        described.append((args.vararg.arg, "var-positional", None))
    described += [(a.arg, "keyword-only", default_of(d)) for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    if args.kwarg:
        described.append((args.kwarg.arg, "var-keyword", None))
    return described


def default_of(node):
    if node is None:
        return None
    try:
        return repr(ast.literal_eval(node))  # "keep" in the stub is 'keep' in the docstring
    except ValueError:
        return ast.unparse(node)


def is_property(definition):
    return any(isinstance(d, ast.Name) and d.id == "property" for d in definition.decorator_list)


STUB_FUNCTIONS = stub_functions() if STUB.exists() else {}


@pytest.mark.parametrize("name", sorted(STUB_FUNCTIONS))
def test_the_stub_states_each_runtime_signature(name):
    owner, _, member = name.rpartition(".")
    runtime = inspect.getattr_static(getattr(tabvane, owner), member) if owner else getattr(tabvane, name)
    definitions = STUB_FUNCTIONS[name]
    assert isinstance(runtime, property) == is_property(definitions[0])
    if isinstance(runtime, property):
        return
    assert [parameters(d) for d in definitions] == [parameters(s) for s in runtime_signatures(runtime)]


@pytest.mark.parametrize("line, expected", [
    pytest.param("f(a: int, b: str = 'x,y') -> None", [[("a", "positional", None), ("b", "positional", "'x,y'")]],
                 id="plain"),
    pytest.param("f(self: m.t, /, *, k: dict[str, list[int]] = {}) -> m.t",
                 [[("self", "positional-only", None), ("k", "keyword-only", "{}")]], id="markers"),
    pytest.param("f(*args, **kwargs)\nOverloaded function.\n\n"
                 "1. f(a: int) -> int\n\n2. f(a: str, b: bool = False) -> str",
                 [[("a", "positional", None)], [("a", "positional", None), ("b", "positional", "False")]],
                 id="overloads"),
])
def test_a_pybind11_docstring_reads_as_its_signatures(line, expected):
    class documented:
        __doc__ = line + "\n\nText after the signature."
    assert [parameters(s) for s in runtime_signatures(documented)] == expected


def test_mypy_accepts_a_good_call_and_rejects_a_bad_one(tmp_path):
    good = tmp_path / "good.py"
    good.write_text("import io, tabvane\n"
                    "tabvane.convert('a.px', 'a.csv', include_codes=True)\n"
                    "tabvane.convert(io.BytesIO(b''), io.BytesIO(), skip_empty=False)\n")
    bad = tmp_path / "bad.py"
    bad.write_text("import tabvane\ntabvane.convert('a.px', 'a.csv', include_codes='yes')\n")
    mypy = [sys.executable, "-m", "mypy", "--strict", "--no-incremental"]
    ok = subprocess.run(mypy + [str(good)], capture_output=True, text=True, cwd=tmp_path)
    assert ok.returncode == 0, ok.stdout
    refused = subprocess.run(mypy + [str(bad)], capture_output=True, text=True, cwd=tmp_path)
    assert refused.returncode == 1
    assert 'incompatible type "str"; expected "bool"' in refused.stdout


def test_mypy_strict_accepts_a_typical_use_of_the_reader(tmp_path):
    use = tmp_path / "use.py"
    use.write_text("import pathlib, tabvane\n"
                   "px = tabvane.read(pathlib.Path('a.px'), encoding='auto', language='en')\n"
                   "names: list[str] = [d.name for d in px.dimensions]\n"
                   "title: str | None = px.title\n"
                   "cells: int | None = px.cells\n"
                   "px.to_csv('a.csv', include_codes=True, markers='empty')\n"
                   "view = px.table(values='text', skip_empty=True)\n")
    result = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental", str(use)],
                            capture_output=True, text=True, cwd=tmp_path)
    assert result.returncode == 0, result.stdout


def build(tmp_path, *args):
    subprocess.run([sys.executable, "-m", "build", "--no-isolation", "--outdir", str(tmp_path),
                    *args], cwd=ROOT, check=True, capture_output=True)


@pytest.mark.skipif(os.environ.get("TABVANE_SKIP_PACKAGING") == "1", reason="asked to skip")
def test_sdist_builds_a_wheel_that_works_in_a_fresh_venv(tmp_path):
    build(tmp_path / "dist", "--sdist")
    [sdist] = (tmp_path / "dist").glob("tabvane-*.tar.gz")
    subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-deps", "--no-build-isolation",
                    "-q", "-w", str(tmp_path / "wheels"), str(sdist)], check=True, capture_output=True)
    [wheel] = (tmp_path / "wheels").glob("tabvane-*.whl")
    names = zipfile.ZipFile(wheel).namelist()
    assert "tabvane-stubs/__init__.pyi" in names
    tag = "cpython-%d%d" % sys.version_info[:2]
    assert any(n.startswith(f"tabvane.{tag}") for n in names)
    assert re.match(rf"tabvane-[0-9.]+-cp{tag[8:]}-cp{tag[8:]}-linux_", wheel.name)
    assert any(n.endswith(".data/scripts/tabvane") for n in names)

    venv.create(tmp_path / "venv", with_pip=True)
    bin_dir = tmp_path / "venv" / "bin"
    subprocess.run([bin_dir / "python", "-m", "pip", "install", "-q", "--no-deps", wheel],
                   check=True, capture_output=True)
    example = ROOT / "examples" / "pop.px"
    module = subprocess.run([bin_dir / "python", "-c",
                             "import sys, tabvane; tabvane.convert(sys.argv[1], sys.argv[2])",
                             example, tmp_path / "module.csv"], capture_output=True, cwd=tmp_path)
    assert module.returncode == 0, module.stderr
    from_tool = subprocess.run([bin_dir / "tabvane", example], capture_output=True, check=True)
    assert from_tool.stdout == (tmp_path / "module.csv").read_bytes()
    assert from_tool.stdout.startswith(b"region,year,value\nNorth,2020,10\n")
