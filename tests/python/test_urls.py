"""tabvane.read of a URL: http(s) from a server on 127.0.0.1 that the tests
start (compressed bodies, redirects, query strings, error statuses, servers
that stall), and any other scheme through fsspec with its storage_options."""

import gzip
import http.server
import io
import socket
import subprocess
import sys
import threading
import urllib.error
import zipfile
import zlib

import pytest

import tabvane
from support import EXAMPLES, interrupt_once_started

POP = (EXAMPLES / "pop.px").read_bytes()
WAGES_GZ = (EXAMPLES / "statfin_wages.px.gz").read_bytes()
PAGE = (b'<!DOCTYPE html>\n<html lang="en">\n<head><meta charset="utf-8"><title>Table not found</title></head>\n'
        b'<body><p>Try <a href="/tables?id=3">another table</a>.</p></body>\n</html>\n')
HINT = "DATA= section not found in PX file; it does not look like a PX file (no KEYWORD=value; statement in it)"


def body(data, **headers):
    return 200, headers, data


# Each route: its status, headers and body; a redirect's Location is a path.
ROUTES = {
    "/pop.px": body(POP),
    "/pop.px.gz": body(gzip.compress(POP)),
    "/pop-sent-gzip": body(gzip.compress(POP), **{"Content-Encoding": "gzip"}),
    "/pop-sent-deflate": body(zlib.compress(POP), **{"Content-Encoding": "deflate"}),
    "/wages.px.gz-sent-gzip": body(gzip.compress(WAGES_GZ), **{"Content-Encoding": "gzip"}),
    "/pop-sent-brotli": body(POP, **{"Content-Encoding": "br"}),
    "/ine_education.px": body((EXAMPLES / "ine_education.px").read_bytes()),
    "/statfin_road_transport.px": body((EXAMPLES / "statfin_road_transport.px").read_bytes()),
    "/api/v1/en/table/pop?format=px&lang=en": body(POP),
    "/page.html": body(PAGE, **{"Content-Type": "text/html"}),
    "/moved": (301, {"Location": "/moved-again"}, b""),
    "/moved-again": (302, {"Location": "/pop.px"}, b""),
    "/moved-to-page": (307, {"Location": "/page.html"}, b""),
    "/moved-to-absent": (302, {"Location": "/absent.px"}, b""),
    "/broken": (500, {}, b"Internal Server Error"),
    "/short": (200, {"Content-Length": "100"}, POP[:10]),  # the server closes after 10 of 100 bytes
}


class handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.server.requests.append((self.path, dict(self.headers)))
        if self.path == "/stalls":
            return self.stall()
        if self.path not in ROUTES:
            return self.send_error(404)
        status, headers, data = ROUTES[self.path]
        self.send_response(status)
        headers = {"Content-Length": str(len(data)), **headers}
        for name, value in headers.items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def stall(self):
        """Sends the headers and part of the body, then nothing until the test ends."""
        self.send_response(200)
        self.send_header("Content-Length", str(len(POP)))
        self.end_headers()
        self.wfile.write(POP[:20])
        self.wfile.flush()
        self.server.stop.wait(60)

    def log_message(self, *args):
        pass


@pytest.fixture(scope="module")
def server():
    """The address of a server on a free port of 127.0.0.1; its requests
    ([(path, headers)]) are in server.requests."""
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    httpd.requests, httpd.stop = [], threading.Event()
    thread = threading.Thread(target=httpd.serve_forever, daemon=True)
    thread.start()
    yield httpd
    httpd.stop.set()
    httpd.shutdown()
    httpd.server_close()
    thread.join()


def url(server, path):
    return f"http://127.0.0.1:{server.server_port}{path}"


def csv_of(px):
    out = io.BytesIO()
    px.to_csv(out, include_codes=True)
    return out.getvalue()


@pytest.mark.parametrize("path, example, options", [
    ("/pop.px", "pop.px", {}),
    ("/pop.px.gz", "pop.px", {}),
    ("/pop-sent-gzip", "pop.px", {}),
    ("/pop-sent-deflate", "pop.px", {}),
    ("/wages.px.gz-sent-gzip", "statfin_wages.px.gz", {}),
    ("/moved", "pop.px", {}),
    ("/api/v1/en/table/pop?format=px&lang=en", "pop.px", {}),
    ("/ine_education.px", "ine_education.px", {}),
    ("/ine_education.px", "ine_education.px", {"encoding": "keep"}),
    ("/statfin_road_transport.px", "statfin_road_transport.px", {"language": "sv"}),
    ("/pop.px", "pop.px", {"timeout": 5}),
], ids=["plain", "gzip-file", "sent-gzip", "sent-deflate", "gzip-file-sent-gzip", "two-redirects", "query-string",
        "code-page", "keep", "language", "timeout"])
def test_a_url_reads_as_the_file_does(server, path, example, options):
    from_url = tabvane.read(url(server, path), **options)
    options.pop("timeout", None)
    from_file = tabvane.read(EXAMPLES / example, **options)
    assert csv_of(from_url) == csv_of(from_file)
    assert (from_url.encoding, from_url.language) == (from_file.encoding, from_file.language)


def test_the_request_asks_for_gzip_and_names_tabvane(server):
    tabvane.read(url(server, "/api/v1/en/table/pop?format=px&lang=en"))
    path, headers = server.requests[-1]
    assert path == "/api/v1/en/table/pop?format=px&lang=en"  # the query string as it was given
    assert headers["Accept-Encoding"] == "gzip"
    assert headers["User-Agent"] == f"tabvane/{tabvane.__version__}"


def test_the_scheme_is_read_in_any_case(server):
    assert csv_of(tabvane.read(url(server, "/pop.px").replace("http", "HTTP"))) == csv_of(tabvane.read(POP))


@pytest.mark.parametrize("path, error, message", [
    ("/absent.px", urllib.error.HTTPError, "HTTP Error 404: Not Found: {base}/absent.px"),
    ("/broken", urllib.error.HTTPError, "HTTP Error 500: Internal Server Error: {base}/broken"),
    # After redirects, the URL named is the one that failed.
    ("/moved-to-absent", urllib.error.HTTPError, "HTTP Error 404: Not Found: {base}/absent.px"),
    ("/short", urllib.error.URLError, "<urlopen error the body ends after 10 of 100 bytes: {base}/short>"),
    ("/page.html", RuntimeError, "{base}/page.html: " + HINT),
    ("/moved-to-page", RuntimeError, "{base}/page.html: " + HINT),
    ("/pop-sent-brotli", RuntimeError, "Content-Encoding 'br' is not supported (only gzip and deflate)"),
], ids=["404", "500", "redirect-to-404", "cut-short", "html-page", "redirect-to-page", "unknown-coding"])
def test_a_failed_fetch_names_the_url(server, path, error, message):
    with pytest.raises(error) as raised:
        tabvane.read(url(server, path))
    assert type(raised.value) is error
    assert str(raised.value) == message.format(base=url(server, ""))


def test_an_http_error_keeps_its_status_and_cause(server):
    with pytest.raises(urllib.error.HTTPError) as raised:
        tabvane.read(url(server, "/broken"))
    assert raised.value.code == 500
    assert isinstance(raised.value, OSError)
    assert isinstance(raised.value.__cause__, urllib.error.HTTPError)


def test_a_closed_port_is_a_refused_connection():
    with socket.create_server(("127.0.0.1", 0)) as taken:
        port = taken.getsockname()[1]
    address = f"http://127.0.0.1:{port}/pop.px"
    with pytest.raises(urllib.error.URLError, match=r"^<urlopen error \[Errno 111\] Connection refused: "
                                                     + address.replace(".", r"\.") + ">$"):
        tabvane.read(address)


def test_a_server_that_never_answers_times_out():
    with socket.create_server(("127.0.0.1", 0)) as silent:  # it accepts no connection and says nothing
        address = f"http://127.0.0.1:{silent.getsockname()[1]}/pop.px"
        with pytest.raises(urllib.error.URLError) as raised:
            tabvane.read(address, timeout=0.2)
    assert str(raised.value) == f"<urlopen error timed out: {address}>"
    assert isinstance(raised.value.__cause__, TimeoutError)


def test_a_body_that_stalls_times_out(server):
    with pytest.raises(urllib.error.URLError) as raised:
        tabvane.read(url(server, "/stalls"), timeout=0.2)
    assert str(raised.value) == f"<urlopen error timed out: {url(server, '/stalls')}>"


DOWNLOAD_FOREVER = """
import socket, sys, tabvane
silent = socket.create_server(("127.0.0.1", 0))
print("started", flush=True)
try:
    tabvane.read(f"http://127.0.0.1:{silent.getsockname()[1]}/pop.px", timeout=600)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


def test_ctrl_c_stops_a_download():
    assert interrupt_once_started(DOWNLOAD_FOREVER) == ("interrupted\n", 0)


@pytest.mark.parametrize("source, options, error, message", [
    ("examples/pop.px", {"storage_options": {"anon": True}}, ValueError,
     "storage_options is only for fsspec URLs (s3://, memory://, ...), not for http(s) URLs, paths or data"),
    (POP, {"storage_options": {"anon": True}}, ValueError,
     "storage_options is only for fsspec URLs (s3://, memory://, ...), not for http(s) URLs, paths or data"),
    ("http://127.0.0.1:9/pop.px", {"storage_options": {"anon": True}}, ValueError,
     "storage_options is only for fsspec URLs (s3://, memory://, ...), not for http(s) URLs, paths or data"),
    ("examples/pop.px", {"storage_options": [("anon", True)]}, TypeError, "storage_options must be a dict, not 'list'"),
    ("examples/pop.px", {"timeout": 5}, ValueError, "timeout is only for http:// and https:// URLs"),
    ("memory://pop.px", {"timeout": 5}, ValueError, "timeout is only for http:// and https:// URLs"),
    ("http://127.0.0.1:9/pop.px", {"timeout": 0}, ValueError, "timeout must be a positive number of seconds"),
    ("http://127.0.0.1:9/pop.px", {"timeout": -1}, ValueError, "timeout must be a positive number of seconds"),
    ("http://127.0.0.1:9/pop.px", {"timeout": float("nan")}, ValueError, "timeout must be a positive number of seconds"),
    ("http://127.0.0.1:9/pop.px", {"timeout": float("inf")}, ValueError, "timeout must be a positive number of seconds"),
], ids=["options-for-a-path", "options-for-bytes", "options-for-http", "options-not-a-dict", "timeout-for-a-path",
        "timeout-for-fsspec", "timeout-0", "timeout-negative", "timeout-nan", "timeout-infinite"])
def test_options_that_do_not_apply_are_refused_before_anything_is_read(source, options, error, message):
    with pytest.raises(error) as raised:
        tabvane.read(source, **options)
    assert str(raised.value) == message


def test_empty_storage_options_go_with_any_source():
    assert tabvane.read(EXAMPLES / "pop.px", storage_options={}).cells == 4


# A scheme begins the text, with a letter, and holds letters, digits, "+", "-" and ".".
@pytest.mark.parametrize("name", ["data/s3://b.px", "1s3://b.px", "s_3://b.px"],
                         ids=["after-a-folder", "digit-first", "underscore"])
def test_a_path_that_only_looks_like_a_url_is_a_path(tmp_path, monkeypatch, name):
    monkeypatch.chdir(tmp_path)
    (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
    (tmp_path / name).write_bytes(POP)
    assert tabvane.read(name).cells == 4


fsspec = pytest.importorskip("fsspec")


class recording_filesystem(fsspec.AbstractFileSystem):
    """Serves FILES by path; keeps the storage options each instance is made with."""

    protocol = "tabvane-test"
    cachable = False
    made_with = []

    def __init__(self, **options):
        super().__init__(**options)
        recording_filesystem.made_with.append(options)

    def _open(self, path, mode="rb", **kwargs):
        return io.BytesIO(FILES[path])


FILES = {"bucket/pop.px": POP, "bucket/pop.px.gz": gzip.compress(POP)}


@pytest.fixture
def recording():
    fsspec.register_implementation(recording_filesystem.protocol, recording_filesystem, clobber=True)
    recording_filesystem.made_with.clear()
    return recording_filesystem.made_with


@pytest.mark.parametrize("path", ["bucket/pop.px", "bucket/pop.px.gz"], ids=["plain", "gzip"])
def test_storage_options_reach_the_file_system(recording, path):
    px = tabvane.read(f"tabvane-test://{path}", storage_options={"token": "secret", "region": "north"})
    assert csv_of(px) == csv_of(tabvane.read(POP))
    assert recording == [{"token": "secret", "region": "north"}]


@pytest.fixture
def in_memory():
    """memory://tabvane-tests/, emptied afterwards."""
    memory = fsspec.filesystem("memory")
    yield memory
    memory.rm("/tabvane-tests", recursive=True)


def test_a_memory_url_reads_as_the_file_does(in_memory):
    in_memory.pipe("/tabvane-tests/wages.px.gz", WAGES_GZ)
    from_memory = tabvane.read("memory://tabvane-tests/wages.px.gz", language="en")
    assert csv_of(from_memory) == csv_of(tabvane.read(EXAMPLES / "statfin_wages.px.gz", language="en"))


def test_an_fsspec_url_without_data_names_the_url(in_memory):
    in_memory.pipe("/tabvane-tests/page.html", PAGE)
    with pytest.raises(RuntimeError) as raised:
        tabvane.read("memory://tabvane-tests/page.html")
    assert str(raised.value) == "memory://tabvane-tests/page.html: " + HINT


def test_a_file_in_an_archive_is_read_while_its_file_system_holds_the_archive_open(tmp_path):
    archive = tmp_path / "tables.zip"
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("2024/pop.px", POP)
    px = tabvane.read("zip://2024/pop.px", storage_options={"fo": str(archive)})
    assert csv_of(px) == csv_of(tabvane.read(POP))


def test_a_file_url_goes_through_fsspec(tmp_path):
    (tmp_path / "pop.px").write_bytes(POP)
    assert csv_of(tabvane.read(f"file://{tmp_path}/pop.px", storage_options={"auto_mkdir": False})) == csv_of(
        tabvane.read(POP))


WITHOUT_FSSPEC = """
import sys
sys.modules["fsspec"] = None  # as if it were not installed
import tabvane
for source in ["s3://bucket/pop.px", "memory://pop.px"]:
    try:
        tabvane.read(source)
    except ImportError as e:
        print(e)
print(tabvane.read(sys.argv[1]).cells)
"""


def test_without_fsspec_a_url_says_what_to_install_and_the_rest_works(server):
    result = subprocess.run([sys.executable, "-c", WITHOUT_FSSPEC, url(server, "/pop.px")], capture_output=True,
                            text=True, timeout=60)
    assert result.stdout == (
        "s3:// URLs need fsspec: pip install 'tabvane[fsspec]' (or pip install fsspec)\n"
        "memory:// URLs need fsspec: pip install 'tabvane[fsspec]' (or pip install fsspec)\n"
        "4\n"), result.stderr
