// Keyed data sections: each data line starts with the keys of its leading
// dimensions, and combinations that are left out hold 0.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/table/dimension.h"
#include "engine/table/header.h"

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

// Reads every line of `data` and checks it: keyed dimensions that are not
// the leading ones, a key not in its dimension, a combination listed twice,
// a line with the wrong number of values, or a cube whose cells cannot be
// counted fail.
keyed_plan plan_keyed(const std::vector<key_statement>& keys, const std::vector<cube_dimension>& dimensions,
                      std::string_view data);

}  // namespace tabvane
