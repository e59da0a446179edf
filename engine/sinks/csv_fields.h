// What the long and the wide CSV share: the fields of each dimension escaped
// once, the fields of a row's dimensions kept from row to row, the padded
// copies of the hot loops, and how the value column shows a token.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cells/rows.h"
#include "engine/cells/tokens.h"
#include "engine/sinks/csv.h"
#include "engine/table/table.h"

namespace tabvane {

// Bytes that a fixed-size copy may read past the end of a field.
constexpr std::size_t copy_slack = 32;

// Copies `size` bytes from a text that has copy_slack readable bytes past
// them to a block with as much room: most row pieces are short, and one
// fixed-size move costs less than a copy that fits each size.
inline char* copy_padded(char* out, const char* in, std::size_t size) {
    if (size <= copy_slack) std::memcpy(out, in, copy_slack);
    else std::memcpy(out, in, size);
    return out + size;
}

// Copies a value of the data section, of which `readable` bytes from its
// start may be read: a short one as one 16-byte move where the text goes on
// that far.
inline char* copy_value(char* out, std::string_view value, std::size_t readable) {
    if (value.size() <= 16 && readable >= 16) {
        std::memcpy(out, value.data(), 16);
        return out + value.size();
    }
    return copy_bytes(out, value);
}

// Whether the value column shows `value` as missing, and what it shows: inline
// and with the common mode first, as it runs once per cell.
inline bool shown_missing(std::string_view& value, bool& quoted, marker_mode markers) {
    if (markers == marker_mode::keep)
        return (value.size() == 1 && value[0] == '.') || (value.size() == 3 && value == "\".\"");
    const auto raw_size = value.size();
    const auto shown = show_value(value, markers);
    value = shown.text;
    if (value.size() != raw_size) quoted = csv_needs_quotes(value);
    return shown.missing;
}

// The columns of one dimension at each of its positions, as they stand in a
// row, each followed by a comma: the escaped code, label or both. All of
// them side by side in one text, padded for copy_padded.
struct field_table {
    std::string text;
    std::vector<std::size_t> starts{0};
    std::size_t longest = 0;

    std::size_t size_at(std::uint64_t p) const { return starts[p + 1] - starts[p]; }
    const char* at(std::uint64_t p) const { return text.data() + starts[p]; }
    // The bytes of a position's fields, on average.
    double average_size() const {
        return static_cast<double>(text.size() - copy_slack) / static_cast<double>(starts.size() - 1);
    }
};

// The field table of each of the first `count` dimensions, for the shown
// `columns`: every label and code escaped once, before the first row, a
// date as YYYY-MM-DD. None when neither codes nor labels are shown.
std::vector<field_table> dimension_fields(const px_cube& cube, const std::vector<shown_column>& columns,
                                          const row_options& rows, std::size_t count);

// The header fields of the shown columns, each escaped and followed by a comma.
std::string header_fields(const std::vector<shown_column>& columns);

// The fields of a row's dimensions but the last, kept from row to row: a
// step rewrites only those from the outermost dimension that changed.
struct row_prefix {
    std::string bytes;  // padded for copy_padded
    std::vector<std::size_t> ends;
    std::size_t size = 0;

    // Room for the longest prefix of `fields`.
    explicit row_prefix(const std::vector<field_table>& fields);

    // The fields at `index` of every dimension but the last from `from` on;
    // those before it stand as they were.
    void rebuild(const std::vector<field_table>& fields, const std::vector<std::uint64_t>& index, std::size_t from);
};

}  // namespace tabvane
