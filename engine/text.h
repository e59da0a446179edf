// The byte rules of PX text, each named after what it does. Everything here
// works on views; only append_valid_utf8 copies.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tabvane {

// The text without the bytes of `trimmed` at either end.
inline std::string_view trim_ends(std::string_view text, std::string_view trimmed) {
    const auto first = text.find_first_not_of(trimmed);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(trimmed);
    return text.substr(first, last - first + 1);
}

// The text without its leading and trailing spaces, double quotes and
// semicolons; the same bytes inside it stay. Tab is not trimmed.
inline std::string_view trim_px(std::string_view text) { return trim_ends(text, " \";"); }

// The text without its leading and trailing spaces and tabs.
inline std::string_view trim_spaces_and_tabs(std::string_view text) { return trim_ends(text, " \t"); }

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
inline std::string_view before_first_semicolon(std::string_view line) { return line.substr(0, line.find(';')); }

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

// The length of the valid UTF-8 sequence at the start of `text`, or 0 when
// it does not start with one.
inline std::size_t utf8_sequence_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto lead = byte(0);
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    if (length == 0 || length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    // Overlong forms, surrogates and code points past U+10FFFF are not characters.
    if (length == 3 && ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0))) return 0;
    if (length == 4 && ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90))) return 0;
    return length;
}

// Moves `pos` over the valid UTF-8 sequences that start before `stop` (a
// sequence may end after it). False when it meets a byte that does not begin
// one, with `pos` on that byte.
inline bool skip_valid_utf8(std::string_view text, std::size_t& pos, std::size_t stop) {
    while (pos < stop) {
        // Runs of ASCII, the bulk of every PX file, are passed eight bytes at a time.
        std::uint64_t eight = 0;
        if (stop - pos >= 8 && (std::memcpy(&eight, text.data() + pos, 8), (eight & 0x8080808080808080u) == 0)) {
            pos += 8;
            continue;
        }
        const auto length = utf8_sequence_length(text.substr(pos));
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

// The offset of the first byte that does not belong to a valid UTF-8
// sequence, or the text's size when it is all valid.
inline std::size_t first_invalid_utf8(std::string_view text) {
    std::size_t pos = 0;
    skip_valid_utf8(text, pos, text.size());
    return pos;
}

// Appends `text` to `out` with each byte that does not belong to a valid
// UTF-8 sequence replaced by U+FFFD, so that what `out` holds is UTF-8.
inline void append_valid_utf8(std::string& out, std::string_view text) {
    std::size_t pos = 0;
    while (!skip_valid_utf8(text, pos, text.size())) {
        out.append(text.substr(0, pos)).append("\xEF\xBF\xBD");
        text.remove_prefix(pos + 1);
        pos = 0;
    }
    out.append(text);
}

// The size that append_valid_utf8 gives `text`.
inline std::size_t valid_utf8_size(std::string_view text) {
    std::size_t size = 0;
    std::size_t pos = 0;
    while (!skip_valid_utf8(text, pos, text.size())) {
        size += pos + 3;
        text.remove_prefix(pos + 1);
        pos = 0;
    }
    return size + text.size();
}

// A UTF-8 byte-order mark is an encoding mark, never content.
inline std::string_view without_byte_order_mark(std::string_view text) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    return text.substr(0, mark.size()) == mark ? text.substr(mark.size()) : text;
}

// Names that differ only in the case of ASCII letters: code pages,
// languages, HTTP content codings.
inline bool same_in_any_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The number of positions a dimension's walk takes: its length, except that
// an empty list walks like a list of one item.
inline std::uint64_t walk_length(std::size_t length) { return std::max<std::uint64_t>(length, 1); }

}  // namespace tabvane
