// JSON text as the JSON-stat sink writes it: strings that are valid UTF-8
// JSON whatever bytes they come from, and data tokens as JSON numbers.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tabvane {

// Appends `text` as a JSON string, in double quotes. A double quote, a
// backslash and every control character below U+0020 are escaped (\n, \t,
// \r, \b, \f, else \u00XX); each byte that does not belong to a valid UTF-8
// sequence becomes U+FFFD, as append_valid_utf8 replaces it. Every other
// byte, DEL and U+2028 among them, stays as it is.
void append_json_string(std::string& out, std::string_view text);

// True when `token` is a JSON number as it stands: an optional minus, 0 or
// digits without a leading zero, an optional fraction with digits on both
// sides of the point, an optional exponent.
bool is_json_number(std::string_view token);

// Room for the shortest text of any double.
using number_text = std::array<char, 32>;

// What a data token gives a cell: its number, or none for null, and its
// status, empty for none. The split is the symbols route's (split_symbol):
// a PX number is a number, "-" (the format's absolute zero) is 0 with the
// status -, and any other token is null with the token, without its quotes,
// as its status. A number that is a JSON number stays as it stands; any
// other (+5, .5, 5., 007) is written as the shortest text that reads back as
// the same double, in `scratch`.
struct json_cell {
    std::string_view number;
    std::string_view status;
};
json_cell json_cell_of(std::string_view token, number_text& scratch);

}  // namespace tabvane
