// The long CSV: a header row, then one row per cell.
#pragma once

#include <ostream>

#include "engine/cells/rows.h"
#include "engine/output/ordered_blocks.h"
#include "engine/progress.h"
#include "engine/table/table.h"

namespace tabvane {

struct csv_options {
    row_options rows;
    // Threads that format the rows: 1 formats them on the calling thread, 0
    // uses every core the process may use. The bytes are the same for any.
    unsigned threads = 1;
    // With several threads, the work is shared out in pieces of about this
    // many bytes of the data section; 0 chooses pieces whose rows take a few
    // hundred KiB, which keeps the blocks in flight few and warm in the cache.
    std::size_t piece_bytes = 0;
    // Cores shared with other writers (a batch's), or none.
    core_share* cores = nullptr;
};

// Writes the CSV of `cube` to `output`: a header row, then one row per cell
// in row-major order, the last dimension varying fastest. Each dimension
// gives the columns that `rows` asks for; the last column is `value`, left
// empty for a missing value, whose row `rows.skip_empty` leaves out. Every
// line ends with one LF; a field is quoted, its double quotes doubled, when
// it holds a comma, an LF or a double quote. With `rows.layout` wide_rows,
// the rows are those of write_wide_csv (wide_csv.h) instead.
//
// What `output` receives: blocks of up to a few hundred KiB that hold whole
// lines, each ending with its LF; a line longer than a block comes in pieces,
// of which only the last ends with the LF. No LF stands anywhere but at a
// line's end. The output is not flushed. Throws output_error at the first
// write that the output refuses, and stops there. `progress` hears of the
// cells done every few thousand cells, on the calling thread, which alone
// writes to `output`; when it throws, every thread stops.
void write_csv(const px_cube& cube, const csv_options& options, std::ostream& output,
               const progress_hook& progress = {});

}  // namespace tabvane
