import os
import shutil
import sys

import pytest

from support import convert_by_object, convert_by_path


@pytest.fixture(params=[convert_by_path, convert_by_object], ids=["path", "object"])
def convert_bytes(request, tmp_path):
    """Converts PX bytes to CSV bytes, once through each mode."""
    return lambda px, **options: request.param(tmp_path, px, **options)


@pytest.fixture
def cout_probe():
    """A test-only module that writes to std::cout, built beside the C++ tests."""
    folder = os.environ.get("TABVANE_TEST_HELPERS")
    if not folder:
        pytest.skip("TABVANE_TEST_HELPERS is not set: the helper module was not built")
    sys.path.insert(0, folder)
    try:
        import tabvane_cout_probe
    finally:
        sys.path.remove(folder)
    return tabvane_cout_probe


@pytest.fixture
def scratch(tmp_path):
    """A folder removed after the test, for tests that write hundreds of MB."""
    yield tmp_path
    shutil.rmtree(tmp_path, ignore_errors=True)
