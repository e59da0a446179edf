// Cube emission: the CSV header row and one data row per cell.
#pragma once

#include <istream>
#include <ostream>

#include "engine/convert.h"

namespace tabvane {

// Writes the CSV for `header`, reading the data values from `lines`, which
// yields the data section line by line. Fails with the count-mismatch error
// before writing anything when a dimension's VALUES and CODES differ in
// length. A dimension without VALUES gets its own name as its one label, and
// `header.values` keeps that entry. Stops after the last cell or at the end of
// `lines`, whichever comes first.
void write_cube(px_header& header, std::istream& lines, std::ostream& output, bool include_codes,
                bool include_labels, bool skip_empty);

}  // namespace tabvane
