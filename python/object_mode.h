// convert() with file objects: one read() in, one write() per CSV line out.
#pragma once

#include <pybind11/pybind11.h>

namespace tabvane {

// Calls input.read() once, requires bytes, and hands every CSV line to
// output.write() as bytes. While it runs, std::cout goes to sys.stdout.
// Python errors from the lookups and from read() propagate unchanged; the
// first error raised by write() is raised once everything is torn down.
void convert_objects(const pybind11::object& input, const pybind11::object& output,
                     bool include_codes, bool include_labels, bool skip_empty);

}  // namespace tabvane
