#include "python/long_table.h"

#include <algorithm>
#include <set>

#include "engine/errors.h"

namespace tabvane {

namespace {

bool names(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

const arrow_column& column_named(const arrow_table& arrow, const std::string& name, std::string_view keyword) {
    const auto* column = arrow.find(name);
    if (column == nullptr) fail_no_column(name, keyword, arrow.names());
    return *column;
}

// The columns that are not the values, the markers or codes, in table order.
std::vector<std::string> other_columns(const arrow_table& arrow, const long_shape& shape,
                                       const std::vector<std::string>& named) {
    std::vector<std::string> others;
    for (const auto& column : arrow.columns) {
        const auto& name = column.name;
        const bool is_codes = std::any_of(shape.codes.begin(), shape.codes.end(),
                                          [&](const auto& entry) { return entry.second == name; });
        if (name != shape.value && name != shape.symbol && !is_codes && !names(named, name)) others.push_back(name);
    }
    return others;
}

// The stub's columns, then the heading's; by default the last one heads.
std::pair<std::vector<std::string>, std::size_t> dimension_names(const arrow_table& arrow, const long_shape& shape) {
    auto stub = shape.stub.value_or(std::vector<std::string>{});
    auto heading = shape.heading.value_or(std::vector<std::string>{});
    std::vector<std::string> named(stub);
    named.insert(named.end(), heading.begin(), heading.end());
    auto others = other_columns(arrow, shape, named);
    if (!shape.stub && !shape.heading && !others.empty()) {
        heading.push_back(others.back());
        others.pop_back();
        stub = others;
    } else if (!shape.stub) {
        stub = others;
    } else if (!shape.heading) {
        heading = others;
    }
    std::vector<std::string> all(stub);
    all.insert(all.end(), heading.begin(), heading.end());
    return {all, stub.size()};
}

void check_columns(const arrow_table& arrow, const long_shape& shape, const std::vector<std::string>& dimensions) {
    std::vector<std::string> used;
    const auto use = [&](const std::string& name, std::string_view keyword) {
        column_named(arrow, name, keyword);
        if (names(used, name)) fail_column_used_twice(name);
        used.push_back(name);
    };
    for (const auto& name : dimensions) use(name, shape.stub && names(*shape.stub, name) ? "stub=" : "heading=");
    use(shape.value, "value=");
    if (shape.symbol) use(*shape.symbol, "symbol=");
    for (const auto& [dimension, codes] : shape.codes) {
        if (!names(dimensions, dimension)) fail_no_column(dimension, "codes=", arrow.names());
        use(codes, "codes=");
    }
    if (dimensions.empty()) fail_no_dimensions();
}

void require_text_form(const arrow_column& column) {
    if (!has_text_form(column)) fail_text_column_type(column.name, type_name(column));
}

// Each row's value of a dictionary column, by the item it takes: items are
// turned into text once per batch. An ordered dictionary gives its order.
void read_dictionary_positions(const arrow_table& arrow, const arrow_column& column, char unit, row_dimension& out,
                               value_index& index) {
    std::string text;
    for (std::size_t batch = 0; batch + 1 < arrow.starts.size(); ++batch) {
        std::vector<std::int64_t> numbers(static_cast<std::size_t>(dictionary_length(column, batch)), -1);
        const auto add_item = [&](std::int64_t item) {
            text.clear();
            append_dictionary_item(column, batch, item, unit, text);
            numbers[static_cast<std::size_t>(item)] = index.add(text);
        };
        if (column.ordered)
            for (std::int64_t item = 0; item < static_cast<std::int64_t>(numbers.size()); ++item) add_item(item);
        const auto start = arrow.starts[batch];
        for (std::uint64_t row = start; row < arrow.starts[batch + 1]; ++row) {
            if (is_null(column, batch, row - start)) fail_null_in_column(column.name, row);
            const auto item = dictionary_index(column, batch, row - start);
            if (numbers[static_cast<std::size_t>(item)] < 0) add_item(item);
            out.positions[row] = static_cast<std::uint32_t>(numbers[static_cast<std::size_t>(item)]);
        }
    }
}

void read_plain_positions(const arrow_table& arrow, const arrow_column& column, char unit, row_dimension& out,
                          value_index& index) {
    // A long table repeats a value on row after row: the last one is looked up once.
    std::string text, last;
    std::uint32_t last_position = 0;
    for (std::size_t batch = 0; batch + 1 < arrow.starts.size(); ++batch) {
        const auto start = arrow.starts[batch];
        for (std::uint64_t row = start; row < arrow.starts[batch + 1]; ++row) {
            if (is_null(column, batch, row - start)) fail_null_in_column(column.name, row);
            text.clear();
            append_text(column, batch, row - start, unit, text);
            if (row == 0 || text != last) {
                last_position = index.add(text);
                last.swap(text);
            }
            out.positions[row] = last_position;
        }
    }
}

// The code of each value, from the column that gives them: one per value.
void read_codes(const arrow_table& arrow, const arrow_column& column, row_dimension& out) {
    require_text_form(column);
    std::vector<bool> known(out.labels.size(), false);
    out.codes.assign(out.labels.size(), {});
    std::string text;
    for (std::size_t batch = 0; batch + 1 < arrow.starts.size(); ++batch) {
        const auto start = arrow.starts[batch];
        for (std::uint64_t row = start; row < arrow.starts[batch + 1]; ++row) {
            if (is_null(column, batch, row - start)) fail_null_in_column(column.name, row);
            text.clear();
            append_text(column, batch, row - start, 0, text);
            const auto value = out.positions[row];
            if (!known[value]) {
                out.codes[value] = text;
                known[value] = true;
            } else if (out.codes[value] != text) {
                fail_two_codes(out.name, out.labels[value], out.codes[value], text);
            }
        }
    }
}

row_dimension read_dimension(const arrow_table& arrow, const arrow_column& column, char unit) {
    require_text_form(column);
    row_dimension dimension{column.name, {}, {}, std::vector<std::uint32_t>(arrow.rows())};
    value_index index;
    if (column.dictionary_format.empty()) read_plain_positions(arrow, column, unit, dimension, index);
    else read_dictionary_positions(arrow, column, unit, dimension, index);
    dimension.labels = std::move(index.values());
    return dimension;
}

// A marker as the data section holds it, in quotes.
void append_marker(std::string_view marker, std::uint64_t row, std::string& token) {
    if (std::any_of(marker.begin(), marker.end(),
                    [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }))
        fail_blank_in_value(marker, row);
    const auto start = token.size();
    token.append("\"").append(marker).append("\"");
    std::replace(token.begin() + static_cast<std::ptrdiff_t>(start) + 1, token.end() - 1, '"', '\'');
}

// A row's token: its marker where it has one, else its value, ".." for none.
auto token_reader(const arrow_table& arrow, const arrow_column& value, const arrow_column* symbol) {
    return [&arrow, &value, symbol](std::uint64_t row, std::string& token) {
        const auto batch = arrow.batch_of(row);
        const auto at = row - arrow.starts[batch];
        if (symbol != nullptr && !is_null(*symbol, batch, at)) {
            std::string marker;
            append_text(*symbol, batch, at, 0, marker);
            if (!marker.empty()) return append_marker(marker, row, token);
        }
        if (is_null(value, batch, at)) token += "\"..\"";
        else append_value_token(value, batch, at, token, row);
    };
}

}  // namespace

void read_long_table(long_table& table, const long_shape& shape) {
    const auto& arrow = *table.arrow;
    const auto [dimensions, stub] = dimension_names(arrow, shape);
    check_columns(arrow, shape, dimensions);
    const char unit = shape.time ? time_unit_of(shape.time->second) : 0;
    const auto& value = column_named(arrow, shape.value, "value=");
    if (!holds_numbers(value) && !holds_strings(value)) fail_value_column_type(value.name, type_name(value));
    const auto* symbol = shape.symbol ? &column_named(arrow, *shape.symbol, "symbol=") : nullptr;
    if (symbol) require_text_form(*symbol);
    if (arrow.rows() == 0) fail_no_rows();

    auto& rows = table.rows;
    rows.rows = arrow.rows();
    rows.stub = stub;
    rows.value_name = value.name;
    for (const auto& name : dimensions) {
        const bool is_time = shape.time && shape.time->first == name;
        rows.dimensions.push_back(read_dimension(arrow, *arrow.find(name), is_time ? unit : 0));
        const auto codes = shape.codes.find(name);
        if (codes != shape.codes.end()) read_codes(arrow, *arrow.find(codes->second), rows.dimensions.back());
    }
    rows.token_of = token_reader(arrow, value, symbol);
}

std::string content_dimension_of(const row_table& rows, const std::vector<std::pair<std::string, std::string>>& units) {
    std::set<std::string> contents;
    for (const auto& entry : units) contents.insert(entry.first);
    for (const auto& dimension : rows.dimensions) {
        const std::set<std::string> values(dimension.labels.begin(), dimension.labels.end());
        if (values == contents) return dimension.name;
    }
    std::string listed;
    for (const auto& content : contents) listed += (listed.empty() ? "'" : ", '") + content + "'";
    fail_bad_metadata(
        "units= by content needs a dimension whose values are its contents, each once: "
        "no dimension has the values " +
        listed);
}

}  // namespace tabvane
