// The walk over the cells of a cube in row-major order, the last dimension
// fastest: one dispatch between dense and keyed data sections, shared by
// every sink.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/progress.h"
#include "engine/table/table.h"
#include "engine/text.h"

namespace tabvane {

// The position of the current cell in every dimension, the last one moving
// fastest; a dimension of length 0 walks like one of length 1.
struct cell_cursor {
    static constexpr std::size_t past_end = static_cast<std::size_t>(-1);

    explicit cell_cursor(const std::vector<cube_dimension>& dimensions) {
        for (const auto& dimension : dimensions) lengths.push_back(dimension.length());
        index.assign(lengths.size(), 0);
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

// Counts the cells walked and tells the progress hook every so many: often
// enough to stop within milliseconds, seldom enough to cost nothing.
struct progress_count {
    static constexpr std::uint64_t interval = 1 << 14;
    std::uint64_t cells_done = 0;

    void tick(const progress_hook& progress) {
        if (++cells_done % interval == 0 && progress) progress(cells_done);
    }
};

// take_value for each value in `text`, which separators part; true once past
// the last cell.
template <typename consumer>
bool take_each_value(std::string_view text, consumer& cells) {
    std::size_t pos = 0;
    for (auto token = next_token(text, pos); !token.empty(); token = next_token(text, pos))
        if (cells.take_value(token)) return true;
    return false;
}

// Hands every value of the cube, in cube order, to `cells.take_value`, until
// that reports the last cell. A dense data line holds values up to its first
// semicolon; a keyed cube gives each listed combination its line's values
// and every other combination zeros.
template <typename consumer>
void walk_values(const px_cube& cube, consumer& cells) {
    if (!cube.is_keyed()) {
        for (std::size_t pos = 0; pos < cube.data.size();)
            if (take_each_value(before_first_semicolon(next_line(cube.data, pos)), cells)) return;  // values after the last cell are ignored
        return;
    }
    const auto& plan = cube.plan;
    auto next = plan.lines.begin();
    for (std::uint64_t combination = 0; combination < plan.combinations; ++combination) {
        if (next != plan.lines.end() && next->combination == combination) {
            take_each_value(next->values, cells);
            ++next;
        } else {
            for (std::uint64_t cell = 0; cell < plan.cells_per_line; ++cell) cells.take_value("0");
        }
    }
}

}  // namespace tabvane
