// The statements that do not describe the cube's shape (TITLE, NOTE,
// UNITS("content"), ...), read with the format's quoting.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/statements.h"

namespace tabvane {

// KEYWORD[language]("sub","keys")=items; the texts are views into the
// file's text, or into the meta table that holds them.
struct meta_statement {
    std::string_view keyword;
    std::string_view language;  // empty for the default language
    std::vector<std::string_view> subkeys;
    std::string_view value;     // as written, without the final semicolon
    // The value's items: split at commas outside quotes and parentheses,
    // quoted strings that follow one another joined, an unquoted item as
    // written without the blanks at its ends.
    std::vector<std::string_view> items;
};

struct meta_table {
    std::deque<std::string> joined;      // items made of several quoted strings
    std::vector<meta_statement> statements;  // every statement of every language, in file order
    // The statements shown in the language read: its own, and the default
    // ones where it has none; in the order that each first appears.
    std::vector<const meta_statement*> shown;
};

// True for the keywords that the header reads itself: STUB, HEADING, VALUES,
// CODES, KEYS, LANGUAGE and LANGUAGES.
bool describes_the_cube(std::string_view keyword);

// Reads every statement; `language` is the one read (as the file spells it)
// and `default_language` the file's LANGUAGE.
meta_table read_meta(const header_statements& header, std::string_view language, std::string_view default_language);

// The items of the shown statement `keyword` without sub-keys (TITLE, UNITS,
// ...): the one item as it is, several joined by spaces in `joined`. None
// when there is no such statement or it holds nothing.
std::optional<std::string_view> meta_text(const meta_table& meta, std::string_view keyword, std::string& joined);

// The items of a value, as meta_statement::items describes them; texts made
// of several strings are kept in `joined`.
std::vector<std::string_view> split_items(std::string_view value, std::deque<std::string>& joined);

// The statements that one statement text holds: usually one, more where
// several stand on one line.
std::vector<meta_statement> parse_statements(std::string_view text, std::deque<std::string>& joined);

}  // namespace tabvane
