// The cells of a cube: each dimension's settled lists, the walk over the
// cells in row-major order, and how a data token shows as a value. Shared by
// every writer of rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/convert.h"
#include "engine/text.h"

namespace tabvane {

using item_list = std::vector<std::string>;

// The settled lists of one dimension: labels from VALUES (or the name
// itself), codes from CODES (or the labels). They live in the header.
struct dimension_lists {
    std::string name;
    const item_list* labels;
    const item_list* codes;
};

// Checks that each dimension's VALUES and CODES agree in length, before
// anything is written, then settles the lists of every dimension. A
// dimension without VALUES gets its own name as its only label, and
// `header.values` keeps that entry.
std::vector<dimension_lists> settle_dimensions(px_header& header);

// An item of a list, or the empty text where an empty list stands as one item.
inline std::string_view item_at(const item_list& items, std::uint64_t p) {
    return p < items.size() ? std::string_view(items[p]) : std::string_view();
}

// The position of the current cell in every dimension, the last one moving
// fastest; a dimension of length 0 walks like one of length 1.
struct cell_cursor {
    static constexpr std::size_t past_end = static_cast<std::size_t>(-1);

    explicit cell_cursor(const std::vector<dimension_lists>& dimensions) {
        for (const auto& dimension : dimensions) lengths.push_back(walk_length(dimension.labels->size()));
        index.assign(lengths.size(), 0);
    }

    // Moves to the next cell. Gives the outermost dimension whose position
    // changed, or past_end once past the last cell.
    std::size_t step() {
        // Most steps stay within the last dimension.
        if (!index.empty() && ++index.back() < lengths.back()) return index.size() - 1;
        return carry();
    }

    std::vector<std::uint64_t> index;
    std::vector<std::uint64_t> lengths;

private:
    std::size_t carry();
};

// Counts the cells walked and tells the progress hook every so many: often
// enough to stop within milliseconds, seldom enough to cost nothing.
struct progress_count {
    static constexpr std::uint64_t interval = 1 << 14;
    std::uint64_t cells_done = 0;

    void tick(const convert_options& options) {
        if (++cells_done % interval == 0 && options.on_progress) options.on_progress(cells_done);
    }
};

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

// Hands every line of a dense data section, cut at its first semicolon, to
// `cells.take_values`, until that reports the last cell.
template <typename consumer>
void feed_dense(std::string_view data, consumer& cells) {
    for (std::size_t pos = 0; pos < data.size();)
        if (cells.take_values(before_first_semicolon(next_line(data, pos)))) return;  // values after the last cell are ignored
}

// take_value for each value in `text`, which separators part; true once past
// the last cell.
template <typename consumer>
bool take_each_value(std::string_view text, consumer& cells) {
    std::size_t pos = 0;
    for (auto token = next_token(text, pos); !token.empty(); token = next_token(text, pos))
        if (cells.take_value(token)) return true;
    return false;
}

}  // namespace tabvane
