// File objects: convert with one read() in and one write() per CSV line out,
// and any sink that writes into a Python object.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <ostream>

namespace tabvane {

// Calls input.read() once, requires bytes, and hands every CSV line to
// output.write() as bytes. Python errors from the lookups and from read()
// propagate unchanged; the first error raised by write() stops the
// conversion and is raised from the call.
void convert_objects(const pybind11::object& input, const pybind11::object& output, bool include_codes,
                     bool include_labels, bool skip_empty);

// Runs `write` on a stream into output.write(), called once per line, or with
// `per_line` false once per block. A write() that returns a count smaller
// than it was given is handed the rest. The first error that write() raises
// stops the stream and is raised from here. Called with the interpreter lock
// held.
void write_to_object(const pybind11::object& output, bool per_line, const std::function<void(std::ostream&)>& write);

}  // namespace tabvane
