#include "engine/table/meta.h"

#include <map>
#include <tuple>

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
        else if (!piece.empty())
            items.push_back(piece);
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
    for (const auto* statement : meta.shown) {
        if (statement->keyword != keyword || !statement->subkeys.empty()) continue;
        if (statement->items.size() == 1) return statement->items[0];
        if (statement->items.empty()) return std::nullopt;
        for (const auto item : statement->items) joined.append(joined.empty() ? "" : " ").append(item);
        return joined;
    }
    return std::nullopt;
}

meta_table read_meta(const header_statements& header, std::string_view language, std::string_view default_language) {
    meta_table meta;
    for (const auto text : header.statements)
        for (auto& statement : parse_statements(text, meta.joined)) meta.statements.push_back(std::move(statement));
    const bool translated = !language.empty() && language != default_language;
    // Each keyword and sub-keys once, at its first place; the language's own
    // statement takes the place of the default one.
    std::map<std::tuple<std::string_view, std::vector<std::string_view>>, std::size_t> place;
    for (const auto& statement : meta.statements) {
        if (describes_the_cube(statement.keyword)) continue;
        const bool own = translated && statement.language == language;
        if (!statement.language.empty() && !own) continue;
        const auto [known, added] = place.try_emplace({statement.keyword, statement.subkeys}, meta.shown.size());
        if (added) meta.shown.push_back(&statement);
        else if (own) meta.shown[known->second] = &statement;
    }
    return meta;
}

}  // namespace tabvane
