// px_table.to_parquet: the Arrow table written by pyarrow.parquet, with what
// the file tells in the Parquet file's key-value metadata.
#pragma once

#include <pybind11/pybind11.h>

#include "engine/table/table.h"

namespace tabvane {

// Writes `view` (a table_view of `cube`) to `where`, a path or a binary file
// object, neither of them the file read. The dimension columns stay
// dictionary-encoded; the Arrow schema is stored, so they read back as
// dictionaries (categoricals). The metadata keys: tabvane.title,
// tabvane.contents, tabvane.units, tabvane.source and tabvane.language where
// the file has them, and tabvane.info, the JSON of info(). ImportError
// saying what to install without pyarrow.
void write_parquet(const px_cube& cube, const pybind11::object& view, const pybind11::object& where);

}  // namespace tabvane
