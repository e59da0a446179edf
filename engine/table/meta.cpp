#include "engine/table/meta.h"

#include <string>
#include <unordered_map>

#include "engine/text.h"

namespace tabvane {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void skip_blanks(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && is_blank(text[pos])) ++pos;
}

// The position of the first `stop` byte at or after `pos` outside double
// quotes, or the text's size.
std::size_t find_unquoted(std::string_view text, std::size_t pos, std::string_view stops) {
    bool quoted = false;
    for (; pos < text.size(); ++pos) {
        if (text[pos] == '"') quoted = !quoted;
        else if (!quoted && stops.find(text[pos]) != std::string_view::npos) return pos;
    }
    return pos;
}

// ("a", "b") after the keyword: each sub-key ends only at its closing quote.
// False when the parentheses do not close.
bool read_subkeys(std::string_view text, std::size_t& pos, std::vector<std::string_view>& subkeys) {
    ++pos;  // the opening parenthesis
    for (;;) {
        skip_blanks(text, pos);
        if (pos >= text.size()) return false;
        if (text[pos] == '"') {
            const auto close = text.find('"', pos + 1);
            if (close == std::string_view::npos) return false;
            subkeys.push_back(text.substr(pos + 1, close - pos - 1));
            pos = close + 1;
        } else {
            const auto end = std::min(text.find_first_of(",)", pos), text.size());
            subkeys.push_back(trim_spaces_and_tabs(text.substr(pos, end - pos)));
            pos = end;
        }
        skip_blanks(text, pos);
        if (pos >= text.size()) return false;
        if (text[pos] == ')') {
            ++pos;
            return true;
        }
        if (text[pos] != ',') return false;
        ++pos;
    }
}

// Reads one statement from `pos` to its semicolon outside quotes, moving past
// it. False when what stands there is not a statement.
bool read_statement(std::string_view text, std::size_t& pos, meta_statement& statement) {
    const auto end = find_unquoted(text, pos, ";");
    const auto whole = text.substr(pos, end - pos);
    pos = end + 1;
    const auto key_end = std::min(whole.find_first_of("[(="), whole.size());
    statement.keyword = trim_px(whole.substr(0, key_end));
    if (statement.keyword.empty() || key_end == whole.size()) return false;
    std::size_t at = key_end;
    if (whole[at] == '[') {
        const auto close = whole.find(']', at);
        if (close == std::string_view::npos) return false;
        statement.language = whole.substr(at + 1, close - at - 1);
        at = close + 1;
    }
    skip_blanks(whole, at);
    if (at < whole.size() && whole[at] == '(' && !read_subkeys(whole, at, statement.subkeys)) return false;
    skip_blanks(whole, at);
    if (at >= whole.size() || whole[at] != '=') return false;
    statement.value = trim_spaces_and_tabs(whole.substr(at + 1));
    return true;
}

// A piece that is nothing but quoted strings with blanks between them.
bool only_quoted_strings(std::string_view piece) {
    bool quoted = false;
    for (const char c : piece) {
        if (c == '"') quoted = !quoted;
        else if (!quoted && !is_blank(c)) return false;
    }
    return !quoted;
}

// The contents of the quoted strings of `piece`, one after the other.
std::string_view join_strings(std::string_view piece, std::deque<std::string>& joined) {
    std::vector<std::string_view> strings;
    for (std::size_t pos = 0; (pos = piece.find('"', pos)) != std::string_view::npos;) {
        const auto close = piece.find('"', pos + 1);
        strings.push_back(piece.substr(pos + 1, close - pos - 1));
        pos = close + 1;
    }
    if (strings.size() == 1) return strings[0];
    auto& text = joined.emplace_back();
    for (const auto part : strings) text += part;
    return text;
}

}  // namespace

bool describes_the_cube(std::string_view keyword) {
    for (const std::string_view known : {"STUB", "HEADING", "VALUES", "CODES", "KEYS", "LANGUAGE", "LANGUAGES"})
        if (keyword == known) return true;
    return false;
}

std::vector<std::string_view> split_items(std::string_view value, std::deque<std::string>& joined) {
    std::vector<std::string_view> items;
    std::size_t pos = 0;
    while (pos <= value.size()) {
        // A comma inside parentheses, as in TLIST(A1,"2001"-"2011"), does not split.
        std::size_t end = pos;
        int depth = 0;
        for (bool quoted = false; end < value.size(); ++end) {
            const char c = value[end];
            if (c == '"') quoted = !quoted;
            else if (quoted) continue;
            else if (c == '(') ++depth;
            else if (c == ')' && depth > 0) --depth;
            else if (c == ',' && depth == 0) break;
        }
        const auto piece = trim_spaces_and_tabs(value.substr(pos, end - pos));
        if (piece.find('"') != std::string_view::npos && only_quoted_strings(piece))
            items.push_back(join_strings(piece, joined));
        else if (!piece.empty()) items.push_back(piece);
        pos = end + 1;
    }
    return items;
}

std::vector<meta_statement> parse_statements(std::string_view text, std::deque<std::string>& joined) {
    std::vector<meta_statement> statements;
    for (std::size_t pos = 0; pos < text.size();) {
        meta_statement statement;
        if (!read_statement(text, pos, statement)) continue;
        if (!describes_the_cube(statement.keyword)) statement.items = split_items(statement.value, joined);
        statements.push_back(std::move(statement));
    }
    return statements;
}

std::optional<std::string_view> meta_text(const meta_table& meta, std::string_view keyword, std::string& joined) {
    for (const auto& shown : meta.shown) {
        const auto* statement = shown.statement;
        if (statement->keyword != keyword || !statement->subkeys.empty()) continue;
        if (statement->items.size() == 1) return statement->items[0];
        if (statement->items.empty()) return std::nullopt;
        for (const auto item : statement->items) joined.append(joined.empty() ? "" : " ").append(item);
        return joined;
    }
    return std::nullopt;
}

subkey_kind subkey_kind_of(std::string_view keyword, std::size_t count) {
    if (count == 0) return subkey_kind::none;
    for (const std::string_view known : {"VALUENOTE", "VALUENOTEX", "PRECISION"})
        if (keyword == known && count == 2) return subkey_kind::dimension_value;
    for (const std::string_view known : {"CELLNOTE", "CELLNOTEX"})
        if (keyword == known) return subkey_kind::cells_by_labels;
    if (keyword == "DATANOTECELL") return subkey_kind::cells_by_codes;
    for (const std::string_view known :
         {"UNITS", "REFPERIOD", "BASEPERIOD", "STOCKFA", "CFPRICES", "DAYADJ", "SEASADJ", "LAST-UPDATED", "CONTACT"})
        if (keyword == known && count == 1) return subkey_kind::content;
    if (count == 1) return subkey_kind::dimension;
    return subkey_kind::none;
}

namespace {

std::optional<std::uint64_t> position_in(const std::vector<std::string>* items, std::string_view text) {
    if (items == nullptr) return std::nullopt;
    for (std::size_t p = 0; p < items->size(); ++p)
        if ((*items)[p] == text) return p;
    return std::nullopt;
}

std::optional<std::uint64_t> dimension_named(const cube_names& names, std::string_view name) {
    for (std::size_t d = 0; d < names.names.size(); ++d)
        if (names.names[d] == name) return d;
    return std::nullopt;
}

// The positions that a statement's sub-keys name, in the names of its language.
std::vector<std::optional<std::uint64_t>> resolve(const meta_statement& statement, subkey_kind kind,
                                                  const cube_names& names, std::optional<std::size_t> content) {
    const auto& subkeys = statement.subkeys;
    std::vector<std::optional<std::uint64_t>> positions(subkeys.size());
    switch (kind) {
        case subkey_kind::none:
            break;
        case subkey_kind::dimension:
            positions[0] = dimension_named(names, subkeys[0]);
            break;
        case subkey_kind::dimension_value:
            positions[0] = dimension_named(names, subkeys[0]);
            if (positions[0]) positions[1] = position_in(names.labels[*positions[0]], subkeys[1]);
            break;
        case subkey_kind::content:
            if (content) positions[0] = position_in(names.labels[*content], subkeys[0]);
            break;
        case subkey_kind::cells_by_labels:
        case subkey_kind::cells_by_codes:
            for (std::size_t d = 0; d < subkeys.size() && d < names.names.size(); ++d) {
                if (subkeys[d] == "*") continue;
                const auto* items = kind == subkey_kind::cells_by_codes ? names.codes[d] : names.labels[d];
                positions[d] = position_in(items, subkeys[d]);
            }
            break;
    }
    return positions;
}

// The text of a value position in the language read.
std::string_view label_of(const cube_names& own, std::size_t dimension, std::uint64_t position, bool codes) {
    const auto* items = codes ? own.codes[dimension] : own.labels[dimension];
    return items != nullptr && position < items->size() ? std::string_view((*items)[position]) : std::string_view();
}

void name_in_language(shown_statement& shown, const cube_names& own, std::optional<std::size_t> content) {
    shown.subkeys = shown.statement->subkeys;
    for (std::size_t i = 0; i < shown.subkeys.size(); ++i) {
        if (!shown.positions[i]) continue;
        const auto at = *shown.positions[i];
        switch (shown.kind) {
            case subkey_kind::dimension:
                shown.subkeys[i] = own.names[at];
                break;
            case subkey_kind::dimension_value:
                shown.subkeys[i] = i == 0 ? own.names[at] : label_of(own, *shown.positions[0], at, false);
                break;
            case subkey_kind::content:
                shown.subkeys[i] = label_of(own, *content, at, false);
                break;
            case subkey_kind::cells_by_labels:
            case subkey_kind::cells_by_codes:
                shown.subkeys[i] = label_of(own, i, at, shown.kind == subkey_kind::cells_by_codes);
                break;
            case subkey_kind::none:
                break;
        }
    }
}

// The key under which a language's statement takes the place of a default
// one: the keyword, and for each sub-key the position it names or its text.
std::string key_of(const meta_statement& statement, const std::vector<std::optional<std::uint64_t>>& positions) {
    std::string key(statement.keyword);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        key += '\x1f';
        if (positions[i]) key += "#" + std::to_string(*positions[i]);
        else key.append(statement.subkeys[i]);
    }
    return key;
}

// CONTVARIABLE's dimension: the language's own statement, else the default one.
std::optional<std::size_t> find_content_dimension(const meta_table& meta, std::string_view language, bool translated,
                                                  const cube_names& own, const cube_names& base) {
    std::optional<std::size_t> found;
    for (const auto& statement : meta.statements) {
        if (statement.keyword != "CONTVARIABLE" || !statement.subkeys.empty() || statement.items.empty()) continue;
        const bool is_own = translated && statement.language == language;
        if (!statement.language.empty() && !is_own) continue;
        const auto at = dimension_named(is_own ? own : base, statement.items[0]);
        if (is_own && at) return at;
        if (!found) found = at;
    }
    return found;
}

}  // namespace

meta_table read_meta(const header_statements& header, std::string_view language, std::string_view default_language,
                     const cube_names& own, const cube_names& base) {
    meta_table meta;
    for (const auto text : header.statements)
        for (auto& statement : parse_statements(text, meta.joined)) meta.statements.push_back(std::move(statement));
    const bool translated = !language.empty() && language != default_language;
    meta.content_dimension = find_content_dimension(meta, language, translated, own, base);
    // Each keyword and what it names once, at its first place; the language's
    // own statement takes the place of the default one.
    std::unordered_map<std::string, std::size_t> place;
    for (const auto& statement : meta.statements) {
        if (describes_the_cube(statement.keyword)) continue;
        const bool is_own = translated && statement.language == language;
        if (!statement.language.empty() && !is_own) continue;
        shown_statement shown{&statement, subkey_kind_of(statement.keyword, statement.subkeys.size()), {}, {}};
        shown.positions = resolve(statement, shown.kind, is_own ? own : base, meta.content_dimension);
        name_in_language(shown, own, meta.content_dimension);
        const auto [known, added] = place.try_emplace(key_of(statement, shown.positions), meta.shown.size());
        if (added) meta.shown.push_back(std::move(shown));
        else if (is_own) meta.shown[known->second] = std::move(shown);
    }
    return meta;
}

}  // namespace tabvane
