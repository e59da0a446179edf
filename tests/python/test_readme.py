"""The README is a manual whose every command runs: each ```sh and ```python
block runs as written, in a copy of what a fresh clone holds, with the
installed tool and module, and prints what the ```text block after it shows.
A block that must not run says so in its fence: ```sh no-run: the reason."""

import ast
import dataclasses
import functools
import gzip
import hashlib
import importlib.util
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tomllib

import pytest

from support import EXAMPLES
from test_cli import TOOL

ROOT = pathlib.Path(__file__).resolve().parents[2]
README = ROOT / "README.md"
STUB = ROOT / "python" / "tabvane-stubs" / "__init__.pyi"

FENCE = re.compile(r"```(?P<language>\S*)(?:\s+no-run:\s*(?P<reason>\S.*))?")
RUNNABLE = {"sh", "python"}
# A block that names one of these needs the modules beside it.
OPTIONAL = {"pyarrow": ["pyarrow"], "polars": ["polars"], "duckdb": ["duckdb"], "pandas": ["pandas", "pyarrow"],
            "dask_convert": ["dask.distributed"], "to_parquet": ["pyarrow"], "storage_options": ["fsspec"]}
TIMEOUT = 600  # seconds; only to stop a block that hangs


@dataclasses.dataclass
class block:
    line: int          # of the opening fence
    language: str
    reason: str | None  # why it must not run; None for a block that runs
    text: str
    section: str
    shown: str | None = None  # what the text block after it shows

    @property
    def runs(self):
        return self.language in RUNNABLE and self.reason is None


def blocks_of(readme):
    """Every fenced block, with its section; a text block that follows a block
    with nothing but blank lines between is that block's output."""
    lines = readme.splitlines()
    found, section, previous, i = [], "", None, 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("```"):
            fence = FENCE.fullmatch(line)
            end = lines.index("```", i + 1)
            text = "\n".join(lines[i + 1:end]) + "\n"
            language, reason = (fence["language"], fence["reason"]) if fence else (line[3:], None)
            if language == "text" and reason is None and previous is not None and previous.language in RUNNABLE:
                previous.shown = text
                previous = None
            else:
                previous = block(i + 1, language, reason, text, section)
                found.append(previous)
            i = end + 1
            continue
        if line.strip():
            previous = None
        if line.startswith("#"):
            section = line.lstrip("#").strip().replace("`", "")
        i += 1
    return found


BLOCKS = blocks_of(README.read_text(encoding="utf-8"))


def block_id(b):
    same = [o for o in BLOCKS if o.section == b.section and o.language == b.language]
    number = f" {same.index(b) + 1}" if len(same) > 1 else ""
    return f"{b.section or 'top'}, {b.language}{number} (line {b.line})"


def as_param(b):
    marks = [pytest.mark.skip(reason=f"README line {b.line} is marked no-run: {b.reason}")] if b.reason else []
    return pytest.param(b, id=block_id(b), marks=marks)


@functools.cache
def clone_files():
    """The files a fresh clone of this checkout holds: the tracked ones, and
    the new ones that a commit would add."""
    listed = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            capture_output=True)
    if listed.returncode != 0:
        pytest.skip("the project is not a git checkout: what a fresh clone holds is unknown")
    names = [n for n in listed.stdout.decode().split("\0") if n]
    return [n for n in names if (ROOT / n).is_file() and not (ROOT / n).is_symlink()]


def fresh_clone(folder):
    for name in clone_files():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(ROOT / name, folder / name)
    return folder


def environment(bin_folder):
    """`tabvane` is the tool under test and `python` this interpreter."""
    bin_folder.mkdir()
    shim = bin_folder / "python"
    shim.write_text(f'#!/bin/sh\nexec "{sys.executable}" "$@"\n')
    shim.chmod(0o755)
    env = dict(os.environ, PYTHONIOENCODING="utf-8", LC_ALL="C.UTF-8")
    env["PATH"] = os.pathsep.join([str(bin_folder), os.path.dirname(TOOL), os.path.dirname(sys.executable),
                                   env.get("PATH", "")])
    return env


def missing_modules(b):
    def absent(name):
        try:
            return importlib.util.find_spec(name) is None
        except ModuleNotFoundError:
            return True

    return sorted({m for word, modules in OPTIONAL.items() if word in b.text for m in modules if absent(m)})


def run(b, folder, scratch):
    if b.language == "sh":
        command = ["bash", "-eu", "-c", b.text]
    else:
        script = scratch / "block.py"
        script.write_text(b.text, encoding="utf-8")
        command = [sys.executable, str(script)]
    return subprocess.run(command, cwd=folder, env=environment(scratch / "bin"), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)


def first_lines(shown, printed):
    """The lines that the README shows and the ones printed, comparable: all
    of them, or as many as it shows when it ends with "..."."""
    expected = shown.removesuffix("\n").split("\n")
    got = printed.removesuffix("\n").split("\n")
    if expected[-1] == "...":
        expected.pop()
        got = got[:len(expected)]
    return "\n".join(expected), "\n".join(got)


@pytest.mark.skipif(TOOL is None, reason="the tabvane tool is not installed")
@pytest.mark.parametrize("b", [as_param(b) for b in BLOCKS if b.language in RUNNABLE])
def test_readme_block_runs_as_written(b, tmp_path):
    if missing := missing_modules(b):
        pytest.skip(f"needs {', '.join(missing)}")
    folder = fresh_clone(tmp_path / "clone")
    result = run(b, folder, tmp_path)
    printed = result.stdout.decode("utf-8", "backslashreplace")
    assert result.returncode == 0, f"README line {b.line} failed with status {result.returncode}:\n{printed}"
    if b.shown is not None:
        expected, got = first_lines(b.shown, printed)
        assert got == expected, f"README line {b.line} printed something else"


def test_every_block_runs_shows_output_or_says_why_not():
    for b in BLOCKS:
        assert b.language in RUNNABLE | {"text"}, f"README line {b.line}: a ```{b.language} block is never run"
        assert b.reason is None or b.language in RUNNABLE, f"README line {b.line}: only sh and python blocks run"
    assert {b.language for b in BLOCKS if b.runs} == RUNNABLE


def code_of_readme():
    """The README's code: its blocks, and its inline `code` spans."""
    text = README.read_text(encoding="utf-8")
    outside = re.sub(r"^```.*?^```$", "", text, flags=re.S | re.M)
    return [b.text for b in BLOCKS] + re.findall(r"`([^`\n]+)`", outside)


def test_the_make_targets_extras_and_files_the_readme_names_exist():
    code = code_of_readme()
    lines = [line.strip() for piece in code for line in piece.split("\n")]
    targets = set(re.findall(r"^([\w-]+):", (ROOT / "Makefile").read_text(), re.M))
    named_targets = {re.match(r"make ([\w-]+)", line)[1] for line in lines if re.match(r"make [\w-]+", line)}
    assert named_targets and named_targets <= targets

    with open(ROOT / "pyproject.toml", "rb") as f:
        extras = set(tomllib.load(f)["project"]["optional-dependencies"])
    text = README.read_text(encoding="utf-8")
    named_extras = set(re.findall(r"\.\[([\w-]+)\]", text)) | set(re.findall(r"tabvane\[([\w-]+)\]", text))
    assert named_extras and named_extras <= extras

    named_files = set(re.findall(r"(?<![\w/.])((?:scripts|benchmarks|docs|engine|python|cli|tests|examples|\.ci)"
                                 r"/[\w.-]*[\w])", text))
    absent = {n for n in named_files if not (ROOT / n).exists()} - {"examples/absent.px"}
    assert not absent, f"the README names files the project does not have: {sorted(absent)}"


def tool_commands():
    """Each command of a block that runs whose program is the tool: at the
    start of a line, or after a pipe, a list operator or "$("."""
    for b in BLOCKS:
        if b.runs and b.language == "sh":
            yield from re.findall(r"(?:^|[|;&(])\s*(tabvane(?:[ \t][^|;&()\n]*)?)", b.text, re.M)


@pytest.mark.skipif(TOOL is None, reason="the tabvane tool is not installed")
def test_every_option_of_the_tool_has_an_example_that_runs():
    help_text = subprocess.run([TOOL, "--help"], capture_output=True, text=True, check=True).stdout
    spellings = [[s for s in m.groups() if s] for m in re.finditer(r"^  (-[\w-]+)(?:, (--[\w-]+))?", help_text, re.M)]
    assert len(spellings) > 10
    used = " ".join(tool_commands())
    for names in spellings:
        assert any(re.search(rf"(?<![\w-]){re.escape(n)}(?![\w-])", used) for n in names), \
            f"no command of the README that runs uses {' or '.join(names)}"


def stub_api():
    """The options (arguments with defaults), the functions and attributes,
    and the classes of the module's stub."""
    options, names, classes = set(), set(), set()

    def add_function(node):
        arguments = node.args
        positional = arguments.posonlyargs + arguments.args
        options.update(a.arg for a in positional[len(positional) - len(arguments.defaults):])
        options.update(a.arg for a, d in zip(arguments.kwonlyargs, arguments.kw_defaults) if d is not None)

    for node in ast.parse(STUB.read_text()).body:
        if isinstance(node, ast.FunctionDef):
            names.add(node.name)
            add_function(node)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        elif isinstance(node, ast.ClassDef) and not node.name.startswith("_"):
            classes.add(node.name)
            for item in node.body:
                if isinstance(item, ast.FunctionDef) and not item.name.startswith("_"):
                    names.add(item.name)
                    add_function(item)
    return options - {"requested_schema"}, names, classes


def test_every_option_and_name_of_the_module_has_an_example_that_runs():
    options, names, classes = stub_api()
    assert {"include_codes", "markers", "values", "encoding", "language"} <= options
    code = "\n".join(b.text for b in BLOCKS if b.runs)
    for option in sorted(options):
        assert re.search(rf"\b{option}=", code), f"no block of the README that runs passes {option}="
    for name in sorted(names):
        assert re.search(rf"\b{re.escape(name)}\b", code), f"no block of the README that runs uses {name}"
    # An object shows its class where it is printed.
    printed = code + "\n".join(b.shown for b in BLOCKS if b.runs and b.shown)
    for name in sorted(classes):
        assert re.search(rf"\b{name}\b", printed), f"no block of the README that runs uses or shows {name}"


def example_rows():
    """The rows of the table in examples/SOURCES.md, by file name."""
    text = (EXAMPLES / "SOURCES.md").read_text(encoding="utf-8")
    return dict(re.findall(r"^\| `([^`]+)` (\|.*)$", text, re.M))


EXAMPLE_FILES = sorted(p for p in EXAMPLES.iterdir() if p.is_file() and p.name != "SOURCES.md")


@pytest.mark.parametrize("example", EXAMPLE_FILES, ids=lambda p: p.name)
def test_every_example_is_described_and_real_ones_are_as_published(example):
    assert f"`{example.name}`" in (EXAMPLES / "SOURCES.md").read_text(encoding="utf-8")
    if example.suffix == ".py":
        return
    row = example_rows()[example.name]
    if "written for tabvane" in row:
        return
    published = re.search(r"`([0-9a-f]{64})`", row)
    assert published, f"{example.name}: SOURCES.md gives no SHA-256 of the bytes as published"
    data = example.read_bytes()
    if example.suffix == ".gz":
        data = gzip.decompress(data)
    assert hashlib.sha256(data).hexdigest() == published[1]
