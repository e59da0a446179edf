// The rows that every sink shows: which columns stand for each dimension,
// and how a data token shows as a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/dimension.h"

namespace tabvane {

// How the value column shows the tokens of the data section.
enum class marker_mode {
    keep,   // every token as it stands, quotes included
    bare,   // a token wholly in double quotes without them: ".." becomes ..
    empty,  // bare, and the missing symbols, one to six full stops, empty and missing
};

// The mode that "keep", "bare" or "empty" names; none for any other name.
std::optional<marker_mode> marker_mode_named(std::string_view name);

// What a row of the table is.
enum class table_layout {
    long_rows,  // one row per cell: its dimensions' columns and its value
    wide_rows,  // one row per combination of the row dimensions, a value column per heading combination
};

// The layout that "long" or "wide" names; none for any other name.
std::optional<table_layout> table_layout_named(std::string_view name);

struct row_options {
    bool include_codes = false;
    bool include_labels = true;
    bool skip_empty = false;  // leave out the rows of missing values
    marker_mode markers = marker_mode::keep;
    // A symbol column after the value: a token that is not a number there,
    // without its quotes, and the value left empty. "-", the format's
    // absolute zero, shows as the value 0 and the symbol -.
    bool symbols = false;
    // A time dimension (TIMEVAL) shows the first day of each value's period,
    // as one date column in place of its code and label columns.
    bool time_dates = false;
    table_layout layout = table_layout::long_rows;
};

// One column of a dimension: its codes, its labels, or its periods' first days.
enum class column_items { codes, labels, dates };

struct shown_column {
    std::size_t dimension;
    column_items items;
    std::string name;
};

// The dimension columns, in order: for each dimension its code column, its
// label column, both or neither. With both, they are named name_code and
// name_label; with one, the bare name. With time_dates, a time dimension
// whose periods can be read gives one date column under its bare name
// (`time_days` holds each dimension's first days, empty where there are none).
std::vector<shown_column> shown_columns(const std::vector<cube_dimension>& dimensions, const row_options& rows,
                                        const std::vector<const std::vector<std::int32_t>*>& time_days = {});

// The value as the symbols route shows it: a number as it stands, else
// empty with the token, without its quotes, as the symbol; "-" as 0 and -.
struct value_and_symbol {
    std::string_view value;
    std::string_view symbol;
    bool is_number;
};
value_and_symbol split_symbol(std::string_view token);

// A data token as the value column shows it, and whether it is missing.
struct shown_value {
    std::string_view text;
    bool missing;
};

inline bool is_wholly_quoted(std::string_view token) {
    return token.size() >= 2 && token.front() == '"' && token.back() == '"';
}

// The PX missing symbols: one to six full stops.
inline bool is_dots(std::string_view token) {
    return !token.empty() && token.size() <= 6 && token.find_first_not_of('.') == std::string_view::npos;
}

// Inline: it runs once per cell.
inline shown_value show_value(std::string_view token, marker_mode markers) {
    if (markers == marker_mode::keep) return {token, token == "." || token == "\".\""};
    const auto bare = is_wholly_quoted(token) ? token.substr(1, token.size() - 2) : token;
    return {bare, bare == "." || (markers == marker_mode::empty && is_dots(bare))};
}

}  // namespace tabvane
