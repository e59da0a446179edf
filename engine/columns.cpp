#include "engine/columns.h"

#include <charconv>
#include <unordered_map>

#include "engine/cells.h"
#include "engine/keyed.h"

namespace tabvane {

namespace {

int index_width(std::size_t distinct) {
    if (distinct <= 0x7F) return 1;
    if (distinct <= 0x7FFF) return 2;
    return 4;
}

// The distinct items of a list, each once, in the order they first appear.
dictionary_column make_column(std::string name, const item_list& items, std::size_t dimension) {
    dictionary_column column;
    column.name = std::move(name);
    column.dimension = dimension;
    std::unordered_map<std::string_view, std::uint32_t> seen;
    const auto positions = walk_length(items.size());
    for (std::uint64_t p = 0; p < positions; ++p) {
        const auto item = item_at(items, p);
        const auto [at, added] = seen.try_emplace(item, static_cast<std::uint32_t>(column.dictionary.size()));
        if (added) column.dictionary.push(item);
        column.place.push_back(at->second);
    }
    column.width = index_width(column.dictionary.size());
    return column;
}

bool parse_number(std::string_view text, double& number) {
    if (text.empty()) return false;
    if (text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

// Walks the cells as the CSV writer does and appends each row to the columns.
struct column_collector {
    table_columns& table;
    const column_options& options;
    cell_cursor cursor;
    std::uint64_t cells_done = 0;

    bool take_values(std::string_view text) { return take_each_value(text, *this); }

    bool take_value(std::string_view raw_token) {
        const auto [token, missing] = show_value(raw_token, options.rows.markers);
        if (!(missing && options.rows.skip_empty)) append_row(token, missing);
        if (++cells_done % (1 << 14) == 0 && options.rows.on_progress) options.rows.on_progress(cells_done);
        return cursor.step() == cell_cursor::past_end;
    }

    void append_row(std::string_view token, bool missing) {
        for (auto& column : table.dimensions) {
            const auto place = column.place[cursor.index[column.dimension]];
            column.indices.append(reinterpret_cast<const char*>(&place), static_cast<std::size_t>(column.width));
        }
        bool valid = !missing;
        if (table.text_values) {
            table.texts.push(valid ? token : std::string_view());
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

}  // namespace

table_columns collect_columns(px_header& header, std::string_view data, const column_options& options) {
    const auto dimensions = settle_dimensions(header);
    table_columns table;
    table.text_values = options.text_values;
    const bool both = options.rows.include_codes && options.rows.include_labels;
    for (std::size_t d = 0; d < dimensions.size(); ++d) {
        const auto& dimension = dimensions[d];
        if (options.rows.include_codes)
            table.dimensions.push_back(make_column(dimension.name + (both ? "_code" : ""), *dimension.codes, d));
        if (options.rows.include_labels)
            table.dimensions.push_back(make_column(dimension.name + (both ? "_label" : ""), *dimension.labels, d));
    }
    column_collector collector{table, options, cell_cursor(dimensions)};
    if (header.keys.empty()) {
        feed_dense(data, collector);
    } else {
        feed_keyed(plan_keyed(header, dimensions, data), collector);
    }
    return table;
}

}  // namespace tabvane
