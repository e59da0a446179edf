// The formats the tool writes, as --format names them. A new format is one
// line of the table in formats.cpp.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "engine/output/ordered_blocks.h"
#include "engine/progress.h"
#include "engine/table/table.h"

namespace tabvane::cli {

struct options;

struct output_format {
    std::string_view name;       // as --format names it
    std::string_view extension;  // of a batch's outputs: name.px gives name.csv
    bool reads_meta;             // needs the statements beyond the cube's shape
    // Writes `cube` as `chosen` asks, on the cores of a batch where it has them.
    void (*write)(const px_cube& cube, const options& chosen, std::ostream& out, const progress_hook& progress,
                  core_share* cores);
};

// The long CSV, the default.
const output_format& csv_format();

// The format called `name`; none for a name that is no format.
const output_format* format_named(std::string_view name);

// Every format's name, as a message lists them: "csv or json-stat".
std::string format_names();

}  // namespace tabvane::cli
