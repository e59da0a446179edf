#include "engine/sinks/columns.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "engine/cells/numbers.h"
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

}  // namespace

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

    bool take_values(value_scanner& scanner, std::uint64_t& left) {
        std::string_view value;
        bool quoted = false;
        while (left > 0 && scanner.next(value, quoted)) {
            --left;
            if (take_value(value)) return false;
        }
        return left > 0;
    }

    bool take_zeros(std::uint64_t count, std::uint64_t& left) {
        for (; count > 0 && left > 0; --count) {
            --left;
            if (take_value("0")) return false;
        }
        return left > 0;
    }

    bool take_value(std::string_view raw_token) {
        const auto [token, missing] = show_value(raw_token, options.rows.markers);
        if (!(missing && options.rows.skip_empty)) append_row(token, missing);
        counted.tick([this](std::uint64_t done) {
            if (progress) progress(done);
        });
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

// Room for the rows that the data can fill, so that the columns grow without
// copies: a dense cube has no more rows than its data has values, which a
// separator parts; a keyed cube fills every cell. Past that, they grow.
void reserve_rows(table_columns& table, const px_cube& cube) {
    constexpr std::uint64_t largest_guess = std::uint64_t{1} << 26;
    const auto most = cube.is_keyed() ? largest_guess : cube.data.size() / 2 + 1;
    const auto rows = std::min(cube.cells.value_or(most), most);
    for (auto& column : table.dimensions) column.indices.resize(rows * static_cast<std::uint64_t>(column.width) + 4);
    if (!table.text_values) table.numbers.reserve(rows);
    table.validity.reserve(rows / 8 + 1);
}

}  // namespace

table_columns collect_columns(const px_cube& cube, const column_options& options, const progress_hook& progress) {
    table_columns table;
    table.text_values = options.text_values;
    for (const auto& shown : shown_columns(cube.dimensions, options.rows))
        table.dimensions.push_back(make_column(shown, cube.dimensions[shown.dimension], options.valid_utf8));
    column_collector collector{table, options, progress, cell_cursor(cube.dimensions), {}};
    reserve_rows(table, cube);
    walk_piece(cube, whole_cube(cube), collector);
    for (auto& column : table.dimensions) column.indices.resize(table.rows * static_cast<std::uint64_t>(column.width));
    return table;
}

}  // namespace tabvane
