// The header of a PX text as statements, and the parts of a statement's key.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace tabvane {

// Every complete statement before the data section, in file order. A
// statement on one line is a view of that line; one over several lines has
// its lines joined by single spaces, and is kept in `joined`.
struct header_statements {
    std::vector<std::string_view> statements;
    std::deque<std::string> joined;
    std::size_t data_start = 0;  // just past the "DATA=" that opens the data section
};

// The statements of `text`, up to the first line that begins with "DATA="
// outside double quotes; values on that line are data too. Throws when
// there is no such line.
header_statements split_header(std::string_view text);

// True when the line holds a semicolon outside double quotes, the scan
// starting in the quote state that the line begins in.
bool statement_ends(std::string_view line, bool starts_inside_quotes);

// The keyword of a key and the language that follows it at once:
// VALUES[en]("a") gives VALUES, en and ("a"). The keyword runs to the first
// [, ( or = (or the end); without a [ right after it there is no language.
struct key_head {
    std::string_view keyword;
    std::string_view language;
    bool has_language = false;
    std::string_view rest;
};
key_head read_key_head(std::string_view text);

// True when `head` is KEYWORD in `language`: KEYWORD[language], or the bare
// KEYWORD for the default language (empty).
inline bool in_language(const key_head& head, std::string_view keyword, std::string_view language) {
    return head.keyword == keyword && head.has_language == !language.empty() && head.language == language;
}

}  // namespace tabvane
