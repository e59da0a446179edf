// One dimension of the cube, its lists settled once the header is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/table/header.h"
#include "engine/text.h"

namespace tabvane {

struct cube_dimension {
    std::string name;
    // VALUES, or the name itself as the one label when there is none.
    item_list labels;
    // CODES, when the file gives them.
    item_list codes;
    bool has_values = false;
    bool has_codes = false;
    bool keyed = false;
    // Named by a HEADING statement, rather than a STUB one: published tables
    // run its values across.
    bool heading = false;

    // The codes as they are shown: a dimension without CODES shows its labels.
    const item_list& shown_codes() const { return has_codes ? codes : labels; }
    // The positions the walk takes: an empty list walks like a list of one item.
    std::uint64_t length() const { return walk_length(labels.size()); }
};

// An item of a list, or the empty text where an empty list stands as one item.
inline std::string_view item_at(const item_list& items, std::uint64_t p) {
    return p < items.size() ? std::string_view(items[p]) : std::string_view();
}

}  // namespace tabvane
