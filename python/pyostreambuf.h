// An output stream buffer that hands each completed line to a Python callable.
#pragma once

#include <pybind11/pybind11.h>

#include <exception>
#include <streambuf>
#include <string>

namespace tabvane {

// Gathers what the engine writes until a line is complete (its last byte is
// an LF), then calls `callable` once with that line as a new bytes object.
// No put area is set up, so every character reaches overflow and every block
// xsputn. The caller must hold the interpreter lock for the buffer's whole
// life, since every hand-over calls into Python.
//
// The first failure of a hand-over is kept in `failure`, to be raised once the
// conversion has been torn down; from then on the buffer refuses all output,
// so the stream goes bad, the engine writes nothing more, and `callable` is
// not called again.
class pyostreambuf : public std::streambuf {
public:
    pyostreambuf(pybind11::object callable, std::exception_ptr& failure)
        : callable(std::move(callable)), failure(failure) {}

    pyostreambuf(const pyostreambuf&) = delete;
    pyostreambuf& operator=(const pyostreambuf&) = delete;

    // The final hand-over; it cannot throw, as a failure is only recorded.
    ~pyostreambuf() override { pyostreambuf::sync(); }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return c;
        if (failure) return traits_type::eof();
        pending.push_back(traits_type::to_char_type(c));
        if (c == '\n' && sync() != 0) return traits_type::eof();
        return c;
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (failure) return 0;
        pending.append(s, static_cast<std::size_t>(n));
        // Only the last byte counts: the engine never puts an LF mid-block.
        if (!pending.empty() && pending.back() == '\n' && sync() != 0) return 0;
        return n;
    }

    int sync() override {
        if (failure) return -1;
        if (pending.empty()) return 0;
        try {
            hand_over();
        } catch (...) {
            failure = std::current_exception();
            return -1;
        }
        pending.clear();  // keeps its storage for the next line
        return 0;
    }

private:
    void hand_over() {
        const auto line = pybind11::reinterpret_steal<pybind11::object>(
            PyBytes_FromStringAndSize(pending.data(), static_cast<Py_ssize_t>(pending.size())));
        if (!line) throw pybind11::error_already_set();
        // The result of write is not looked at.
        const auto result = pybind11::reinterpret_steal<pybind11::object>(
            PyObject_CallOneArg(callable.ptr(), line.ptr()));
        if (!result) throw pybind11::error_already_set();
    }

    pybind11::object callable;
    std::string pending;
    std::exception_ptr& failure;
};

}  // namespace tabvane
