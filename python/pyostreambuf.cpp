#include "python/pyostreambuf.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace py = pybind11;

namespace tabvane {

pyostreambuf::pyostreambuf(py::object write, std::exception_ptr& first_failure, bool lines)
    : callable(std::move(write)), failure(first_failure), per_line(lines) {}

pyostreambuf::~pyostreambuf() { Py_XDECREF(pending); }

pyostreambuf::int_type pyostreambuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return c;
    const char byte = traits_type::to_char_type(c);
    return take(&byte, 1) ? c : traits_type::eof();
}

std::streamsize pyostreambuf::xsputn(const char* s, std::streamsize n) {
    return take(s, static_cast<std::size_t>(n)) ? n : 0;
}

// False once a hand-over has failed.
bool pyostreambuf::take(const char* s, std::size_t n) {
    if (failure) return false;
    try {
        if (!per_line) {
            auto block = PyBytes_FromStringAndSize(s, static_cast<Py_ssize_t>(n));
            if (block == nullptr) throw py::error_already_set();
            hand_over(block);
            return true;
        }
        const char* const end = s + n;
        while (s < end) {
            const auto* lf = static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(end - s)));
            if (lf == nullptr) {
                gather(s, static_cast<std::size_t>(end - s));
                break;
            }
            const auto size = static_cast<std::size_t>(lf + 1 - s);
            if (pending == nullptr) {
                // A whole line in one piece, the usual case: one copy, into its bytes object.
                auto line = PyBytes_FromStringAndSize(s, static_cast<Py_ssize_t>(size));
                if (line == nullptr) throw py::error_already_set();
                hand_over(line);
            } else {
                gather(s, size);
                if (_PyBytes_Resize(&pending, static_cast<Py_ssize_t>(pending_size)) != 0)
                    throw py::error_already_set();
                auto* line = pending;
                pending = nullptr;
                pending_size = 0;
                hand_over(line);
            }
            s = lf + 1;
        }
        return true;
    } catch (...) {
        failure = std::current_exception();
        return false;
    }
}

// Appends to the line being gathered, growing its bytes object by a quarter
// at least, so that a long line costs few copies and little spare room.
void pyostreambuf::gather(const char* s, std::size_t n) {
    const auto needed = pending_size + n;
    if (pending == nullptr) {
        pending = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(std::max<std::size_t>(needed, 4096)));
        if (pending == nullptr) throw py::error_already_set();
    } else if (needed > static_cast<std::size_t>(PyBytes_GET_SIZE(pending))) {
        const auto capacity = static_cast<std::size_t>(PyBytes_GET_SIZE(pending));
        const auto grown = std::max(needed, capacity + capacity / 4);
        if (_PyBytes_Resize(&pending, static_cast<Py_ssize_t>(grown)) != 0) {
            pending_size = 0;
            throw py::error_already_set();
        }
    }
    std::memcpy(PyBytes_AS_STRING(pending) + pending_size, s, n);
    pending_size = needed;
}

// Takes the reference to `line`. A write() that returns a count smaller than
// it was given is handed the rest, as io.BufferedWriter does; any other
// result, None among them, counts as all written. A count of 0 or below
// would never finish: it is an error.
void pyostreambuf::hand_over(PyObject* line) {
    auto bytes = py::reinterpret_steal<py::object>(line);
    for (;;) {
        const auto size = PyBytes_GET_SIZE(bytes.ptr());
        const auto result = py::reinterpret_steal<py::object>(PyObject_CallOneArg(callable.ptr(), bytes.ptr()));
        if (!result) throw py::error_already_set();
        if (!PyLong_Check(result.ptr()) || PyBool_Check(result.ptr())) return;
        const auto written = PyLong_AsSsize_t(result.ptr());
        if (written == -1 && PyErr_Occurred()) {
            PyErr_Clear();  // a count too large for any buffer: all written
            return;
        }
        if (written >= size) return;
        if (written <= 0) {
            const auto message =
                "write() returned " + std::to_string(written) + " for " + std::to_string(size) + " bytes";
            PyErr_SetString(PyExc_OSError, message.c_str());
            throw py::error_already_set();
        }
        auto rest = PyBytes_FromStringAndSize(PyBytes_AS_STRING(bytes.ptr()) + written, size - written);
        if (rest == nullptr) throw py::error_already_set();
        bytes = py::reinterpret_steal<py::object>(rest);
    }
}

}  // namespace tabvane
