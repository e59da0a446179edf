import os
from typing import Any, Literal, Protocol

__version__: str

class _reader(Protocol):
    def read(self) -> bytes | bytearray | memoryview: ...

class _writer(Protocol):
    def write(self, data: bytes, /) -> object: ...

_markers = Literal["keep", "bare", "empty"]

def convert(
    input: object,
    output: object,
    include_codes: bool = False,
    include_labels: bool = True,
    skip_empty: bool = False,
) -> None:
    """
        Convert a PX (PC-Axis) file to CSV.
        Args:
            input: Input file path (str) or file-like object (must have read()).
            output: Output file path (str) or file-like object (must have write()).
            include_codes: Include code columns (default: False)
            include_labels: Include label columns (default: True)
                        skip_empty: Skip rows whose value is missing (.) (default: False)
            # Input must be UTF-8. Only UTF-8 is supported.
        """

class dimension:
    @property
    def name(self) -> str: ...
    @property
    def labels(self) -> list[str]: ...
    @property
    def codes(self) -> list[str] | None: ...
    @property
    def keyed(self) -> bool: ...

class table_view:
    def __arrow_c_stream__(self, requested_schema: object | None = None) -> object: ...
    def to_pandas(self) -> Any: ...

class px_table:
    @property
    def dimensions(self) -> list[dimension]: ...
    @property
    def cells(self) -> int | None: ...
    @property
    def title(self) -> str | None: ...
    @property
    def contents(self) -> str | None: ...
    @property
    def units(self) -> str | None: ...
    @property
    def source(self) -> str | None: ...
    @property
    def matrix(self) -> str | None: ...
    @property
    def language(self) -> str | None: ...
    @property
    def languages(self) -> list[str]: ...
    @property
    def encoding(self) -> str: ...
    @property
    def meta(self) -> dict[str | tuple[str, ...], list[str]]: ...
    def to_csv(
        self,
        output: str | os.PathLike[str] | _writer,
        *,
        include_codes: bool = False,
        include_labels: bool = True,
        skip_empty: bool = False,
        markers: _markers = "keep",
        threads: int | None = None,
    ) -> None: ...
    def table(
        self,
        *,
        include_codes: bool = False,
        include_labels: bool = True,
        skip_empty: bool = False,
        markers: _markers = "keep",
        values: Literal["number", "text"] = "number",
        threads: int | None = None,
    ) -> table_view: ...
    def __arrow_c_stream__(self, requested_schema: object | None = None) -> object: ...
    def to_pandas(
        self,
        *,
        include_codes: bool = False,
        include_labels: bool = True,
        skip_empty: bool = False,
        markers: _markers = "keep",
        values: Literal["number", "text"] = "number",
        threads: int | None = None,
    ) -> Any: ...

def set_threads(threads: int | None) -> None: ...

def read(
    source: str | os.PathLike[str] | bytes | bytearray | memoryview | _reader,
    *,
    encoding: str = "auto",
    language: str | None = None,
) -> px_table: ...
