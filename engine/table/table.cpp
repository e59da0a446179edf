#include "engine/table/table.h"

#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>

#include "engine/errors.h"
#include "engine/table/language.h"
#include "engine/text.h"

namespace tabvane {

namespace {

// Every dimension is checked before anything is written, so a mismatch in the
// last one still leaves the output untouched.
void check_counts(const px_header& header) {
    for (const auto& name : header.dimensions) {
        const auto values = header.values.find(name);
        const auto codes = header.codes.find(name);
        if (values == header.values.end() || codes == header.codes.end()) continue;
        if (values->second.size() != codes->second.size())
            fail_count_mismatch(name, values->second.size(), codes->second.size());
    }
}

// A name that stands twice gets the same lists both times: each but the
// last copies them from the header, the last takes them.
item_list take_items(list_map& lists, const std::string& name, bool last, bool& found) {
    const auto entry = lists.find(name);
    found = entry != lists.end();
    if (!found) return {};
    return last ? std::move(entry->second) : entry->second;
}

// Whether each dimension, by position, was named by a HEADING statement.
std::vector<bool> heading_positions(const px_header& header) {
    std::vector<bool> heading;
    for (const auto& part : header.parts) heading.insert(heading.end(), part.names, part.heading);
    heading.resize(header.dimensions.size(), false);
    return heading;
}

std::vector<cube_dimension> settle_dimensions(px_header& header) {
    check_counts(header);
    std::unordered_map<std::string_view, std::size_t> left;
    for (const auto& name : header.dimensions) ++left[name];
    const auto heading = heading_positions(header);
    std::vector<cube_dimension> dimensions;
    for (const auto& name : header.dimensions) {
        const bool last = --left[name] == 0;
        cube_dimension dimension;
        dimension.name = name;
        dimension.labels = take_items(header.values, name, last, dimension.has_values);
        dimension.codes = take_items(header.codes, name, last, dimension.has_codes);
        // A dimension without VALUES has its own name as its only label.
        if (!dimension.has_values) dimension.labels = {name};
        dimension.keyed = header.key_names.count(name) > 0;
        dimension.heading = heading[dimensions.size()];
        dimensions.push_back(std::move(dimension));
    }
    return dimensions;
}

std::optional<std::uint64_t> count_cells(const std::vector<cube_dimension>& dimensions) {
    std::uint64_t cells = 1;
    for (const auto& dimension : dimensions)
        if (__builtin_mul_overflow(cells, dimension.length(), &cells)) return std::nullopt;
    return cells;
}

// The header in the language asked for: the default statements, and where
// the language is another one, its own statements merged with them; the
// default header is kept beside it for the statements that name the cube in
// the default language.
struct headers {
    px_header base;
    std::optional<px_header> translated;
};

headers header_in_language(const header_statements& statements, std::string_view asked, std::string& language) {
    headers read;
    for (const auto statement : statements.statements) handle_statement(statement, read.base);
    language = resolve_language(read.base, asked);
    if (language.empty()) {
        language = read.base.language;
        return read;
    }
    px_header own;
    for (const auto statement : statements.statements) handle_statement(statement, own, language);
    read.translated = merge_language(read.base, own);
    return read;
}

cube_names names_of(const std::vector<cube_dimension>& dimensions) {
    cube_names names;
    for (const auto& dimension : dimensions) {
        names.names.emplace_back(dimension.name);
        names.labels.push_back(&dimension.labels);
        names.codes.push_back(&dimension.shown_codes());
    }
    return names;
}

// The default language's names of the cube, by position; `single` holds the
// one-label lists of the dimensions it gives no VALUES.
cube_names default_names_of(const px_header& base, const std::vector<cube_dimension>& dimensions,
                            std::deque<item_list>& single) {
    auto names = names_of(dimensions);
    for (std::size_t d = 0; d < dimensions.size() && d < base.dimensions.size(); ++d) {
        const auto& name = base.dimensions[d];
        names.names[d] = name;
        const auto values = base.values.find(name);
        names.labels[d] = values != base.values.end() ? &values->second : &single.emplace_back(item_list{name});
        const auto codes = base.codes.find(name);
        names.codes[d] = codes != base.codes.end() ? &codes->second : names.labels[d];
    }
    return names;
}

}  // namespace

px_cube read_cube(px_source source, const read_options& options) {
    px_cube cube;
    cube.source = std::move(source);
    const auto text = without_byte_order_mark(cube.source.text);
    cube.header = split_header(text);
    cube.data = text.substr(cube.header.data_start);
    auto read = header_in_language(cube.header, options.language, cube.language);
    auto& header = read.translated ? *read.translated : read.base;
    cube.languages = file_languages(header);
    const auto default_language = header.language;
    cube.dimensions = settle_dimensions(header);
    cube.parts = std::move(header.parts);
    cube.keys = std::move(header.keys);
    if (cube.is_keyed()) cube.plan = plan_keyed(cube.keys, cube.dimensions, cube.data);
    cube.cells = count_cells(cube.dimensions);
    if (options.keep_meta) {
        const auto own = names_of(cube.dimensions);
        std::deque<item_list> single;
        const auto base = read.translated ? default_names_of(read.base, cube.dimensions, single) : own;
        cube.meta = read_meta(cube.header, cube.language, default_language, own, base);
        cube.meaning = read_meaning(cube.meta, cube.dimensions);
    }
    return cube;
}

}  // namespace tabvane
