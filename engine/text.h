// Small byte-string helpers shared by the header reader and the cube writer.
#pragma once

#include <string_view>

namespace tabvane {

// The text without its leading and trailing spaces, double quotes and
// semicolons; the same bytes inside it stay. Tab is not trimmed.
inline std::string_view trim_px(std::string_view text) {
    constexpr std::string_view trimmed = " \";";
    const auto first = text.find_first_not_of(trimmed);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(trimmed);
    return text.substr(first, last - first + 1);
}

// Blanks separate the values of the data section.
inline bool is_blank(char c) {
    // One test for the common byte: everything above the space is no blank.
    return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
}

// The next run of non-blank bytes at or after `pos`, which moves past it;
// empty at the end of the text.
inline std::string_view next_token(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    const auto start = pos;
    while (pos < text.size() && !is_blank(text[pos])) ++pos;
    return text.substr(start, pos - start);
}

}  // namespace tabvane
