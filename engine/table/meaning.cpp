#include "engine/table/meaning.h"

#include <cctype>
#include <unordered_map>

#include "engine/text.h"

namespace tabvane {

namespace {

// The items of a statement joined by spaces.
std::string joined_items(const meta_statement& statement) {
    std::string text;
    for (const auto item : statement.items) text.append(text.empty() ? "" : " ").append(item);
    return text;
}

px_note note_of(const meta_statement& statement) {
    return {joined_items(statement), !statement.keyword.empty() && statement.keyword.back() == 'X'};
}

std::optional<int> number_of(const meta_statement& statement) {
    if (statement.items.size() != 1) return std::nullopt;
    const auto text = statement.items[0];
    if (text.empty() || text.size() > 6) return std::nullopt;
    int number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

// DATASYMBOL1 to 6 stand for one to six full stops, NIL for "-", SUM for seven.
std::optional<std::string> stored_symbol(std::string_view keyword) {
    constexpr std::string_view prefix = "DATASYMBOL";
    if (keyword.substr(0, prefix.size()) != prefix) return std::nullopt;
    const auto rest = keyword.substr(prefix.size());
    if (rest == "NIL") return std::string("-");
    if (rest == "SUM") return std::string(7, '.');
    if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '6')
        return std::string(static_cast<std::size_t>(rest[0] - '0'), '.');
    return std::nullopt;
}

// HIERARCHIES("region")="00","00":"01",...: a root alone, a child after its
// parent and a colon; both by code or by label.
void read_hierarchy(const meta_statement& statement, const cube_dimension& dimension, dimension_meaning& meaning) {
    std::unordered_map<std::string_view, std::uint64_t> position;
    for (std::size_t p = 0; p < dimension.labels.size(); ++p) position.try_emplace(dimension.labels[p], p);
    for (std::size_t p = 0; p < dimension.codes.size(); ++p) position.try_emplace(dimension.codes[p], p);
    for (const auto item : statement.items) {
        const auto colon = item.find("\":\"");
        if (colon == std::string_view::npos) continue;
        const auto parent = position.find(trim_px(item.substr(0, colon)));
        const auto child = position.find(trim_px(item.substr(colon + 3)));
        if (parent != position.end() && child != position.end())
            meaning.parents.emplace_back(child->second, parent->second);
    }
}

void read_elimination(const meta_statement& statement, dimension_meaning& meaning) {
    if (trim_spaces_and_tabs(statement.value) == "YES") meaning.eliminated.how = elimination::kind::yes;
    else if (!statement.items.empty()) meaning.eliminated = {elimination::kind::value, joined_items(statement)};
}

void read_time(const meta_statement& statement, const cube_dimension& dimension, dimension_meaning& meaning) {
    const auto list = read_timeval(statement.value);
    time_axis axis;
    axis.unit = list.unit;
    axis.problem = list.problem;
    if (axis.problem.empty())
        axis.first_days =
            periods_of(list, dimension.has_codes ? dimension.codes : dimension.labels, dimension.labels, axis.problem);
    meaning.time = std::move(axis);
}

void read_dimension_statement(const shown_statement& shown, const std::vector<cube_dimension>& dimensions,
                              table_meaning& meaning) {
    const auto& statement = *shown.statement;
    const auto at = static_cast<std::size_t>(*shown.positions[0]);
    auto& dimension = meaning.dimensions[at];
    const auto keyword = statement.keyword;
    if (keyword == "NOTE" || keyword == "NOTEX") dimension.notes.push_back(note_of(statement));
    else if (keyword == "ELIMINATION") read_elimination(statement, dimension);
    else if (keyword == "VARIABLE-TYPE") dimension.variable_type = joined_items(statement);
    else if (keyword == "DOMAIN") dimension.domain = joined_items(statement);
    else if (keyword == "MAP") dimension.map = joined_items(statement);
    else if (keyword == "TIMEVAL") read_time(statement, dimensions[at], dimension);
    else if (keyword == "HIERARCHIES") read_hierarchy(statement, dimensions[at], dimension);
}

void read_value_statement(const shown_statement& shown, table_meaning& meaning) {
    if (!shown.positions[0] || !shown.positions[1]) return;
    auto& dimension = meaning.dimensions[static_cast<std::size_t>(*shown.positions[0])];
    const auto& statement = *shown.statement;
    const auto position = *shown.positions[1];
    if (statement.keyword == "PRECISION") {
        if (const auto digits = number_of(statement)) dimension.precision.emplace_back(position, *digits);
    } else {
        dimension.value_notes.emplace_back(position, note_of(statement));
    }
}

void read_cell_note(const shown_statement& shown, std::size_t dimensions, table_meaning& meaning) {
    const auto& statement = *shown.statement;
    if (statement.subkeys.size() != dimensions) return;
    cell_note note;
    for (std::size_t d = 0; d < dimensions; ++d) {
        if (statement.subkeys[d] == "*") note.positions.emplace_back();
        else if (shown.positions[d]) note.positions.push_back(shown.positions[d]);
        else return;  // names no value of the cube
    }
    note.note = note_of(statement);
    note.by_codes = shown.kind == subkey_kind::cells_by_codes;
    meaning.cell_notes.push_back(std::move(note));
}

void read_table_statement(const meta_statement& statement, table_meaning& meaning) {
    const auto keyword = statement.keyword;
    if (keyword == "NOTE" || keyword == "NOTEX") meaning.notes.push_back(note_of(statement));
    else if (keyword == "DECIMALS") meaning.decimals = number_of(statement);
    else if (keyword == "SHOWDECIMALS") meaning.showdecimals = number_of(statement);
    else if (keyword == "DATANOTESUM") meaning.datanotesum = joined_items(statement);
    else if (const auto symbol = stored_symbol(keyword)) meaning.symbols.emplace_back(*symbol, joined_items(statement));
}

// The table's unit: its own UNITS where no content has one, else the one
// unit that every content shares; none where they differ. A content without
// UNITS of its own is in the table's.
void settle_units(const meta_table& meta, table_meaning& meaning) {
    std::string joined;
    const auto table_units = meta_text(meta, "UNITS", joined);
    if (meaning.content_dimension) {
        const auto& contents = meaning.contents;
        meaning.content_units.assign(contents.size(), std::string(table_units.value_or("")));
        bool any = false;
        for (std::size_t p = 0; p < contents.size(); ++p)
            for (const auto& [keyword, text] : contents[p])
                if (keyword == "UNITS") {
                    meaning.content_units[p] = text;
                    any = true;
                }
        if (any) {
            bool same = true;
            for (const auto& unit : meaning.content_units) same = same && unit == meaning.content_units.front();
            if (same && !meaning.content_units.empty()) meaning.units = meaning.content_units.front();
            return;
        }
        meaning.content_units.clear();
    }
    if (table_units) meaning.units = std::string(*table_units);
}

}  // namespace

std::vector<const std::vector<day_number>*> time_days(const table_meaning& meaning) {
    std::vector<const std::vector<day_number>*> days;
    for (const auto& dimension : meaning.dimensions)
        days.push_back(dimension.time && dimension.time->problem.empty() ? &dimension.time->first_days : nullptr);
    return days;
}

table_meaning read_meaning(const meta_table& meta, const std::vector<cube_dimension>& dimensions) {
    table_meaning meaning;
    meaning.dimensions.resize(dimensions.size());
    meaning.content_dimension = meta.content_dimension;
    if (meaning.content_dimension) meaning.contents.resize(dimensions[*meaning.content_dimension].labels.size());
    for (const auto& shown : meta.shown) {
        const auto& statement = *shown.statement;
        switch (shown.kind) {
            case subkey_kind::none:
                read_table_statement(statement, meaning);
                break;
            case subkey_kind::dimension:
                if (shown.positions[0]) read_dimension_statement(shown, dimensions, meaning);
                break;
            case subkey_kind::dimension_value:
                read_value_statement(shown, meaning);
                break;
            case subkey_kind::content:
                if (shown.positions[0] && *shown.positions[0] < meaning.contents.size())
                    meaning.contents[*shown.positions[0]].emplace_back(std::string(statement.keyword),
                                                                       joined_items(statement));
                break;
            case subkey_kind::cells_by_labels:
            case subkey_kind::cells_by_codes:
                read_cell_note(shown, dimensions.size(), meaning);
                break;
        }
    }
    settle_units(meta, meaning);
    return meaning;
}

std::string field_name(std::string_view keyword) {
    std::string name;
    for (const char c : keyword)
        name += c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

content_description describe_content(const table_meaning& meaning, std::size_t position) {
    content_description described;
    for (const auto& [keyword, value] : meaning.contents[position])
        described.fields.emplace_back(field_name(keyword), value);
    described.decimals = meaning.decimals;
    for (const auto& [at, digits] : meaning.dimensions[*meaning.content_dimension].precision)
        if (at == position) described.precision = digits;
    return described;
}

std::optional<std::string_view> selected_item(const cell_note& note, const std::vector<cube_dimension>& dimensions,
                                              std::size_t d) {
    if (!note.positions[d]) return std::nullopt;
    const auto& dimension = dimensions[d];
    return item_at(note.by_codes ? dimension.shown_codes() : dimension.labels, *note.positions[d]);
}

}  // namespace tabvane
