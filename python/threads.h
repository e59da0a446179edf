// How many threads the module's sinks use.
#pragma once

#include <pybind11/pybind11.h>

namespace tabvane {

// The threads a call asks for: its `threads` argument (None or a positive
// int); for None the process-wide setting of set_threads, else the
// TABVANE_THREADS environment variable, else 0 (every core the process may use).
unsigned threads_for(const pybind11::object& threads);

// Adds set_threads to the module.
void define_threads(pybind11::module_& m);

}  // namespace tabvane
