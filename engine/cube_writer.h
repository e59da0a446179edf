// Writes the CSV rows of a cube cell by cell; shared by dense and keyed data.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/block_output.h"
#include "engine/cells.h"
#include "engine/convert.h"

namespace tabvane {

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

// Escapes every label and code once; take_value then writes the row of the
// current cell and moves on to the next, the last dimension fastest.
class cube_writer {
public:
    cube_writer(const std::vector<dimension_lists>& dimensions, std::ostream& output,
                const convert_options& options);

    void write_header_row();

    // Writes the row of the current cell for `token` (none for a missing
    // value under skip_empty) and advances. True once past the last cell.
    bool take_value(std::string_view token);
    bool take_values(std::string_view text) { return take_each_value(text, *this); }

    // Hands the rows still in the block to the output.
    void finish() { block.flush(); }

private:
    field_table escape_fields(const dimension_lists& dimension) const;
    void write_row_in_pieces(std::string_view field, std::string_view token, bool missing);
    void rebuild_prefix();
    // Moves to the next cell; true once past the last one. Inline: it runs once per cell.
    bool advance() {
        progress.tick(options);
        const auto changed = cursor.step();
        if (changed == cell_cursor::past_end) return true;
        if (changed + 1 < cursor.index.size()) rebuild_prefix();
        return false;
    }

    const std::vector<dimension_lists>& lists;
    const convert_options& options;
    cell_cursor cursor;
    progress_count progress;
    // One table for each dimension; none when neither codes nor labels are shown.
    std::vector<field_table> row_fields;
    // The fields of every dimension but the last, which change only when the
    // walk carries past the last dimension.
    std::string prefix;
    block_output block;
};

}  // namespace tabvane
