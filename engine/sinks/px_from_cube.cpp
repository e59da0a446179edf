#include "engine/sinks/px_from_cube.h"

#include <algorithm>

#include "engine/cells/walk.h"
#include "engine/table/meta.h"

namespace tabvane {

namespace {

std::vector<px_item> quoted_items(const item_list& texts) {
    std::vector<px_item> items;
    for (const auto& text : texts) items.push_back({text, true});
    return items;
}

// STUB and HEADING as the parts named the dimensions, then each one's lists
// and KEYS, in the language read.
void add_cube_statements(const px_cube& cube, std::vector<px_statement>& statements) {
    if (!cube.language.empty()) statements.push_back(make_statement("LANGUAGE", {}, {}, {{cube.language, true}}));
    std::size_t at = 0;
    for (const auto& part : cube.parts) {
        std::vector<px_item> names;
        for (std::size_t d = at; d < at + part.names && d < cube.dimensions.size(); ++d)
            names.push_back({cube.dimensions[d].name, true});
        statements.push_back(make_statement(part.heading ? "HEADING" : "STUB", {}, {}, names));
        at += part.names;
    }
    for (const auto& dimension : cube.dimensions) {
        if (dimension.has_values)
            statements.push_back(make_statement("VALUES", {}, {dimension.name}, quoted_items(dimension.labels)));
        if (dimension.has_codes)
            statements.push_back(make_statement("CODES", {}, {dimension.name}, quoted_items(dimension.codes)));
    }
    for (const auto& key : cube.keys)
        statements.push_back(make_statement("KEYS", {}, {key.name}, {{key.by_codes ? "CODES" : "VALUES", false}}));
}

// Every other statement as the language read shows it: under its own
// keyword, its sub-keys named in that language, its value as written.
void add_shown_statements(const px_cube& cube, std::vector<px_statement>& statements) {
    for (const auto& shown : cube.meta.shown) {
        const auto& statement = *shown.statement;
        std::string text(statement.keyword);
        for (std::size_t s = 0; s < shown.subkeys.size(); ++s)
            text.append(s == 0 ? "(\"" : ",\"").append(shown.subkeys[s]).append("\"");
        if (!shown.subkeys.empty()) text += ')';
        text.append("=").append(statement.value).append(";");
        statements.push_back({std::string(statement.keyword), !shown.subkeys.empty(), std::move(text)});
    }
}

// The values on a line: those of the dimensions after the last one of the stub.
std::uint64_t values_per_line(const px_cube& cube) {
    if (cube.is_keyed()) return cube.plan.cells_per_line;
    std::vector<bool> heading;
    for (const auto& part : cube.parts) heading.insert(heading.end(), part.names, part.heading);
    std::uint64_t values = 1;
    for (auto d = cube.dimensions.size(); d-- > 0 && d < heading.size() && heading[d];)
        if (__builtin_mul_overflow(values, cube.dimensions[d].length(), &values)) return 1;
    return values;
}

// Hands the data section's tokens on, as the walk reads them.
struct token_copier {
    px_data_output& out;

    bool take_values(value_scanner& scanner, std::uint64_t& left) {
        std::string_view value;
        bool quoted = false;
        while (left > 0 && scanner.next(value, quoted)) {
            out.value(value);
            --left;
        }
        return left > 0;
    }
    bool take_zeros(std::uint64_t, std::uint64_t&) { return false; }
};

void copy_tokens(const px_cube& cube, px_data_output& out) {
    if (!cube.is_keyed()) {
        token_copier copier{out};
        walk_piece(cube, whole_cube(cube), copier);
        return;
    }
    // A KEYS file keeps its lines: the combinations it leaves out stay out.
    for (const auto& line : cube.plan.lines) {
        out.keys(line.keys);
        value_scanner scanner(line.values);
        std::string_view value;
        bool quoted = false;
        while (scanner.next(value, quoted)) out.value(value);
    }
}

}  // namespace

px_description describe_cube(const px_cube& cube, px_languages languages) {
    px_description description;
    if (languages == px_languages::all) {
        for (const auto text : cube.header.statements) description.statements.push_back(written_statement(text));
    } else {
        add_cube_statements(cube, description.statements);
        add_shown_statements(cube, description.statements);
    }
    description.values_per_line = values_per_line(cube);
    description.write_data = [&cube](px_data_output& out) { copy_tokens(cube, out); };
    description.ascii_data =
        std::all_of(cube.data.begin(), cube.data.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return description;
}

}  // namespace tabvane
