// One conversion of the tool, by the options of its command line: the
// input's table, then its CSV (or the format --format names) into an output.
#pragma once

#include <string>
#include <string_view>

#include "cli/options.h"
#include "engine/output/ordered_blocks.h"
#include "engine/output/output_file.h"
#include "engine/progress.h"
#include "engine/table/table.h"

namespace tabvane::cli {

// The table of the input at `path` ("-" for standard input), read as
// --encoding and --language ask; its open and read failures name the path.
// A file without a DATA= line fails with `name` (none: empty) before the
// message, and a hint when nothing in it looked like PX. A batch reads its
// large files rather than mapping them (`how`).
px_cube read_input(const std::string& path, const options& chosen, std::string_view name,
                   const progress_hook& progress = {}, large_files how = large_files::mapped);

// Writes `cube` in its format into `output` on the threads --threads asks
// for, or with `cores` on those that a batch shares; `progress` hears of the
// cells done.
void write_output(const px_cube& cube, const output_file& output, const options& chosen, const progress_hook& progress,
                  core_share* cores = nullptr);

}  // namespace tabvane::cli
