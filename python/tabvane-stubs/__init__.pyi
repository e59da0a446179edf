import datetime
import os
from collections.abc import Mapping, Sequence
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

class note:
    @property
    def text(self) -> str: ...
    @property
    def mandatory(self) -> bool: ...

class time_info:
    @property
    def unit(self) -> Literal["A", "H", "Q", "M", "W", "D"] | None: ...
    @property
    def periods(self) -> list[datetime.date] | None: ...
    @property
    def problem(self) -> str | None: ...

class cell_note:
    @property
    def selector(self) -> list[str | None]: ...
    @property
    def text(self) -> str: ...
    @property
    def mandatory(self) -> bool: ...
    @property
    def by(self) -> Literal["labels", "codes"]: ...

class dimension:
    @property
    def name(self) -> str: ...
    @property
    def labels(self) -> list[str]: ...
    @property
    def codes(self) -> list[str] | None: ...
    @property
    def keyed(self) -> bool: ...
    @property
    def heading(self) -> bool: ...
    @property
    def time(self) -> time_info | None: ...
    @property
    def notes(self) -> list[note]: ...
    @property
    def value_notes(self) -> dict[str, list[note]]: ...
    @property
    def elimination(self) -> str | Literal[True] | None: ...
    @property
    def variable_type(self) -> str | None: ...
    @property
    def domain(self) -> str | None: ...
    @property
    def map(self) -> str | None: ...
    @property
    def hierarchy(self) -> dict[str, str]: ...
    @property
    def precision(self) -> dict[str, int]: ...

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
    def content_dimension(self) -> str | None: ...
    @property
    def contents_info(self) -> dict[str, dict[str, str | int]]: ...
    @property
    def decimals(self) -> int | None: ...
    @property
    def showdecimals(self) -> int | None: ...
    @property
    def symbols(self) -> dict[str, str]: ...
    @property
    def notes(self) -> list[note]: ...
    @property
    def cell_notes(self) -> list[cell_note]: ...
    @property
    def datanotesum(self) -> str | None: ...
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
    # New in this version; its shape may still change: each statement of the
    # language read under its keyword, or a tuple of the keyword and its
    # sub-keys, with its items.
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
        symbols: bool = False,
        time: Literal["date"] | None = None,
        layout: Literal["long", "wide"] = "long",
        threads: int | None = None,
    ) -> None: ...
    def to_json_stat(
        self,
        output: str | os.PathLike[str] | _writer,
        *,
        threads: int | None = None,
    ) -> None: ...
    def table(
        self,
        *,
        include_codes: bool = False,
        include_labels: bool = True,
        skip_empty: bool = False,
        markers: _markers = "keep",
        symbols: bool = False,
        time: Literal["date"] | None = None,
        layout: Literal["long", "wide"] = "long",
        values: Literal["number", "text"] = "number",
        units: bool = False,
        notes: bool = False,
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
        symbols: bool = False,
        time: Literal["date"] | None = None,
        layout: Literal["long", "wide"] = "long",
        values: Literal["number", "text"] = "number",
        units: bool = False,
        notes: bool = False,
        threads: int | None = None,
    ) -> Any: ...
    def to_parquet(
        self,
        path: str | os.PathLike[str] | _writer,
        *,
        include_codes: bool = False,
        include_labels: bool = True,
        skip_empty: bool = False,
        markers: _markers = "keep",
        symbols: bool = False,
        time: Literal["date"] | None = None,
        layout: Literal["long", "wide"] = "long",
        values: Literal["number", "text"] = "number",
        units: bool = False,
        notes: bool = False,
        threads: int | None = None,
    ) -> None: ...
    # The JSON of the tool's --info, as a dict.
    def info(self) -> dict[str, Any]: ...

def set_threads(threads: int | None) -> None: ...

def read(
    source: str | os.PathLike[str] | bytes | bytearray | memoryview | _reader,
    *,
    encoding: str = "auto",
    language: str | None = None,
    storage_options: dict[str, Any] | None = None,
    timeout: float | None = None,
) -> px_table: ...

def write(
    data: px_table | object,
    output: str | os.PathLike[str] | _writer,
    *,
    stub: str | Sequence[str] | None = None,
    heading: str | Sequence[str] | None = None,
    value: str = "value",
    symbol: str | None = None,
    codes: Mapping[str, str] | None = None,
    title: str | None = None,
    contents: str | None = None,
    units: str | Mapping[str, str] | None = None,
    source: str | None = None,
    matrix: str | None = None,
    subject_area: str | None = None,
    subject_code: str | None = None,
    decimals: int | None = None,
    language: str | None = None,
    time: tuple[str, str] | None = None,
    meta: Mapping[str | tuple[str, ...], object] | None = None,
    encoding: str = "utf-8",
) -> None: ...
