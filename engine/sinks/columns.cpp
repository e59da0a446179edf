#include "engine/sinks/columns.h"

#include <charconv>
#include <cstring>
#include <unordered_map>

#include "engine/cells/walk.h"

namespace tabvane {

namespace {

int index_width(std::size_t distinct) {
    if (distinct <= 0x7F) return 1;
    if (distinct <= 0x7FFF) return 2;
    return 4;
}

// The distinct items of a list, each once, in the order they first appear.
dictionary_column make_column(const shown_column& shown, const cube_dimension& dimension, bool valid_utf8) {
    dictionary_column column;
    if (valid_utf8) append_valid_utf8(column.name, shown.name);
    else column.name = shown.name;
    column.dimension = shown.dimension;
    const auto& items = shown.codes ? dimension.shown_codes() : dimension.labels;
    std::unordered_map<std::string_view, std::uint32_t> seen;
    const auto positions = dimension.length();
    for (std::uint64_t p = 0; p < positions; ++p) {
        const auto item = item_at(items, p);
        const auto [at, added] = seen.try_emplace(item, static_cast<std::uint32_t>(column.dictionary.size()));
        if (added) column.dictionary.push(item, valid_utf8);
        column.place.push_back(at->second);
    }
    column.width = index_width(column.dictionary.size());
    return column;
}

// Most values are short decimals such as 12 or -3.149: with at most 15
// digits the digits fit a double exactly, and one division by an exact power
// of ten rounds correctly. Anything else goes to the general parser.
bool parse_short_decimal(std::string_view text, double& number) {
    static constexpr double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t i = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    std::uint64_t digits = 0;
    int count = 0;
    int fraction = -1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            if (++count > 15) return false;
            if (fraction >= 0) ++fraction;
        } else if (c == '.' && fraction < 0) {
            fraction = 0;
        } else {
            return false;
        }
    }
    if (count == 0) return false;
    number = static_cast<double>(digits) / powers[fraction < 0 ? 0 : fraction];
    if (text[0] == '-') number = -number;
    return true;
}

}  // namespace

bool parse_number(std::string_view text, double& number) {
    if (text.empty()) return false;
    if (parse_short_decimal(text, number)) return true;
    if (text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

namespace {

// The index of row `row` as a little-endian integer of the column's width.
// The indices are sized for every cell up front and cut to the rows at the end.
void put_index(dictionary_column& column, std::uint64_t row, std::uint32_t place) {
    const auto at = static_cast<std::size_t>(row) * static_cast<std::size_t>(column.width);
    if (at + 4 > column.indices.size()) column.indices.resize(2 * (at + 4));
    char* out = column.indices.data() + at;
    if (column.width == 1) {
        *out = static_cast<char>(place);
    } else if (column.width == 2) {
        const auto narrow = static_cast<std::uint16_t>(place);
        std::memcpy(out, &narrow, 2);
    } else {
        std::memcpy(out, &place, 4);
    }
}

// Walks the cells as the CSV writer does and appends each row to the columns.
struct column_collector {
    table_columns& table;
    const column_options& options;
    const progress_hook& progress;
    cell_cursor cursor;
    progress_count counted;

    bool take_value(std::string_view raw_token) {
        const auto [token, missing] = show_value(raw_token, options.rows.markers);
        if (!(missing && options.rows.skip_empty)) append_row(token, missing);
        counted.tick(progress);
        return cursor.step() == cell_cursor::past_end;
    }

    void append_row(std::string_view token, bool missing) {
        for (auto& column : table.dimensions) put_index(column, table.rows, column.place[cursor.index[column.dimension]]);
        bool valid = !missing;
        if (table.text_values) {
            table.texts.push(valid ? token : std::string_view(), options.valid_utf8);
        } else {
            double number = 0;
            valid = valid && parse_number(token, number);
            table.numbers.push_back(valid ? number : 0.0);
        }
        if (table.rows % 8 == 0) table.validity.push_back(0);
        if (valid) table.validity.back() = static_cast<std::uint8_t>(table.validity.back() | (1u << (table.rows % 8)));
        else ++table.null_count;
        ++table.rows;
    }
};

// Room for a row per cell, so that the columns grow without copies.
void reserve_rows(table_columns& table, const cell_cursor& cursor) {
    std::uint64_t cells = 1;
    for (const auto length : cursor.lengths)
        if (__builtin_mul_overflow(cells, length, &cells)) return;
    for (auto& column : table.dimensions) column.indices.resize(cells * static_cast<std::uint64_t>(column.width) + 4);
    if (!table.text_values) table.numbers.reserve(cells);
    table.validity.reserve(cells / 8 + 1);
}

}  // namespace

table_columns collect_columns(const px_cube& cube, const column_options& options, const progress_hook& progress) {
    table_columns table;
    table.text_values = options.text_values;
    for (const auto& shown : shown_columns(cube.dimensions, options.rows))
        table.dimensions.push_back(make_column(shown, cube.dimensions[shown.dimension], options.valid_utf8));
    column_collector collector{table, options, progress, cell_cursor(cube.dimensions), {}};
    reserve_rows(table, collector.cursor);
    walk_values(cube, collector);
    for (auto& column : table.dimensions) column.indices.resize(table.rows * static_cast<std::uint64_t>(column.width));
    return table;
}

}  // namespace tabvane
