// tabvane --info: what a PX file holds, as JSON.
#pragma once

#include <ostream>

#include "engine/table/table.h"

namespace tabvane::cli {

// The title, contents, units, source and matrix (null when absent), the
// language read and all the file's languages, the code page, the number of
// cells, the dimensions (sizes, time, notes, elimination, hierarchy, ...),
// the keyed dimensions, and the table's meaning: its contents, decimals,
// symbols, notes and cell notes, under the names of px_table's attributes.
void write_info(const px_cube& cube, std::ostream& out);

}  // namespace tabvane::cli
