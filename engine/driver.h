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

struct header_and_data {
    px_header header;
    std::string_view data;
};

// The header of `text` as `language` gives it (empty: the default one; a
// language without a list for a dimension takes the default language's list
// at the same position) and the data section. Fails, as convert_text does,
// without a DATA= line or for a language the file does not have. With
// `keep_other_statements`, the header keeps every statement it does not read.
header_and_data read_in_language(std::string_view text, std::string_view language, bool keep_other_statements);

}  // namespace tabvane
