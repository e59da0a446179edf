// Header statements: what STUB, HEADING, VALUES and CODES say about the cube.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/convert.h"

namespace tabvane {

// Records in `header` what one complete statement says: STUB and HEADING
// append dimension names, VALUES and CODES store a list under a name unless
// that name has one already, KEYS marks a keyed dimension, LANGUAGE and
// LANGUAGES name the file's languages. Any other statement is ignored. With a
// `language`, only its statements count (STUB[en], VALUES[en]("name")...).
void handle_statement(std::string_view statement, px_header& header, std::string_view language = {});

// The keyword of a statement's key: NOTE for NOTE[en], TIMEVAL for TIMEVAL("time").
std::string_view keyword_of(std::string_view key);

// The items of a statement's value as a PX reader sees them: split at commas
// outside quotes, quoted strings that follow one another joined into one
// item, unquoted items without their blanks.
std::vector<std::string> split_px_value(std::string_view value);

struct keyed_list {
    std::string name;
    std::vector<std::string> items;
};

// Reads `KEYWORD("name")=item,item,...;` from the statement's first byte.
// Empty when the statement does not have that form.
std::optional<keyed_list> parse_keyed_list(std::string_view statement, std::string_view keyword);

// Splits a list at its commas outside double quotes, trims each piece and
// drops the pieces that trimming leaves empty.
std::vector<std::string> split_list(std::string_view list);

}  // namespace tabvane
