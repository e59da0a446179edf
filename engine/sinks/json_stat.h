// JSON-stat 2.0: the table as one dataset, its values streamed.
#pragma once

#include <cstddef>
#include <ostream>

#include "engine/output/ordered_blocks.h"
#include "engine/progress.h"
#include "engine/table/table.h"

namespace tabvane {

struct json_stat_options {
    // Threads that format the values: 1 formats them on the calling thread,
    // 0 uses every core the process may use. The bytes are the same for any.
    unsigned threads = 1;
    // With several threads, the work is shared out in pieces of about this
    // many bytes of the data section; 0 chooses pieces of a few hundred KiB.
    std::size_t piece_bytes = 0;
    // Cores shared with other writers (a batch's), or none.
    core_share* cores = nullptr;
    // The bytes of statuses that the walk over the values keeps for the end,
    // at most; past them the statuses are found by a second walk. The bytes
    // are the same for any.
    std::size_t status_bytes = std::size_t{16} << 20;
};

// Writes `cube` to `output` as one JSON-stat 2.0 dataset on one line, ended
// by an LF: json_stat_head's description, then "value", an array of every
// cell in row-major order, the last dimension varying fastest, then, where
// any cell has one, "status", an object of the statuses by cell number.
// json_cell_of gives each cell's value and status; the cells of a KEYS
// file's absent lines are 0, as in the CSV, and the cells after the data's
// last value are null. Every text is UTF-8 JSON, also under encoding
// "keep". Memory does not grow with the cells: the values are written as
// they are read, and the statuses, where there are any, are kept up to
// options.status_bytes, else found in a second walk over the pieces of the
// data that hold them.
//
// Throws before writing anything when the cells cannot be counted
// (fail_json_stat_too_many_cells); output_error at the first write that the
// output refuses. `progress` hears of the cells done, as write_csv's does,
// and of the number of cells while the statuses are written.
void write_json_stat(const px_cube& cube, const json_stat_options& options, std::ostream& output,
                     const progress_hook& progress = {});

}  // namespace tabvane
