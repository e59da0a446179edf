#include "engine/sinks/csv_pieces.h"

#include <algorithm>

#include "engine/output/ordered_blocks.h"

namespace tabvane {

namespace {

// One thread: the rows go to the output as they are made.
void write_on_this_thread(const value_piece& piece, std::ostream& output, const progress_hook& progress,
                          const std::function<void(block_output&)>& header, const piece_rows& rows) {
    block_output out(block_output::to_stream(output));
    header(out);
    const std::function<void(std::uint64_t)> tick = [&](std::uint64_t cells_done) {
        if (progress) progress(cells_done);
    };
    rows(piece, out, tick);
    out.flush();
}

// Several threads: each formats pieces of the data section into blocks of
// its own, and this thread writes the blocks in the pieces' order. A piece
// knows its first cell, fixed by counting the values before it.
void write_on_threads(const std::vector<value_piece>& pieces, const csv_options& options, std::ostream& output,
                      const progress_hook& progress, const std::function<void(block_output&)>& header,
                      const piece_rows& rows) {
    const auto to_output = block_output::to_stream(output);
    {
        block_output head(to_output);
        header(head);
        head.flush();
    }
    std::uint64_t delivered = 0;
    const auto deliver = [&](block_bytes& block, std::size_t used, std::uint64_t cells) {
        to_output(block, used, cells);
        delivered += cells;
        if (progress) progress(delivered);
    };
    const auto waiting = [&] {
        if (progress) progress(delivered);
    };
    run_in_order(
        pieces.size(), thread_count(options.threads),
        [&](std::size_t piece, block_output& out, const std::function<void()>& keep_going) {
            rows(pieces[piece], out, [&](std::uint64_t) { keep_going(); });
        },
        deliver, waiting, options.cores);
}

}  // namespace

std::size_t piece_bytes_for(const px_cube& cube, double field_bytes) {
    constexpr double rows_bytes = 384 << 10;
    const double cells = static_cast<double>(std::max<std::uint64_t>(cube.cells.value_or(1), 1));
    const double value = std::max(1.0, static_cast<double>(cube.data.size()) / cells);
    const auto bytes = rows_bytes * value / (value + 1 + field_bytes);
    return static_cast<std::size_t>(std::clamp(bytes, 16384.0, 1048576.0));
}

std::vector<value_piece> csv_pieces(const px_cube& cube, const csv_options& options, double field_bytes,
                                    std::uint64_t row_cells) {
    const auto threads = thread_count(options.threads);
    if (threads <= 1) return {whole_cube(cube)};
    const auto piece_bytes = options.piece_bytes > 0 ? options.piece_bytes : piece_bytes_for(cube, field_bytes);
    auto pieces = split_values(cube, piece_bytes, threads, row_cells);
    // A table of one piece is written as one thread writes it.
    if (pieces.size() <= 1) return {whole_cube(cube)};
    return pieces;
}

void write_pieces(const std::vector<value_piece>& pieces, const csv_options& options, std::ostream& output,
                  const progress_hook& progress, const std::function<void(block_output&)>& header,
                  const piece_rows& rows) {
    if (pieces.size() > 1) return write_on_threads(pieces, options, output, progress, header, rows);
    const holding_a_core core(options.cores);
    write_on_this_thread(pieces.front(), output, progress, header, rows);
}

}  // namespace tabvane
