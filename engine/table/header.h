// Header statements: what STUB, HEADING, VALUES, CODES, KEYS, LANGUAGE and
// LANGUAGES say about the cube.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tabvane {

using item_list = std::vector<std::string>;
using list_map = std::map<std::string, item_list, std::less<>>;

// A KEYS statement: the data lines begin with this dimension's keys, which are
// its codes or its value labels.
struct key_statement {
    std::string name;
    bool by_codes;
};

// One STUB or HEADING statement: which of the two, and how many names it gave.
struct dimension_part {
    bool heading;
    std::size_t names;
};

// What the header statements of one language say about the cube.
struct px_header {
    // Names from every STUB and HEADING statement, in the order the statements
    // occur; `parts` says which statement gave each run of them.
    std::vector<std::string> dimensions;
    std::vector<dimension_part> parts;
    // Value labels and codes by dimension name. The first statement for a name
    // makes its entry, also with an empty list; later ones are ignored.
    list_map values;
    list_map codes;
    // KEYS statements in the order they occur, at most one per name. When
    // there are any, each data line holds one combination of keys and its values.
    std::vector<key_statement> keys;
    std::unordered_set<std::string> key_names;
    // LANGUAGE and LANGUAGES: the default language and all that the file has.
    std::string language;
    std::vector<std::string> languages;
};

// Records in `header` what one complete statement says: STUB and HEADING
// append dimension names, VALUES and CODES store a list under a name unless
// that name has one already, KEYS marks a keyed dimension, LANGUAGE and
// LANGUAGES name the file's languages. Any other statement is ignored. With a
// `language`, only its statements count (STUB[en], VALUES[en]("name")...).
void handle_statement(std::string_view statement, px_header& header, std::string_view language = {});

struct keyed_list {
    std::string name;
    item_list items;
};

// Reads `KEYWORD("name")=item,item,...;` from the statement's first byte,
// KEYWORD[language] for a language. Empty when the statement has another form.
std::optional<keyed_list> parse_keyed_list(std::string_view statement, std::string_view keyword,
                                           std::string_view language = {});

// Splits a list at its commas outside double quotes, trims each piece and
// drops the pieces that trimming leaves empty.
item_list split_list(std::string_view list);

}  // namespace tabvane
