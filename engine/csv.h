// CSV field escaping: the one quoting rule of the output.
#pragma once

#include <string>
#include <string_view>

namespace tabvane {

// A field is quoted, with each double quote doubled, exactly when it holds a
// comma, an LF or a double quote; any other field, the empty one included,
// is written as it is. No byte is ever dropped or translated.
std::string csv_escape(std::string_view field);

// Appends the escaped form of `field` to `buffer`, leaving what it held.
void append_csv_escaped(std::string& buffer, std::string_view field);

}  // namespace tabvane
