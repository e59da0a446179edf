// Writes the rows of a cube cell by cell; shared by dense and keyed data.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/convert.h"

namespace tabvane {

using item_list = std::vector<std::string>;

// The settled lists of one dimension: labels from VALUES (or the name
// itself), codes from CODES (or the labels). They live in the header.
struct dimension_lists {
    std::string name;
    const item_list* labels;
    const item_list* codes;
};

// The columns of one dimension at each of its positions, as they stand in a
// row, each followed by a comma: the escaped code, label or both. All of
// them side by side in one text, so that a long list costs few allocations.
struct field_table {
    std::string text;
    std::vector<std::size_t> ends;

    std::string_view at(std::uint64_t p) const {
        const auto begin = p == 0 ? 0 : ends[p - 1];
        return std::string_view(text).substr(begin, ends[p] - begin);
    }
};

// Checks the VALUES and CODES counts, settles every dimension's lists and
// escapes every label and code once. write_value then writes the row of the
// current cell and moves on to the next, the last dimension fastest.
class cube_writer {
public:
    cube_writer(px_header& header, std::ostream& output, bool include_codes, bool include_labels,
                bool skip_empty);

    const std::vector<dimension_lists>& dimensions() const { return lists; }

    void write_header_row();

    // Writes the row of the current cell for `token` (none for a missing
    // value under skip_empty) and advances. True once past the last cell.
    bool write_value(std::string_view token);

    // write_value for each value in `text`, which blanks separate; stops,
    // and gives true, once past the last cell.
    bool write_values(std::string_view text);

private:
    field_table escape_fields(const dimension_lists& dimension) const;
    void rebuild_prefix();
    bool advance();

    std::ostream& output;
    bool include_codes;
    bool include_labels;
    bool skip_empty;
    std::vector<dimension_lists> lists;
    std::vector<std::uint64_t> lengths;
    std::vector<std::uint64_t> cell_index;
    // One table for each dimension; none when neither codes nor labels are shown.
    std::vector<field_table> row_fields;
    // Each row is assembled at the start of this buffer, which only grows.
    // Its first `prefix_size` bytes, the fields of every dimension but the
    // last, stay from row to row: they change only when the walk carries past
    // the last dimension.
    std::string row_buffer;
    std::size_t prefix_size = 0;
};

}  // namespace tabvane
