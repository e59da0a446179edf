#include "python/urls.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>
#include <utility>

#include "engine/errors.h"
#include "engine/source/gzip.h"
#include "engine/text.h"
#include "python/interrupts.h"

namespace py = pybind11;

namespace tabvane {

namespace {

constexpr double default_timeout = 30;                      // seconds
constexpr std::size_t growth = std::size_t{1} << 20;        // of the body's buffer
constexpr std::size_t most_at_once = std::size_t{1} << 24;  // asked of one readinto
constexpr const char* reading_url = "reading the URL";

struct fetched {
    byte_buffer body;
    std::string coding;  // the Content-Encoding, empty for none
    std::string name;    // the URL, the one redirected to
};

// A scheme is a letter, then letters, digits, "+", "-" or "."; 0 when the
// text does not begin with one and "://".
std::size_t scheme_length(std::string_view text) {
    const auto in_scheme = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    };
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
    std::size_t length = 1;
    while (length < text.size() && in_scheme(text[length])) ++length;
    return text.substr(length, 3) == "://" ? length : 0;
}

bool is_http(std::string_view url) {
    const auto scheme = url.substr(0, scheme_length(url));
    return same_in_any_case(scheme, "http") || same_in_any_case(scheme, "https");
}

// Everything a binary file object holds, read into the buffer itself.
byte_buffer read_body(const py::object& file) {
    byte_buffer body;
    const auto readinto = file.attr("readinto");
    for (;;) {
        if (body.room() == 0) body.reserve(body.size() + body.size() / 2 + growth, reading_url);
        const auto room = std::min(body.room(), most_at_once);
        const auto view = py::reinterpret_steal<py::object>(
            PyMemoryView_FromMemory(body.end(), static_cast<Py_ssize_t>(room), PyBUF_WRITE));
        if (!view) throw py::error_already_set();
        const auto count = readinto(view);
        // The buffer may move when it grows: no view of it outlives a call.
        view.attr("release")();
        const auto got = count.cast<std::size_t>();
        if (got == 0) return body;
        body.add(std::min(got, room));
    }
}

byte_buffer read_and_close(const py::object& file) {
    byte_buffer body;
    try {
        body = read_body(file);
    } catch (...) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
    return body;
}

// Raises `raised`; with a cause, as `raise raised from cause`.
[[noreturn]] void raise_error(const py::object& raised, const py::error_already_set* cause = nullptr) {
    if (cause) PyException_SetCause(raised.ptr(), cause->value().inc_ref().ptr());
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(raised.ptr())), raised.ptr());
    throw py::error_already_set();
}

py::object url_error(const py::handle& reason, const std::string& name) {
    return py::module_::import("urllib.error").attr("URLError")(py::str("{}: {}").format(reason, name));
}

// A failed fetch, with the URL at the end of the message: an HTTP status
// stays an HTTPError (its code and headers kept), anything else on the way
// (refused, timed out, cut short) is a URLError.
[[noreturn]] void raise_fetch_failure(const py::error_already_set& failure, const std::string& name) {
    const auto errors = py::module_::import("urllib.error");
    const auto value = failure.value();
    if (failure.matches(errors.attr("HTTPError"))) {
        const auto url = value.attr("filename");
        value.attr("close")();  // the error page is not read
        const auto message = py::str("{}: {}").format(value.attr("msg"), url);
        raise_error(errors.attr("HTTPError")(url, value.attr("code"), message, value.attr("hdrs"), py::none()),
                    &failure);
    }
    raise_error(url_error(failure.matches(errors.attr("URLError")) ? value.attr("reason") : value, name), &failure);
}

// readinto() ends quietly where the server closes the connection early; the
// bytes that Content-Length promised and did not come tell.
void check_length(const py::object& response, std::size_t got, const std::string& name) {
    const auto missing = response.attr("length");
    if (missing.is_none() || missing.cast<std::size_t>() == 0) return;
    const auto expected = got + missing.cast<std::size_t>();
    raise_error(url_error(py::str("the body ends after {} of {} bytes").format(got, expected), name));
}

// A GET that asks for gzip; urllib follows redirects.
fetched fetch_http(const std::string& url, double timeout) {
    const auto request = py::module_::import("urllib.request");
    py::dict headers;
    headers["Accept-Encoding"] = "gzip";
    headers["User-Agent"] = "tabvane/" TABVANE_VERSION;
    fetched got{{}, {}, url};
    py::object response;
    try {
        response = request.attr("urlopen")(request.attr("Request")(url, py::arg("headers") = headers),
                                           py::arg("timeout") = timeout);
        got.name = response.attr("geturl")().cast<std::string>();
        got.coding = response.attr("headers").attr("get")("Content-Encoding", "").cast<std::string>();
        got.body = read_and_close(response);
    } catch (const py::error_already_set& e) {
        if (!e.matches(PyExc_OSError) && !e.matches(py::module_::import("http.client").attr("HTTPException"))) throw;
        raise_fetch_failure(e, got.name);
    }
    check_length(response, got.body.size(), got.name);
    return got;
}

py::module_ fsspec_for(const std::string& url) {
    try {
        return py::module_::import("fsspec");
    } catch (const py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) throw;
        throw py::import_error(url.substr(0, scheme_length(url)) +
                               ":// URLs need fsspec: pip install 'tabvane[fsspec]' (or pip install fsspec)");
    }
}

// The OpenFile holds the file system, which may close what the file reads
// from (an archive, say) once it goes: it stays until the file is read.
fetched fetch_fsspec(const std::string& url, const py::dict& storage_options) {
    const auto opened = fsspec_for(url).attr("open")(url, "rb", **storage_options);
    return {read_and_close(opened.attr("open")()), {}, url};
}

py::dict options_of(const py::object& storage_options) {
    if (storage_options.is_none()) return {};
    if (!py::isinstance<py::dict>(storage_options))
        throw py::type_error("storage_options must be a dict, not '" +
                             std::string(Py_TYPE(storage_options.ptr())->tp_name) + "'");
    return storage_options;
}

void check_timeout(const std::optional<double>& timeout) {
    if (timeout && !(*timeout > 0 && std::isfinite(*timeout)))
        throw py::value_error("timeout must be a positive number of seconds");
}

[[noreturn]] void fail_storage_options() {
    throw py::value_error(
        "storage_options is only for fsspec URLs (s3://, memory://, ...), "
        "not for http(s) URLs, paths or data");
}

[[noreturn]] void fail_timeout() { throw py::value_error("timeout is only for http:// and https:// URLs"); }

fetched fetch(const std::string& url, const py::object& storage_options, const std::optional<double>& timeout) {
    const auto options = options_of(storage_options);
    check_timeout(timeout);
    if (is_http(url)) {
        if (!options.empty()) fail_storage_options();
        return fetch_http(url, timeout.value_or(default_timeout));
    }
    if (timeout) fail_timeout();
    return fetch_fsspec(url, options);
}

}  // namespace

std::optional<std::string> url_of(const py::handle& source) {
    if (!py::isinstance<py::str>(source)) return std::nullopt;
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(source.ptr(), &size);
    if (text == nullptr) {
        PyErr_Clear();  // lone surrogates: a path that os.fsdecode made of bytes that are not UTF-8
        return std::nullopt;
    }
    const std::string_view url(text, static_cast<std::size_t>(size));
    if (scheme_length(url) == 0) return std::nullopt;
    return std::string(url);
}

std::shared_ptr<const px_cube> read_url(const std::string& url, const py::object& storage_options,
                                        const std::optional<double>& timeout, const source_options& decoding,
                                        const read_options& reading) {
    auto got = fetch(url, storage_options, timeout);
    const auto progress = interrupt_check_unlocked();
    const py::gil_scoped_release unlocked;
    try {
        auto file = decode_content(std::move(got.body), got.coding, progress);
        return std::make_shared<const px_cube>(
            read_cube(make_source({std::move(file), {}}, decoding, progress), reading));
    } catch (const missing_data_section& e) {
        fail_no_data_section_in(e, got.name);
    }
}

void refuse_url_options(const py::object& storage_options, const std::optional<double>& timeout) {
    if (!options_of(storage_options).empty()) fail_storage_options();
    check_timeout(timeout);
    if (timeout) fail_timeout();
}

}  // namespace tabvane
