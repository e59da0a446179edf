#include "engine/header.h"

#include <algorithm>

#include "engine/text.h"

namespace tabvane {

namespace {

// The keyword as this language writes it: STUB, or STUB[en].
std::string in_language(std::string_view keyword, std::string_view language) {
    std::string key(keyword);
    if (!language.empty()) key.append("[").append(language).append("]");
    return key;
}

bool is_dimension_list(std::string_view key, std::string_view language) {
    return key == in_language("STUB", language) || key == in_language("HEADING", language);
}

// The statements that handle_statement reads itself, in any language.
bool describes_the_cube(std::string_view key) {
    const auto keyword = keyword_of(key);
    for (const std::string_view known : {"STUB", "HEADING", "VALUES", "CODES", "KEYS", "LANGUAGE", "LANGUAGES"})
        if (keyword == known) return true;
    return false;
}

// LANGUAGE="fi" and LANGUAGES="fi","sv","en", read with the default statements.
void store_languages(std::string_view key, std::string_view list, px_header& header) {
    if (key == "LANGUAGE") {
        if (auto items = split_list(list); !items.empty() && header.language.empty()) header.language = items[0];
    } else if (key == "LANGUAGES" && header.languages.empty()) {
        header.languages = split_list(list);
    }
}

void append_dimensions(std::string_view list, px_header& header) {
    for (auto& name : split_list(list)) header.dimensions.push_back(std::move(name));
}

// The first list given for a name is the one that counts.
template <typename map>
void store_first(map& lists, keyed_list&& list) {
    lists.try_emplace(std::move(list.name), std::move(list.items));
}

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
    if (is_dimension_list(key, language)) append_dimensions(statement.substr(equals + 1), header);
    if (language.empty()) store_languages(key, statement.substr(equals + 1), header);

    if (auto values = parse_keyed_list(statement, in_language("VALUES", language)))
        store_first(header.values, std::move(*values));
    else if (auto codes = parse_keyed_list(statement, in_language("CODES", language)))
        store_first(header.codes, std::move(*codes));
    else if (auto keys = parse_keyed_list(statement, in_language("KEYS", language)))
        store_key_statement(header, std::move(*keys));
    else if (header.keep_other_statements && language.empty() && !describes_the_cube(key))
        header.other_statements.emplace_back(key, statement.substr(equals + 1));
}

std::string_view keyword_of(std::string_view key) {
    return key.substr(0, std::min(key.find('['), key.find('(')));
}

std::vector<std::string> split_px_value(std::string_view value) {
    if (const auto semicolon = value.rfind(';'); semicolon != std::string_view::npos) value = value.substr(0, semicolon);
    std::vector<std::string> items;
    std::string item;
    bool quoted = false;
    bool in_item = false;
    for (const char c : value) {
        if (c == '"') {
            // Strings that follow one another with only blanks between them form one item.
            quoted = !quoted;
            in_item = true;
        } else if (quoted) {
            item += c;
        } else if (c == ',') {
            items.push_back(std::move(item));
            item.clear();
            in_item = false;
        } else if (c != ' ' && c != '\t') {
            item += c;
            in_item = true;
        }
    }
    if (in_item || !items.empty()) items.push_back(std::move(item));
    return items;
}

std::optional<keyed_list> parse_keyed_list(std::string_view statement, std::string_view keyword) {
    if (statement.substr(0, keyword.size()) != keyword) return std::nullopt;
    constexpr std::string_view opening = "(\"";
    if (statement.substr(keyword.size(), opening.size()) != opening) return std::nullopt;
    const auto name_start = keyword.size() + opening.size();

    constexpr std::string_view closing = "\")=";
    const auto name_end = statement.find(closing, name_start);
    if (name_end == std::string_view::npos) return std::nullopt;

    // The list ends at the statement's last semicolon, so a semicolon inside
    // an item stays in it.
    auto list = statement.substr(name_end + closing.size());
    if (const auto semicolon = list.rfind(';'); semicolon != std::string_view::npos)
        list = list.substr(0, semicolon);

    return keyed_list{std::string(trim_px(statement.substr(name_start, name_end - name_start))),
                      split_list(list)};
}

std::vector<std::string> split_list(std::string_view list) {
    std::vector<std::string> items;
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
