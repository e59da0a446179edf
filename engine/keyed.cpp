#include "engine/keyed.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/cube_writer.h"
#include "engine/text.h"

namespace tabvane {

namespace {

struct keyed_dimension {
    std::size_t dimension;
    std::unordered_map<std::string_view, std::uint64_t> positions;
};

// One data line: which combination of keys it holds and where its values are.
struct keyed_line {
    std::uint64_t combination;
    std::string_view keys;
    std::string_view values;
};

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::uint64_t walk_length(const dimension_lists& dimension) {
    return std::max<std::uint64_t>(dimension.labels->size(), 1);
}

std::uint64_t times(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) fail("KEYS cube has too many cells");
    return product;
}

// The keyed dimensions must be the leading ones, in any order.
std::vector<keyed_dimension> find_keyed_dimensions(const std::vector<key_statement>& keys,
                                                   const std::vector<dimension_lists>& dimensions) {
    std::vector<keyed_dimension> keyed;
    const auto leading = std::min(keys.size(), dimensions.size());
    for (const auto& key : keys) {
        std::size_t d = 0;
        while (d < leading && dimensions[d].name != key.name) ++d;
        if (d == leading)
            fail("KEYS dimension '" + key.name + "' is not one of the leading dimensions");
        const auto& list = key.by_codes ? *dimensions[d].codes : *dimensions[d].labels;
        auto& entry = keyed.emplace_back(keyed_dimension{d, {}});
        const auto length = std::min<std::uint64_t>(list.size(), dimensions[d].labels->size());
        for (std::uint64_t p = 0; p < length; ++p) entry.positions.try_emplace(list[p], p);
    }
    return keyed;
}

// Where each leading dimension's position counts in the number of a combination.
std::vector<std::uint64_t> strides(const std::vector<dimension_lists>& dimensions, std::size_t leading) {
    std::vector<std::uint64_t> stride(leading, 1);
    for (auto d = leading; d-- > 1;) stride[d - 1] = times(stride[d], walk_length(dimensions[d]));
    return stride;
}

// Keys are quoted, so a semicolon inside one does not end the line's data.
std::string_view data_of(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == ';' && !quoted) return line.substr(0, i);
    }
    return line;
}

// After the keys, the data ends at the first semicolon, as in any data line.
std::string_view values_of(std::string_view rest) { return rest.substr(0, rest.find(';')); }

// Reads `"key",` at `pos`, blanks around it allowed.
bool read_key(std::string_view line, std::size_t& pos, std::string_view& key) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    if (pos == line.size() || line[pos] != '"') return false;
    const auto end = line.find('"', pos + 1);
    if (end == std::string_view::npos) return false;
    key = trim_px(line.substr(pos + 1, end - pos - 1));
    pos = end + 1;
    while (pos < line.size() && is_blank(line[pos])) ++pos;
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

class line_indexer {
public:
    line_indexer(const std::vector<dimension_lists>& dimensions, std::vector<keyed_dimension> keyed)
        : dimensions(dimensions), keyed(std::move(keyed)), stride(strides(dimensions, this->keyed.size())) {
        if (!stride.empty()) combinations = times(stride[0], walk_length(dimensions[0]));
        for (auto d = this->keyed.size(); d < dimensions.size(); ++d)
            cells_per_line = times(cells_per_line, walk_length(dimensions[d]));
        times(combinations, cells_per_line);  // fails when the cells cannot be counted
    }

    std::uint64_t combination_count() const { return combinations; }
    std::uint64_t cells_per_combination() const { return cells_per_line; }

    void add(std::string_view line) {
        if (data_of(line).find_first_not_of(" \t\r") == std::string_view::npos) return;
        std::size_t pos = 0;
        std::uint64_t combination = 0;
        for (const auto& dimension : keyed) {
            std::string_view key;
            if (!read_key(line, pos, key))
                fail("KEYS data line does not begin with its " + std::to_string(keyed.size()) +
                     " quoted keys: '" + std::string(line.substr(0, 60)) + "'");
            const auto found = dimension.positions.find(key);
            if (found == dimension.positions.end())
                fail("KEYS key '" + std::string(key) + "' not found in dimension '" +
                     dimensions[dimension.dimension].name + "'");
            combination += found->second * stride[dimension.dimension];
        }
        const auto keys = trim_blanks(line.substr(0, pos - 1));
        const auto values = values_of(line.substr(pos));
        if (const auto count = count_tokens(values); count != cells_per_line)
            fail("KEYS line " + std::string(keys) + " has " + std::to_string(count) +
                 " values for " + std::to_string(cells_per_line) + " cells");
        lines.push_back({combination, keys, values});
    }

    // The lines in cube order; a combination listed twice fails.
    std::vector<keyed_line> sorted() {
        std::stable_sort(lines.begin(), lines.end(),
                         [](const auto& a, const auto& b) { return a.combination < b.combination; });
        const auto twice = std::adjacent_find(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
            return a.combination == b.combination;
        });
        if (twice != lines.end())
            fail("KEYS combination " + std::string(std::next(twice)->keys) + " is listed twice");
        return std::move(lines);
    }

private:
    static std::string_view trim_blanks(std::string_view text) {
        const auto first = text.find_first_not_of(" \t");
        const auto last = text.find_last_not_of(" \t");
        return first == std::string_view::npos ? std::string_view() : text.substr(first, last - first + 1);
    }

    const std::vector<dimension_lists>& dimensions;
    std::vector<keyed_dimension> keyed;
    std::vector<std::uint64_t> stride;
    std::uint64_t combinations = 1;
    std::uint64_t cells_per_line = 1;
    std::vector<keyed_line> lines;
};

std::vector<keyed_line> index_lines(std::string_view data, line_indexer& indexer) {
    std::size_t pos = 0;
    while (pos < data.size()) {
        const auto end = std::min(data.find('\n', pos), data.size());
        indexer.add(data.substr(pos, end - pos));
        pos = end + 1;
    }
    return indexer.sorted();
}

}  // namespace

void write_keyed_cube(px_header& header, std::string_view data, std::ostream& output,
                      bool include_codes, bool include_labels, bool skip_empty) {
    cube_writer cube(header, output, include_codes, include_labels, skip_empty);
    const auto& dimensions = cube.dimensions();
    line_indexer indexer(dimensions, find_keyed_dimensions(header.keys, dimensions));
    const auto lines = index_lines(data, indexer);

    cube.write_header_row();
    auto next = lines.begin();
    for (std::uint64_t combination = 0; combination < indexer.combination_count(); ++combination) {
        if (next != lines.end() && next->combination == combination) {
            cube.write_values(next->values);
            ++next;
        } else {
            // A combination that the file leaves out holds zeros.
            for (std::uint64_t cell = 0; cell < indexer.cells_per_combination(); ++cell) cube.write_value("0");
        }
    }
}

}  // namespace tabvane
