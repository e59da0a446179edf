#include "engine/table/table.h"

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

std::vector<cube_dimension> settle_dimensions(px_header& header) {
    check_counts(header);
    std::unordered_map<std::string_view, std::size_t> left;
    for (const auto& name : header.dimensions) ++left[name];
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
// the language is another one, its own statements merged with them.
px_header header_in_language(const header_statements& statements, std::string_view asked, std::string& language) {
    px_header base;
    for (const auto statement : statements.statements) handle_statement(statement, base);
    language = resolve_language(base, asked);
    if (language.empty()) {
        language = base.language;
        return base;
    }
    px_header own;
    for (const auto statement : statements.statements) handle_statement(statement, own, language);
    return merge_language(base, own);
}

}  // namespace

px_cube read_cube(px_source source, const read_options& options) {
    px_cube cube;
    cube.source = std::move(source);
    const auto text = without_byte_order_mark(cube.source.text);
    cube.header = split_header(text);
    cube.data = text.substr(cube.header.data_start);
    auto header = header_in_language(cube.header, options.language, cube.language);
    cube.languages = file_languages(header);
    cube.dimensions = settle_dimensions(header);
    cube.keys = std::move(header.keys);
    if (cube.is_keyed()) cube.plan = plan_keyed(cube.keys, cube.dimensions, cube.data);
    cube.cells = count_cells(cube.dimensions);
    if (options.keep_meta) cube.meta = read_meta(cube.header, cube.language, header.language);
    return cube;
}

}  // namespace tabvane
