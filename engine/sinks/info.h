// What a PX file holds, as JSON: the tool's --info and px_table.info().
#pragma once

#include <ostream>
#include <string>

#include "engine/table/table.h"

namespace tabvane {

// The title, contents, units, source and matrix (null when absent), the
// language read and all the file's languages, the code page, the number of
// cells, the dimensions (sizes, time, notes, elimination, hierarchy, ...),
// the keyed dimensions, and the table's meaning: its contents, decimals,
// symbols, notes and cell notes, under the names of px_table's attributes.
void write_info(const px_cube& cube, std::ostream& out);

// The same JSON as a string.
std::string info_json(const px_cube& cube);

}  // namespace tabvane
