// tabvane.read: a PX table object with its metadata, CSV output with every
// option, and Arrow output.
#pragma once

#include <pybind11/pybind11.h>

namespace tabvane {

// Adds `read`, and the `px_table`, `dimension` and `table_view` classes, to the module.
void define_reader(pybind11::module_& m);

}  // namespace tabvane
