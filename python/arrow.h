// The columns of a cube as an Arrow C stream: one record batch, handed over
// in a PyCapsule as the Arrow PyCapsule interface asks.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "engine/sinks/columns.h"
#include "engine/sinks/wide_columns.h"

namespace tabvane {

// A capsule named "arrow_array_stream" holding a stream that owns `columns`:
// a struct of one dictionary-encoded column per shown dimension (indices as
// narrow as the dictionary allows, items as large strings; a time dimension's
// dictionary ordered, or the dimension a date32 column), `value`, float64 or
// large string, null where missing, then the symbol, unit and note columns
// asked for, each dictionary-encoded with int32 indices.
pybind11::capsule arrow_stream_capsule(std::shared_ptr<const table_columns> columns);

// The same for the wide layout: the row dimensions' columns, then each value
// column under its name, each with its symbol column after it under symbols.
pybind11::capsule arrow_stream_capsule(std::shared_ptr<const wide_table_columns> columns);

}  // namespace tabvane
