import io
import sys
import threading
import time

import pytest

import tabvane
from support import WORKED_EXAMPLE, convert_by_path, half_taker, recording_writer


class watched_output:
    """An output whose write attribute records each lookup and each call."""

    def __init__(self, fail_at=None, error=None):
        self.lookups = 0
        self.calls = []
        self.fail_at = fail_at
        self.error = error or OSError("disk on fire")

    @property
    def write(self):
        self.lookups += 1
        return self.record

    def record(self, data):
        self.calls.append(data)
        if len(self.calls) == self.fail_at:
            raise self.error
        return len(data)


class reader:
    def __init__(self, result):
        self.result = result
        self.reads = 0

    def read(self):
        self.reads += 1
        return self.result


def test_write_gets_one_bytes_line_per_call_in_order(tmp_path):
    output = watched_output()
    tabvane.convert(io.BytesIO(WORKED_EXAMPLE), output, include_codes=True)
    assert output.lookups == 1
    assert all(type(call) is bytes and call.endswith(b"\n") and call.count(b"\n") == 1
               for call in output.calls)
    assert output.calls[0] == b"region_code,region_label,year_code,year_label,value\n"
    assert len(output.calls) == 5
    assert b"".join(output.calls) == convert_by_path(tmp_path, WORKED_EXAMPLE, include_codes=True)


def test_skipped_rows_cause_no_call():
    output = watched_output()
    tabvane.convert(io.BytesIO(WORKED_EXAMPLE), output, skip_empty=True)
    assert len(output.calls) == 4


def test_failure_before_the_header_row_never_calls_write():
    output = watched_output()
    source = reader(b"")
    with pytest.raises(RuntimeError, match="^DATA= section not found in PX file$"):
        tabvane.convert(source, output)
    assert (source.reads, output.calls) == (1, [])


class named_bytes(bytes):
    pass


class some_class:
    pass


@pytest.mark.parametrize(
    "result, type_name",
    [("text", "str"), (None, "NoneType"), (bytearray(b"x"), "bytearray"),
     (memoryview(b"x"), "memoryview"), (some_class(), "some_class")],
    ids=["str", "None", "bytearray", "memoryview", "class"],
)
def test_read_must_return_bytes(result, type_name):
    output = watched_output()
    with pytest.raises(TypeError) as error:
        tabvane.convert(reader(result), output)
    assert str(error.value) == f"Object of type '{type_name}' is not an instance of 'bytes'"
    assert output.lookups == 0


def test_bytes_subclass_is_accepted():
    output = recording_writer()
    tabvane.convert(reader(named_bytes(WORKED_EXAMPLE)), output)
    assert output.calls[0] == b"region,year,value\n"


def test_read_is_called_once_and_partial_data_is_all_there_is():
    source = reader(WORKED_EXAMPLE[: WORKED_EXAMPLE.index(b". 13")])
    output = recording_writer()
    tabvane.convert(source, output)
    assert source.reads == 1
    assert output.joined() == b"region,year,value\nNorth,2020,10\nNorth,2021,11\n"


def test_zero_bytes_are_copied_whole():
    output = recording_writer()
    tabvane.convert(reader(b'STUB="a";\nVALUES("a")="x\0y";\nDATA=\n1\0\n'), output)
    assert output.joined() == b"a,value\nx\0y,1\0\n"


def test_str_input_fails_on_read_without_touching_output():
    output = watched_output()
    with pytest.raises(AttributeError, match="read"):
        tabvane.convert("in.px", output)
    assert output.lookups == 0


def test_str_output_fails_on_write_after_read(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    source = reader(WORKED_EXAMPLE)
    with pytest.raises(AttributeError, match="write"):
        tabvane.convert(source, "out.csv")
    assert source.reads == 1
    assert list(tmp_path.iterdir()) == []


def test_read_errors_pass_unchanged():
    class failing:
        def read(self):
            raise error

    error = LookupError("no data today")
    with pytest.raises(LookupError) as raised:
        tabvane.convert(failing(), watched_output())
    assert raised.value is error


def test_uncallable_read_raises_type_error():
    class odd:
        read = 5

    with pytest.raises(TypeError, match="not callable"):
        tabvane.convert(odd(), watched_output())


@pytest.mark.parametrize("stdout", [None, object()], ids=["none", "without-write-or-flush"])
def test_file_objects_need_no_sys_stdout(monkeypatch, stdout):
    monkeypatch.setattr(sys, "stdout", stdout)
    output = recording_writer()
    tabvane.convert(reader(WORKED_EXAMPLE), output)
    assert output.joined().startswith(b"region,year,value\nNorth,2020,10\n")


def test_write_replaced_during_the_conversion_is_not_looked_up_again():
    output = recording_writer()
    original = output.write

    def swap_then_write(data):
        output.write = lambda data: pytest.fail("the replacement was called")
        original(data)

    output.write = swap_then_write
    tabvane.convert(io.BytesIO(WORKED_EXAMPLE), output)
    assert len(output.calls) == 5


@pytest.mark.parametrize("result", [None, True, 10**30, "anything", object()], ids=repr)
def test_a_result_that_is_not_a_short_count_means_all_written(result):
    calls = []

    class output:
        @staticmethod
        def write(data):
            calls.append(data)
            return result

    tabvane.convert(io.BytesIO(WORKED_EXAMPLE), output())
    assert len(calls) == 5


def test_a_short_write_is_handed_the_rest(tmp_path):
    output = half_taker()
    tabvane.convert(io.BytesIO(WORKED_EXAMPLE), output, include_codes=True)
    assert bytes(output.taken) == convert_by_path(tmp_path, WORKED_EXAMPLE, include_codes=True)


@pytest.mark.parametrize("result", [0, -1])
def test_a_write_that_takes_nothing_is_an_error(result):
    class output:
        @staticmethod
        def write(data):
            return result

    with pytest.raises(OSError, match=f"^write\\(\\) returned {result} for 52 bytes$"):
        tabvane.convert(io.BytesIO(WORKED_EXAMPLE), output(), include_codes=True)


@pytest.mark.parametrize("error", [OSError("disk on fire"), KeyboardInterrupt()], ids=repr)
def test_a_failing_write_stops_output_and_is_raised(error):
    output = watched_output(fail_at=3, error=error)
    with pytest.raises(type(error)) as raised:
        tabvane.convert(io.BytesIO(WORKED_EXAMPLE), output)
    assert raised.value is error
    assert output.calls[:2] == [b"region,year,value\n", b"North,2020,10\n"]
    assert len(output.calls) == 3


def test_real_binary_files_match_path_mode(tmp_path):
    source = tmp_path / "in.px"
    source.write_bytes(WORKED_EXAMPLE)
    with open(source, "rb") as px, open(tmp_path / "object.csv", "wb") as out:
        tabvane.convert(px, out, include_codes=True)
    tabvane.convert(str(source), str(tmp_path / "path.csv"), include_codes=True)
    assert (tmp_path / "object.csv").read_bytes() == (tmp_path / "path.csv").read_bytes()


def test_a_text_mode_output_raises_its_type_error(tmp_path):
    with open(tmp_path / "out.csv", "w") as out, pytest.raises(TypeError, match="str"):
        tabvane.convert(io.BytesIO(WORKED_EXAMPLE), out)
    assert (tmp_path / "out.csv").read_bytes() == b""


def test_std_cout_is_left_alone(cout_probe, monkeypatch):
    captured = io.StringIO()
    monkeypatch.setattr(sys, "stdout", captured)
    before = cout_probe.buffer_id()

    class output:
        @staticmethod
        def write(data):
            assert cout_probe.buffer_id() == before

    tabvane.convert(io.BytesIO(WORKED_EXAMPLE), output())
    with pytest.raises(RuntimeError):
        tabvane.convert(io.BytesIO(b""), output())
    assert cout_probe.buffer_id() == before
    assert captured.getvalue() == ""


def test_another_thread_writing_std_cout_meanwhile_is_harmless(cout_probe, capfd):
    cout_probe.start_writer()
    try:
        for _ in range(200):
            out = recording_writer()
            tabvane.convert(io.BytesIO(WORKED_EXAMPLE), out)
            assert len(out.calls) == 5
    finally:
        cout_probe.stop_writer()
    assert "from another thread" in capfd.readouterr().out


class slow_reader:
    def __init__(self, data):
        self.data = data

    def read(self):
        time.sleep(0.001)
        return self.data


class slow_writer(recording_writer):
    def write(self, data):
        time.sleep(0.0005)
        super().write(data)


def test_overlapping_calls_in_threads_each_get_their_own_output(cout_probe):
    before = cout_probe.buffer_id()
    inputs = [WORKED_EXAMPLE.replace(b"10 11", f"{i} {i + 1}".encode()) for i in range(8)]
    results = [None] * len(inputs)
    errors = []

    def run(i):
        try:
            for _ in range(5):
                out = slow_writer()
                tabvane.convert(slow_reader(inputs[i]), out, include_codes=True)
                results[i] = out.joined()
        except BaseException as e:  # reported below, in the main thread
            errors.append(e)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(inputs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    for i, result in enumerate(results):
        assert result.splitlines()[1] == f"N,North,2020,2020,{i}".encode()
        assert result == tabvane_path_result(inputs[i])
    assert cout_probe.buffer_id() == before


def tabvane_path_result(px):
    out = recording_writer()
    tabvane.convert(io.BytesIO(px), out, include_codes=True)
    return out.joined()
