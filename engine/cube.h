// Cube emission: the CSV header row and one data row per cell.
#pragma once

#include <ostream>
#include <string_view>

#include "engine/convert.h"

namespace tabvane {

// Writes the CSV for `header`, reading the values from `data`, the text of
// the data section, dense or keyed. Everything is checked before anything is
// written (engine/errors.h). A dimension without VALUES gets its own name as
// its one label, and `header.values` keeps that entry. Stops after the last
// cell or at the end of `data`, whichever comes first.
void write_cube(px_header& header, std::string_view data, std::ostream& output,
                const convert_options& options);

// The checks of write_cube, without writing anything.
void check_cube(px_header& header, std::string_view data);

}  // namespace tabvane
