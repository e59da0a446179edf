#include "engine/sinks/px_from_rows.h"

#include <algorithm>
#include <memory>

#include "engine/errors.h"
#include "engine/table/statements.h"
#include "engine/table/time.h"
#include "engine/text.h"

namespace tabvane {

namespace {

// Keywords whose values are numbers, written bare.
bool holds_numbers(std::string_view keyword) {
    for (const std::string_view known : {"DECIMALS", "SHOWDECIMALS", "PRECISION", "PRESTEXT", "HIERARCHYLEVELS",
                                         "HIERARCHYLEVELSOPEN", "ROUNDING", "DEFAULT-GRAPH"})
        if (keyword == known) return true;
    return false;
}

bool is_integer(std::string_view text) {
    if (!text.empty() && text[0] == '-') text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::vector<px_item> texts(const std::vector<std::string>& values) {
    std::vector<px_item> items;
    for (const auto& value : values) items.push_back({px_text(value), true});
    return items;
}

px_statement text_statement(std::string_view keyword, std::string_view text) {
    return make_statement(keyword, {}, {}, {{px_text(text), true}});
}

std::string combination_of(const row_table& table, std::uint64_t row) {
    std::string shown;
    for (const auto& dimension : table.dimensions) {
        if (!shown.empty()) shown += ", ";
        shown += dimension.name + "='" + dimension.labels[dimension.positions[row]] + "'";
    }
    return shown;
}

// For each cell in cube order, the row that holds it plus one; 0 for none.
std::vector<std::uint32_t> place_rows(const row_table& table) {
    std::uint64_t cells = 1;
    for (const auto& dimension : table.dimensions)
        if (__builtin_mul_overflow(cells, dimension.labels.size(), &cells)) fail_too_many_cells();
    std::vector<std::uint32_t> rows(cells, 0);
    for (std::uint64_t row = 0; row < table.rows; ++row) {
        std::uint64_t cell = 0;
        for (const auto& dimension : table.dimensions) cell = cell * dimension.labels.size() + dimension.positions[row];
        if (rows[cell] != 0) fail_combination_twice(combination_of(table, row), rows[cell] - 1, row);
        rows[cell] = static_cast<std::uint32_t>(row + 1);
    }
    return rows;
}

// What the values need: the most digits after the point of any number, up
// to 15, as DECIMALS counts them, and whether all are ASCII. Every token is
// made here once, so that one that cannot be made fails before writing.
struct token_scan {
    int decimals = 0;
    bool ascii = true;
};

token_scan scan_tokens(const row_table& table) {
    token_scan scan;
    std::string token;
    for (std::uint64_t row = 0; row < table.rows; ++row) {
        token.clear();
        table.token_of(row, token);
        if (token[0] == '"') {
            scan.ascii = scan.ascii && std::all_of(token.begin(), token.end(),
                                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            continue;
        }
        const auto point = token.find('.');
        if (point == std::string::npos) continue;
        const auto end = std::min(token.find_first_of("eE"), token.size());
        scan.decimals = std::max(scan.decimals, static_cast<int>(end - point - 1));
    }
    scan.decimals = std::min(scan.decimals, 15);
    return scan;
}

std::string joined_names(const row_table& table) {
    std::string names;
    for (std::size_t d = 0; d < table.dimensions.size(); ++d) {
        if (d > 0) names += d + 1 == table.dimensions.size() ? " and " : ", ";
        names += table.dimensions[d].name;
    }
    return names;
}

void add_time(const row_table& table, const std::pair<std::string, std::string>& time,
              std::vector<px_statement>& statements) {
    const auto unit = time_unit_of(time.second);
    const auto found = std::find_if(table.dimensions.begin(), table.dimensions.end(),
                                    [&](const row_dimension& d) { return d.name == time.first; });
    if (found == table.dimensions.end()) fail_no_column(time.first, "time=", joined_names(table));
    const auto& periods = found->codes.empty() ? found->labels : found->codes;
    for (const auto& period : periods)
        if (!period_start(unit, period)) fail_not_a_period(period, std::string(1, unit), found->name);
    std::vector<px_item> items{{std::string("TLIST(") + unit + "1)", false}};
    for (const auto& period : periods) items.push_back({px_text(period), true});
    statements.push_back(make_statement("TIMEVAL", {}, {px_text(found->name)}, items));
}

void add_dimensions(const row_table& table, std::vector<px_statement>& statements) {
    std::vector<px_item> stub, heading;
    for (std::size_t d = 0; d < table.dimensions.size(); ++d)
        (d < table.stub ? stub : heading).push_back({px_text(table.dimensions[d].name), true});
    if (!stub.empty()) statements.push_back(make_statement("STUB", {}, {}, stub));
    if (!heading.empty()) statements.push_back(make_statement("HEADING", {}, {}, heading));
    for (const auto& dimension : table.dimensions) {
        const std::vector<std::string> name{px_text(dimension.name)};
        statements.push_back(make_statement("VALUES", {}, name, texts(dimension.labels)));
        if (!dimension.codes.empty()) statements.push_back(make_statement("CODES", {}, name, texts(dimension.codes)));
    }
}

void add_units(const row_metadata& metadata, std::vector<px_statement>& statements) {
    if (metadata.content_units.empty()) {
        statements.push_back(text_statement("UNITS", metadata.units.value_or("number")));
        return;
    }
    statements.push_back(text_statement("CONTVARIABLE", *metadata.content_dimension));
    for (const auto& [content, unit] : metadata.content_units)
        statements.push_back(make_statement("UNITS", {}, {px_text(content)}, {{px_text(unit), true}}));
}

// Keywords that the table's columns give, or the writer itself.
bool given_by_the_table(std::string_view keyword) {
    for (const std::string_view known :
         {"STUB", "HEADING", "VALUES", "CODES", "TIMEVAL", "KEYS", "DATA", "CHARSET", "CODEPAGE"})
        if (keyword == known) return true;
    return false;
}

// KEYWORD[language]("sub","keys")=, which a statement of that head starts with.
std::string head_of(const px_statement& statement) { return statement.text.substr(0, statement.text.size() - 1); }

// Each entry of meta= in place of a statement with the same head, or after the others.
void add_meta(const std::vector<meta_entry>& entries, std::vector<px_statement>& statements) {
    for (const auto& entry : entries) {
        const auto head = read_key_head(entry.key);
        if (given_by_the_table(head.keyword))
            fail_bad_metadata("meta= cannot give " + std::string(head.keyword) +
                              ": the table's columns and write()'s keywords give it");
        std::vector<px_item> items;
        for (const auto& item : entry.items) items.push_back(meta_item(head.keyword, item));
        std::vector<std::string> subkeys;
        for (const auto& subkey : entry.subkeys) subkeys.push_back(px_text(subkey));
        auto statement = make_statement(head.keyword, head.language, subkeys, items);
        const auto start = head_of(make_statement(head.keyword, head.language, subkeys, {}));
        const auto same = std::find_if(statements.begin(), statements.end(), [&](const px_statement& other) {
            return other.text.compare(0, start.size(), start) == 0;
        });
        if (same != statements.end()) *same = std::move(statement);
        else statements.push_back(std::move(statement));
    }
}

// The statements that write()'s keywords give, a default where one is missing.
std::vector<px_statement> statements_of(const row_table& table, const row_metadata& metadata, int most_decimals) {
    std::vector<px_statement> statements;
    const auto matrix = metadata.matrix.value_or("table");
    const auto contents = metadata.contents ? *metadata.contents : metadata.title.value_or(table.value_name);
    statements.push_back(text_statement("AXIS-VERSION", "2013"));
    if (metadata.language) statements.push_back(text_statement("LANGUAGE", *metadata.language));
    const auto decimals = metadata.decimals ? *metadata.decimals : most_decimals;
    statements.push_back(make_statement("DECIMALS", {}, {}, {{std::to_string(decimals), false}}));
    statements.push_back(text_statement("MATRIX", matrix));
    statements.push_back(text_statement("SUBJECT-CODE", metadata.subject_code.value_or(matrix)));
    statements.push_back(text_statement("SUBJECT-AREA", metadata.subject_area.value_or(contents)));
    statements.push_back(text_statement("TITLE", metadata.title.value_or(contents + " by " + joined_names(table))));
    statements.push_back(text_statement("CONTENTS", contents));
    add_units(metadata, statements);
    add_dimensions(table, statements);
    if (metadata.time) add_time(table, *metadata.time, statements);
    if (metadata.source) statements.push_back(text_statement("SOURCE", *metadata.source));
    add_meta(metadata.meta, statements);
    return statements;
}

}  // namespace

std::uint32_t value_index::add(std::string_view text) {
    const auto [entry, added] = numbers.try_emplace(std::string(text), static_cast<std::uint32_t>(texts.size()));
    if (added) texts.push_back(entry->first);
    return entry->second;
}

std::string px_text(std::string_view text) {
    std::string shown(text);
    std::replace(shown.begin(), shown.end(), '"', '\'');
    return shown;
}

px_item meta_item(std::string_view keyword, std::string_view text) {
    const bool bare = text == "YES" || text == "NO" || (text.substr(0, 6) == "TLIST(" && text.back() == ')') ||
                      (holds_numbers(keyword) && is_integer(text));
    return {bare ? std::string(text) : px_text(text), !bare};
}

char time_unit_of(std::string_view unit) {
    if (unit.size() != 1 || std::string_view("AHQMWD").find(unit[0]) == std::string_view::npos) fail_time_unit(unit);
    return unit[0];
}

px_description describe_rows(const row_table& table, const row_metadata& metadata) {
    auto rows = std::make_shared<const std::vector<std::uint32_t>>(place_rows(table));
    const auto scan = scan_tokens(table);
    px_description description;
    description.statements = statements_of(table, metadata, scan.decimals);
    description.values_per_line = 1;
    for (auto d = table.stub; d < table.dimensions.size(); ++d)
        description.values_per_line *= table.dimensions[d].labels.size();
    description.ascii_data = scan.ascii;
    description.write_data = [&table, rows](px_data_output& out) {
        std::string token;
        for (const auto row : *rows) {
            if (row == 0) {
                out.value("\"..\"");
                continue;
            }
            token.clear();
            table.token_of(row - 1, token);
            out.value(token);
        }
    };
    return description;
}

}  // namespace tabvane
