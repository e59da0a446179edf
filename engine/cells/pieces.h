// The values of a cube cut into pieces for several threads: each piece knows
// the cell its first value fills, so that pieces can be written apart and
// joined in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/table/table.h"

namespace tabvane {

// A dense cube's piece is a stretch of its data section that starts at a
// line's start or between two values; `after_semicolon` says that a
// semicolon earlier on its first line has ended that line's values. A keyed
// cube's piece is a run of its combinations.
struct value_piece {
    std::string_view text;
    bool after_semicolon = false;
    std::uint64_t first_combination = 0;
    std::uint64_t combinations = 0;
    std::uint64_t first_cell = 0;
    // The cells its values fill; the values after the cube's last cell are
    // no piece's.
    std::uint64_t cells = 0;
};

// The whole cube as one piece.
value_piece whole_cube(const px_cube& cube);

// A dense piece's text from its first value on: a line that a semicolon
// before the piece has closed holds no more values.
std::string_view values_text(const value_piece& piece);

// The pieces of `cube`, each of about `piece_bytes` of its data section (a
// keyed cube: of as many combinations as hold about that many bytes of
// values), each starting at a cell that is a multiple of `row_cells`, so
// that no row of that many cells is split. Counting the values of a dense
// cube's pieces, which fixes their first cells, runs on up to `threads`
// threads.
std::vector<value_piece> split_values(const px_cube& cube, std::size_t piece_bytes, unsigned threads,
                                      std::uint64_t row_cells = 1);

// What a worker runs for piece `i`; it calls `keep_going` now and then, which
// throws once the work is to stop.
using piece_job = std::function<void(std::size_t i, const std::function<void()>& keep_going)>;

// Runs `job` for i from 0 to `count` - 1 on up to `threads` threads, in any
// order, and waits for all. With one thread the calling thread does the work,
// and `keep_going` calls `waiting`; with more, the calling thread waits and
// calls `waiting` every few milliseconds, so that an interrupt is heard. The
// first exception, from a job or from `waiting`, stops every job and passes
// out once all have stopped.
void run_each(std::size_t count, unsigned threads, const piece_job& job, const std::function<void()>& waiting = {});

}  // namespace tabvane
