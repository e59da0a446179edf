// How a CSV sink gets its rows out: a header, then the rows of the cube's
// pieces in their order, formatted on the calling thread or on several.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "engine/cells/pieces.h"
#include "engine/output/block_output.h"
#include "engine/progress.h"
#include "engine/sinks/csv_writer.h"

namespace tabvane {

// Writes the rows of one piece into `out`, calling `tick` with its cells
// done every so many cells.
using piece_rows =
    std::function<void(const value_piece& piece, block_output& out, const std::function<void(std::uint64_t)>& tick)>;

// Bytes of the data section whose rows take a few hundred KiB, when a cell's
// row takes its value, a separator and `field_bytes` of fields.
std::size_t piece_bytes_for(const px_cube& cube, double field_bytes);

// The pieces that `options` asks for: with one thread, the whole cube;
// with several, pieces whose first cells are multiples of `row_cells`.
std::vector<value_piece> csv_pieces(const px_cube& cube, const csv_options& options, double field_bytes,
                                    std::uint64_t row_cells);

// Writes `header`, then the rows of each piece in the pieces' order. One
// piece is written on the calling thread as it is made. Several are
// formatted on the threads of `options`, each piece into blocks of its own,
// and the calling thread writes the blocks in the pieces' order, so the
// bytes are those of one thread. `progress` hears of the cells done.
void write_pieces(const std::vector<value_piece>& pieces, const csv_options& options, std::ostream& output,
                  const progress_hook& progress, const std::function<void(block_output&)>& header,
                  const piece_rows& rows);

}  // namespace tabvane
