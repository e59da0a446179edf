// write: a px_table, or any long table with the Arrow C stream, as a PX file.
#pragma once

#include <pybind11/pybind11.h>

namespace tabvane {

// Adds `write` to the module.
void define_writer(pybind11::module_& m);

}  // namespace tabvane
