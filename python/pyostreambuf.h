// An output stream buffer that hands each completed line to a Python callable.
#pragma once

#include <pybind11/pybind11.h>

#include <exception>
#include <streambuf>

namespace tabvane {

// Splits what the engine writes into lines and calls `callable` once per
// line, with a new bytes object holding the line and its LF. A line that
// arrives in pieces is gathered in the bytes object that will be handed
// over, so that a long line is held once. No put area is set up, so every
// character reaches overflow and every block xsputn. The caller must hold
// the interpreter lock for the buffer's whole life, since every hand-over
// calls into Python.
//
// The first failure of a hand-over is kept in `failure`, to be raised once the
// conversion has stopped; from then on the buffer refuses all output, so the
// stream goes bad, the engine writes nothing more, and `callable` is not
// called again. A line left incomplete when the conversion stops is dropped.
class pyostreambuf : public std::streambuf {
public:
    // With `per_line` false, each block the engine writes is handed over
    // whole instead: fewer, larger calls for outputs that want no lines.
    pyostreambuf(pybind11::object callable, std::exception_ptr& failure, bool per_line = true);
    pyostreambuf(const pyostreambuf&) = delete;
    pyostreambuf& operator=(const pyostreambuf&) = delete;
    ~pyostreambuf() override;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    bool take(const char* s, std::size_t n);
    void gather(const char* s, std::size_t n);
    void hand_over(PyObject* line);

    pybind11::object callable;
    // The bytes object of the line being gathered, `pending_size` bytes used.
    PyObject* pending = nullptr;
    std::size_t pending_size = 0;
    std::exception_ptr& failure;
    bool per_line;
};

}  // namespace tabvane
