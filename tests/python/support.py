"""Shared by the Python tests: fixtures' data and the two ways of converting."""

import io
import pathlib

import tabvane

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
CORPUS = pathlib.Path(__file__).resolve().parents[3] / "shared" / "corpus"

# The worked example: region (North, South; codes N, S) by year (2020, 2021).
WORKED_EXAMPLE = (
    b'STUB="region";\nHEADING="year";\n'
    b'VALUES("region")="North","South";\nVALUES("year")="2020","2021";\n'
    b'CODES("region")="N","S";\nDATA=\n10 11\n. 13;\n'
)


class recording_writer:
    """An output object whose write keeps every argument it is given."""

    def __init__(self):
        self.calls = []

    def write(self, data):
        self.calls.append(data)

    def joined(self):
        return b"".join(self.calls)


def convert_by_path(tmp_path, px, **options):
    source = tmp_path / "in.px"
    target = tmp_path / "out.csv"
    source.write_bytes(px)
    tabvane.convert(str(source), str(target), **options)
    return target.read_bytes()


def convert_by_object(tmp_path, px, **options):
    writer = recording_writer()
    tabvane.convert(io.BytesIO(px), writer, **options)
    return writer.joined()
