#include "engine/table/header.h"

#include "engine/table/statements.h"
#include "engine/text.h"

namespace tabvane {

namespace {

bool is_dimension_list(std::string_view key, std::string_view language, bool& heading) {
    const auto head = read_key_head(key);
    if (!head.rest.empty()) return false;
    heading = in_language(head, "HEADING", language);
    return heading || in_language(head, "STUB", language);
}

// LANGUAGE="fi" and LANGUAGES="fi","sv","en", read with the default statements.
void store_languages(std::string_view key, std::string_view list, px_header& header) {
    if (key == "LANGUAGE") {
        if (auto items = split_list(list); !items.empty() && header.language.empty()) header.language = items[0];
    } else if (key == "LANGUAGES" && header.languages.empty()) {
        header.languages = split_list(list);
    }
}

void append_dimensions(std::string_view list, bool heading, px_header& header) {
    auto names = split_list(list);
    header.parts.push_back({heading, names.size()});
    for (auto& name : names) header.dimensions.push_back(std::move(name));
}

// The first list given for a name is the one that counts.
void store_first(list_map& lists, keyed_list&& list) { lists.try_emplace(std::move(list.name), std::move(list.items)); }

// KEYS("name")=VALUES or =CODES; the first for a name counts, and any other
// form is passed over.
void store_key_statement(px_header& header, keyed_list&& list) {
    if (list.items.size() != 1 || (list.items[0] != "VALUES" && list.items[0] != "CODES")) return;
    if (!header.key_names.insert(list.name).second) return;
    header.keys.push_back({std::move(list.name), list.items[0] == "CODES"});
}

}  // namespace

void handle_statement(std::string_view statement, px_header& header, std::string_view language) {
    const auto equals = statement.find('=');
    if (equals == std::string_view::npos) return;  // not a statement we read

    // The list of a dimension statement runs to the end: trimming its items
    // removes the terminating semicolon.
    const auto key = trim_px(statement.substr(0, equals));
    bool heading = false;
    if (is_dimension_list(key, language, heading)) append_dimensions(statement.substr(equals + 1), heading, header);
    if (language.empty()) store_languages(key, statement.substr(equals + 1), header);

    if (auto values = parse_keyed_list(statement, "VALUES", language)) store_first(header.values, std::move(*values));
    else if (auto codes = parse_keyed_list(statement, "CODES", language)) store_first(header.codes, std::move(*codes));
    else if (auto keys = parse_keyed_list(statement, "KEYS", language)) store_key_statement(header, std::move(*keys));
}

std::optional<keyed_list> parse_keyed_list(std::string_view statement, std::string_view keyword,
                                           std::string_view language) {
    const auto head = read_key_head(statement);
    constexpr std::string_view opening = "(\"";
    if (!in_language(head, keyword, language) || head.rest.substr(0, opening.size()) != opening) return std::nullopt;
    const auto name_start = static_cast<std::size_t>(head.rest.data() - statement.data()) + opening.size();

    constexpr std::string_view closing = "\")=";
    const auto name_end = statement.find(closing, name_start);
    if (name_end == std::string_view::npos) return std::nullopt;

    // The list ends at the statement's last semicolon, so a semicolon inside
    // an item stays in it.
    auto list = statement.substr(name_end + closing.size());
    if (const auto semicolon = list.rfind(';'); semicolon != std::string_view::npos) list = list.substr(0, semicolon);

    return keyed_list{std::string(trim_px(statement.substr(name_start, name_end - name_start))), split_list(list)};
}

item_list split_list(std::string_view list) {
    item_list items;
    auto keep = [&items](std::string_view piece) {
        if (const auto item = trim_px(piece); !item.empty()) items.emplace_back(item);
    };
    bool quoted = false;
    std::size_t piece_start = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == '"') {
            quoted = !quoted;
        } else if (list[i] == ',' && !quoted) {
            keep(list.substr(piece_start, i - piece_start));
            piece_start = i + 1;
        }
    }
    keep(list.substr(piece_start));
    return items;
}

}  // namespace tabvane
