// CSV field escaping: the one quoting rule of the output.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace tabvane {

// A field is quoted, with each double quote doubled, exactly when it holds a
// comma, an LF or a double quote; any other field, the empty one included,
// is written as it is. No byte is ever dropped or translated.
std::string csv_escape(std::string_view field);

// Appends the escaped form of `field` to `buffer`, leaving what it held.
void append_csv_escaped(std::string& buffer, std::string_view field);

// The most bytes that the escaped form of `size` bytes can take.
constexpr std::size_t csv_escaped_size_bound(std::size_t size) { return 2 * size + 2; }

inline bool csv_needs_quotes(std::string_view field) {
    for (const char c : field)
        if (c == ',' || c == '\n' || c == '"') return true;
    return false;
}

// Copies `bytes` to `out` and returns the end. Row pieces are mostly a few
// bytes long, where a call of memcpy costs more than the copy: up to 32
// bytes go as two overlapping fixed-size moves.
inline char* copy_bytes(char* out, std::string_view bytes) {
    const char* in = bytes.data();
    const auto n = bytes.size();
    if (n >= 8 && n <= 16) {
        std::memcpy(out, in, 8);
        std::memcpy(out + n - 8, in + n - 8, 8);
    } else if (n > 16 && n <= 32) {
        std::memcpy(out, in, 16);
        std::memcpy(out + n - 16, in + n - 16, 16);
    } else if (n >= 4 && n < 8) {
        std::memcpy(out, in, 4);
        std::memcpy(out + n - 4, in + n - 4, 4);
    } else if (n > 32) {
        std::memcpy(out, in, n);
    } else {
        for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
    }
    return out + n;
}

// Writes `field` at `out` with each double quote doubled, the inside of a
// quoted field; `out` has room for twice the field. Returns the end.
inline char* write_csv_doubled_quotes(char* out, std::string_view field) {
    for (const char c : field) {
        if (c == '"') *out++ = '"';
        *out++ = c;
    }
    return out;
}

// Writes the escaped form of `field` at `out`, which has room for
// csv_escaped_size_bound(field.size()) bytes; returns the end of what it wrote.
inline char* write_csv_escaped(char* out, std::string_view field) {
    // Most fields need no quotes: they are copied whole, with no change per byte.
    if (!csv_needs_quotes(field)) return copy_bytes(out, field);
    *out++ = '"';
    out = write_csv_doubled_quotes(out, field);
    *out++ = '"';
    return out;
}

}  // namespace tabvane
