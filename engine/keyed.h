// Keyed data sections: each data line starts with the keys of its leading
// dimensions, and combinations that are left out hold 0.
#pragma once

#include <ostream>
#include <string_view>

#include "engine/convert.h"

namespace tabvane {

// Writes the CSV of a cube whose header has KEYS statements, reading `data`,
// the text of the data section. Everything is checked before anything is
// written; then the rows come in the usual order, as for a dense file.
void write_keyed_cube(px_header& header, std::string_view data, std::ostream& output,
                      const convert_options& options);

}  // namespace tabvane
