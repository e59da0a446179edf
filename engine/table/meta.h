// The statements that do not describe the cube's shape (TITLE, NOTE,
// UNITS("content"), ...), read with the format's quoting.
#pragma once

#include <cstdint>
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
    std::string_view value;  // as written, without the final semicolon
    // The value's items: split at commas outside quotes and parentheses,
    // quoted strings that follow one another joined, an unquoted item as
    // written without the blanks at its ends.
    std::vector<std::string_view> items;
};

// What a statement's sub-keys name: dimensions by name, their values by
// label or code, or a content (a value of CONTVARIABLE's dimension).
enum class subkey_kind { none, dimension, dimension_value, content, cells_by_labels, cells_by_codes };

// The kind of `keyword`'s sub-keys, when it has `count` of them.
subkey_kind subkey_kind_of(std::string_view keyword, std::size_t count);

// A statement as the language read shows it. Its sub-keys are named in that
// language, also those of a default statement: for each sub-key the
// position it names (a dimension, or a value of its dimension), when it
// names one, and its text in the language read.
struct shown_statement {
    const meta_statement* statement;
    subkey_kind kind = subkey_kind::none;
    std::vector<std::optional<std::uint64_t>> positions;
    std::vector<std::string_view> subkeys;
};

struct meta_table {
    std::deque<std::string> joined;          // items made of several quoted strings
    std::vector<meta_statement> statements;  // every statement of every language, in file order
    // The statements shown in the language read: its own, and the default
    // ones where it has none; in the order that each first appears.
    std::vector<shown_statement> shown;
    // CONTVARIABLE's dimension, as the statements name it.
    std::optional<std::size_t> content_dimension;
};

// How one language names the cube: each dimension's name, labels and codes.
struct cube_names {
    std::vector<std::string_view> names;
    std::vector<const std::vector<std::string>*> labels;
    std::vector<const std::vector<std::string>*> codes;
};

// True for the keywords that the header reads itself: STUB, HEADING, VALUES,
// CODES, KEYS, LANGUAGE and LANGUAGES.
bool describes_the_cube(std::string_view keyword);

// Reads every statement; `language` is the one read (as the file spells it)
// and `default_language` the file's LANGUAGE. A statement names the cube in
// its own language: `own` for the language read, `base` for the default one
// (the same when the default language is read). A default statement stands
// where the language read has none for the same keyword and the same things
// named, found by position: VALUENOTE("region","North") stands for
// VALUENOTE[sv]("område","Norr") where Norr is North's place.
meta_table read_meta(const header_statements& header, std::string_view language, std::string_view default_language,
                     const cube_names& own, const cube_names& base);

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
