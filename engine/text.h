// The byte rules of PX text, each named after what it does. Everything here
// works on views: nothing is copied.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// The text without its leading and trailing spaces and tabs.
inline std::string_view trim_spaces_and_tabs(std::string_view text) {
    constexpr std::string_view blanks = " \t";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Space, tab, LF and CR separate the values of the data section.
inline bool is_value_separator(char c) {
    // One test for the common byte: nothing above the space separates.
    return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
}

// The next run of bytes that are not separators at or after `pos`, which
// moves past it; empty at the end of the text.
inline std::string_view next_token(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && is_value_separator(text[pos])) ++pos;
    const auto start = pos;
    while (pos < text.size() && !is_value_separator(text[pos])) ++pos;
    return text.substr(start, pos - start);
}

inline bool holds_only_separators(std::string_view text) {
    return std::all_of(text.begin(), text.end(), is_value_separator);
}

// The line that starts at `pos`, without its line end; `pos` moves past the
// line end. LF, CR LF and a lone CR each end a line; a final stretch without
// one is a line too. Call only while pos < text.size().
inline std::string_view next_line(std::string_view text, std::size_t& pos) {
    const char* const start = text.data() + pos;
    const std::size_t left = text.size() - pos;
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', left));
    const std::size_t lf_at = lf ? static_cast<std::size_t>(lf - start) : left;
    const auto* cr = static_cast<const char*>(std::memchr(start, '\r', lf_at));
    if (cr == nullptr) {
        pos += std::min(lf_at + 1, left);
        return {start, lf_at};
    }
    const auto cr_at = static_cast<std::size_t>(cr - start);
    // A CR LF pair counts as one line end.
    const bool pair = cr_at + 1 < left && start[cr_at + 1] == '\n';
    pos += cr_at + (pair ? 2 : 1);
    return {start, cr_at};
}

// A dense data line holds values up to its first semicolon; quotes play no part.
inline std::string_view before_first_semicolon(std::string_view line) {
    return line.substr(0, line.find(';'));
}

// A keyed data line starts with quoted keys, which may hold semicolons: its
// data ends at the first semicolon outside double quotes.
inline std::string_view before_unquoted_semicolon(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == ';' && !quoted) return line.substr(0, i);
    }
    return line;
}

// At most `size` bytes from the start of `text`, never ending inside a UTF-8
// sequence, so that a message quoting it stays readable.
inline std::string_view utf8_prefix(std::string_view text, std::size_t size) {
    if (text.size() <= size) return text;
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    return text.substr(0, size);
}

// A UTF-8 byte-order mark is an encoding mark, never content.
inline std::string_view without_byte_order_mark(std::string_view text) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    return text.substr(0, mark.size()) == mark ? text.substr(mark.size()) : text;
}

// The number of positions a dimension's walk takes: its length, except that
// an empty list walks like a list of one item.
inline std::uint64_t walk_length(std::size_t length) { return std::max<std::uint64_t>(length, 1); }

}  // namespace tabvane
