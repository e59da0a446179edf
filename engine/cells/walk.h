// The walk over the cells of a cube in row-major order, the last dimension
// fastest: one dispatch between dense and keyed data sections, shared by
// every sink, over the whole cube or one piece of it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/cells/pieces.h"
#include "engine/cells/tokens.h"
#include "engine/progress.h"
#include "engine/table/table.h"

namespace tabvane {

// The position of a cell in every dimension, the last one moving fastest; a
// dimension of length 0 walks like one of length 1.
struct cell_cursor {
    static constexpr std::size_t past_end = static_cast<std::size_t>(-1);

    explicit cell_cursor(const std::vector<cube_dimension>& dimensions)
        : cell_cursor(dimensions, 0, dimensions.size()) {}

    // The cursor of the dimensions from `first` up to `end`, as if they were the only ones.
    cell_cursor(const std::vector<cube_dimension>& dimensions, std::size_t first, std::size_t end) {
        for (auto d = first; d < end; ++d) lengths.push_back(dimensions[d].length());
        index.assign(lengths.size(), 0);
    }

    // Stands on the cell numbered `cell` in row-major order.
    void move_to(std::uint64_t cell) {
        for (auto d = index.size(); d-- > 0;) {
            index[d] = cell % lengths[d];
            cell /= lengths[d];
        }
    }

    // Moves to the next cell. Gives the outermost dimension whose position
    // changed, or past_end once past the last cell.
    std::size_t step() {
        // Most steps stay within the last dimension.
        if (!index.empty() && ++index.back() < lengths.back()) return index.size() - 1;
        return carry();
    }

    std::vector<std::uint64_t> index;
    std::vector<std::uint64_t> lengths;

private:
    std::size_t carry();
};

// Counts the cells walked and tells `hook` every so many: often enough to
// stop within milliseconds, seldom enough to cost nothing.
struct progress_count {
    static constexpr std::uint64_t interval = 1 << 14;
    std::uint64_t cells_done = 0;

    template <typename function>
    void tick(const function& hook) {
        if (++cells_done % interval == 0) hook(cells_done);
    }
};

// Hands the values of `piece`, in cube order, to `cells`: its
// `take_values(scanner, left)` takes values from a scanner, and
// `take_zeros(count, left)` a run of zeros; each takes at most `left` cells,
// counts them off, and returns false once the piece's cells are done or the
// cube's last cell is past. A dense data line holds values up to its first
// semicolon; a keyed cube gives each listed combination its line's values
// and every other combination zeros.
template <typename consumer>
void walk_piece(const px_cube& cube, const value_piece& piece, consumer& cells) {
    std::uint64_t left = piece.cells;
    if (!cube.is_keyed()) {
        value_scanner scanner(values_text(piece));
        cells.take_values(scanner, left);  // values after the last cell are ignored
        return;
    }
    const auto& lines = cube.plan.lines;
    auto next = std::lower_bound(lines.begin(), lines.end(), piece.first_combination,
                                 [](const keyed_line& line, std::uint64_t c) { return line.combination < c; });
    const auto end = piece.first_combination + piece.combinations;
    for (auto combination = piece.first_combination; combination < end; ++combination) {
        if (next != lines.end() && next->combination == combination) {
            value_scanner scanner(next->values);
            if (!cells.take_values(scanner, left)) return;
            ++next;
        } else if (!cells.take_zeros(cube.plan.cells_per_line, left)) {
            return;
        }
    }
}

}  // namespace tabvane
