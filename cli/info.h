// tabvane --info: what a PX file holds, as JSON.
#pragma once

#include <string>

#include "engine/table/table.h"

namespace tabvane::cli {

// The title, contents, units, source and matrix (null when absent), the
// language read and all the file's languages, the code page, the number of
// cells, the dimensions with their sizes, and the keyed dimensions.
std::string info_json(const px_cube& cube);

}  // namespace tabvane::cli
