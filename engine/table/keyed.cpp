#include "engine/table/keyed.h"

#include <algorithm>
#include <unordered_map>

#include "engine/errors.h"
#include "engine/text.h"

namespace tabvane {

namespace {

struct keyed_dimension {
    std::size_t dimension;
    std::unordered_map<std::string_view, std::uint64_t> positions;
};

// What is known of the cube's keyed lines while they are read.
struct line_index {
    const std::vector<cube_dimension>* dimensions;
    std::vector<keyed_dimension> keyed;
    // Where each keyed dimension's position counts in the number of a combination.
    std::vector<std::uint64_t> stride;
    std::uint64_t combinations = 1;
    std::uint64_t cells_per_line = 1;
    std::vector<keyed_line> lines;
};

std::uint64_t times(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) fail_too_many_cells();
    return product;
}

// The keyed dimensions must be the leading ones, in any order.
std::vector<keyed_dimension> find_keyed_dimensions(const std::vector<key_statement>& keys,
                                                   const std::vector<cube_dimension>& dimensions) {
    std::unordered_map<std::string_view, std::size_t> leading;
    for (std::size_t d = std::min(keys.size(), dimensions.size()); d-- > 0;) leading[dimensions[d].name] = d;
    std::vector<keyed_dimension> keyed;
    for (const auto& key : keys) {
        const auto found = leading.find(key.name);
        if (found == leading.end()) fail_keys_not_leading(key.name);
        const auto& dimension = dimensions[found->second];
        const auto& list = key.by_codes ? dimension.shown_codes() : dimension.labels;
        auto& entry = keyed.emplace_back(keyed_dimension{found->second, {}});
        const auto length = std::min(list.size(), dimension.labels.size());
        for (std::size_t p = 0; p < length; ++p) entry.positions.try_emplace(list[p], p);
    }
    return keyed;
}

line_index make_line_index(const std::vector<cube_dimension>& dimensions, std::vector<keyed_dimension> keyed) {
    line_index index{&dimensions, std::move(keyed), {}, 1, 1, {}};
    const auto leading = index.keyed.size();
    index.stride.assign(leading, 1);
    for (auto d = leading; d-- > 1;) index.stride[d - 1] = times(index.stride[d], dimensions[d].length());
    if (leading > 0) index.combinations = times(index.stride[0], dimensions[0].length());
    for (auto d = leading; d < dimensions.size(); ++d)
        index.cells_per_line = times(index.cells_per_line, dimensions[d].length());
    times(index.combinations, index.cells_per_line);  // fails when the cells cannot be counted
    return index;
}

void skip_spaces_and_tabs(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
}

// Reads `"key",` at `pos`, spaces and tabs around it allowed.
bool read_key(std::string_view line, std::size_t& pos, std::string_view& key) {
    skip_spaces_and_tabs(line, pos);
    if (pos == line.size() || line[pos] != '"') return false;
    const auto end = line.find('"', pos + 1);
    if (end == std::string_view::npos) return false;
    key = trim_px(line.substr(pos + 1, end - pos - 1));
    pos = end + 1;
    skip_spaces_and_tabs(line, pos);
    if (pos == line.size() || line[pos] != ',') return false;
    ++pos;
    return true;
}

std::uint64_t count_tokens(std::string_view values) {
    std::uint64_t count = 0;
    std::size_t pos = 0;
    while (!next_token(values, pos).empty()) ++count;
    return count;
}

void add_line(line_index& index, std::string_view line) {
    if (holds_only_separators(before_unquoted_semicolon(line))) return;
    std::size_t pos = 0;
    std::uint64_t combination = 0;
    for (const auto& dimension : index.keyed) {
        std::string_view key;
        if (!read_key(line, pos, key)) fail_line_without_keys(index.keyed.size(), line);
        const auto found = dimension.positions.find(key);
        if (found == dimension.positions.end()) fail_key_not_found(key, (*index.dimensions)[dimension.dimension].name);
        combination += found->second * index.stride[dimension.dimension];
    }
    const auto keys = trim_spaces_and_tabs(line.substr(0, pos - 1));
    // After the keys, the data ends at the first semicolon, as in any data line.
    const auto values = before_first_semicolon(line.substr(pos));
    if (const auto count = count_tokens(values); count != index.cells_per_line)
        fail_line_value_count(keys, count, index.cells_per_line);
    index.lines.push_back({combination, keys, values});
}

// The lines in cube order; a combination listed twice fails.
void sort_lines(line_index& index) {
    auto& lines = index.lines;
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.combination < b.combination; });
    const auto twice = std::adjacent_find(lines.begin(), lines.end(),
                                          [](const auto& a, const auto& b) { return a.combination == b.combination; });
    if (twice != lines.end()) fail_combination_listed_twice(std::next(twice)->keys);
}

}  // namespace

keyed_plan plan_keyed(const std::vector<key_statement>& keys, const std::vector<cube_dimension>& dimensions,
                      std::string_view data) {
    auto index = make_line_index(dimensions, find_keyed_dimensions(keys, dimensions));
    for (std::size_t pos = 0; pos < data.size();) add_line(index, next_line(data, pos));
    sort_lines(index);
    return {index.combinations, index.cells_per_line, std::move(index.lines)};
}

}  // namespace tabvane
