// Writes the rows of a cube cell by cell; shared by dense and keyed data.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/block_output.h"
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
    cube_writer(px_header& header, std::ostream& output, const convert_options& options);

    const std::vector<dimension_lists>& dimensions() const { return lists; }

    void write_header_row();

    // Writes the row of the current cell for `token` (none for a missing
    // value under skip_empty) and advances. True once past the last cell.
    bool write_value(std::string_view token);

    // write_value for each value in `text`, which separators part; stops,
    // and gives true, once past the last cell.
    bool write_values(std::string_view text);

    // Hands the rows still in the block to the output.
    void finish() { block.flush(); }

private:
    field_table escape_fields(const dimension_lists& dimension) const;
    void write_row_in_pieces(std::string_view field, std::string_view token, bool missing);
    void rebuild_prefix();
    // Moves to the next cell; true once past the last one.
    bool advance() {
        if (++cells_done % progress_interval == 0 && options.on_progress) options.on_progress(cells_done);
        // Most steps stay within the last dimension.
        if (!cell_index.empty() && ++cell_index.back() < lengths.back()) return false;
        return carry();
    }
    bool carry();

    // How often the progress hook hears of the walk: often enough to stop
    // within milliseconds, seldom enough to cost nothing.
    static constexpr std::uint64_t progress_interval = 1 << 14;

    const convert_options& options;
    std::vector<dimension_lists> lists;
    std::vector<std::uint64_t> lengths;
    std::vector<std::uint64_t> cell_index;
    std::uint64_t cells_done = 0;
    // One table for each dimension; none when neither codes nor labels are shown.
    std::vector<field_table> row_fields;
    // The fields of every dimension but the last, which change only when the
    // walk carries past the last dimension.
    std::string prefix;
    block_output block;
};

}  // namespace tabvane
