// The conversion driver's steps, exposed for the engine's own tests.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "engine/convert.h"

namespace tabvane {

// Every byte left in the stream, uninterpreted.
std::string read_all(std::istream& input);

// True when the line holds a semicolon outside double quotes, the scan
// starting in the quote state that the line begins in.
bool statement_ends(std::string_view line, bool starts_inside_quotes);

// Hands every complete header statement of `text` to handle_statement and
// returns the offset just past the "DATA=" that opens the data section, so
// that values on that line are read too. Throws when there is none. A
// statement over several lines is handed over with its lines joined by
// single spaces.
// With `translated`, each statement is also read for `language` into it.
std::size_t read_header(std::string_view text, px_header& header, px_header* translated = nullptr,
                        std::string_view language = {});

}  // namespace tabvane
