"""The Dask recipe in examples/ converts the corpus on a local cluster of two worker processes."""

import subprocess
import sys

import pytest

from support import CORPUS, EXAMPLES, needs_corpus, needs_tool, tool

pytest.importorskip("dask.distributed")
pytestmark = [needs_tool, needs_corpus]


def test_the_dask_example_converts_a_folder_as_the_tool_does(tmp_path):
    out = tmp_path / "out"
    result = subprocess.run([sys.executable, str(EXAMPLES / "dask_convert.py"), str(CORPUS / "raw"), str(out),
                             "--workers", "2", "--codes", "--markers", "empty"],
                            capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stderr
    sources = sorted((CORPUS / "raw").iterdir())
    assert len(list(out.iterdir())) == len(sources)
    expected_dir = tmp_path / "expected"
    expected_dir.mkdir()
    assert tool("--codes", "--markers", "empty", "-d", expected_dir, *sources, timeout=600).returncode == 0
    for expected in sorted(expected_dir.iterdir()):
        assert (out / expected.name).read_bytes() == expected.read_bytes(), expected.name
