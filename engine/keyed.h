// Keyed data sections: each data line starts with the keys of its leading
// dimensions, and combinations that are left out hold 0.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/cells.h"
#include "engine/convert.h"

namespace tabvane {

// One data line: which combination of keys it holds and where its values are.
struct keyed_line {
    std::uint64_t combination;
    std::string_view keys;
    std::string_view values;
};

// A keyed data section, read and checked: its lines in cube order.
struct keyed_plan {
    std::uint64_t combinations = 1;
    std::uint64_t cells_per_line = 1;
    std::vector<keyed_line> lines;
};

// Reads every line of `data` and checks it, before anything is written:
// keyed dimensions that are not the leading ones, a key not in its
// dimension, a combination listed twice, a line with the wrong number of
// values, or a cube whose cells cannot be counted fail.
keyed_plan plan_keyed(const px_header& header, const std::vector<dimension_lists>& dimensions,
                      std::string_view data);

// Hands the values of every combination, in cube order, to `cells`: the
// line's values where the file lists it, zeros where it does not.
template <typename consumer>
void feed_keyed(const keyed_plan& plan, consumer& cells) {
    auto next = plan.lines.begin();
    for (std::uint64_t combination = 0; combination < plan.combinations; ++combination) {
        if (next != plan.lines.end() && next->combination == combination) {
            cells.take_values(next->values);
            ++next;
        } else {
            for (std::uint64_t cell = 0; cell < plan.cells_per_line; ++cell) cells.take_value("0");
        }
    }
}

}  // namespace tabvane
