// The values of a data section read 64 bytes at a time: the hot loop of
// every sink.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tabvane {

// Space, tab, LF and CR part values; a semicolon ends its line's values.
inline bool ends_a_value(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';'; }
inline bool is_line_end(char c) { return c == '\n' || c == '\r'; }
// A comma or a double quote in a value makes its CSV field quoted.
inline bool needs_quoting(char c) { return c == ',' || c == '"'; }

constexpr std::ptrdiff_t window_width = 64;

// A bit for each byte of a window of 64 that ends a value, is a semicolon, or
// needs quoting.
struct window_masks {
    std::uint64_t stops = 0;
    std::uint64_t semicolons = 0;
    std::uint64_t quotes = 0;
};

#if defined(__SSE2__)
__attribute__((always_inline)) inline window_masks masks_of(const char* bytes) {
    window_masks found;
    for (int part = 0; part < 4; ++part) {
        const auto v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        const auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
        const auto semicolon = is(';');
        const auto blank = _mm_or_si128(is(' '), is('\t'));
        const auto stop = _mm_or_si128(_mm_or_si128(blank, _mm_or_si128(is('\n'), is('\r'))), semicolon);
        const auto quote = _mm_or_si128(is(','), is('"'));
        const auto shift = static_cast<unsigned>(16 * part);
        found.stops |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(stop))) << shift;
        found.semicolons |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(semicolon))) << shift;
        found.quotes |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(quote))) << shift;
    }
    return found;
}
#else
inline window_masks masks_of(const char* bytes) {
    window_masks found;
    for (unsigned i = 0; i < window_width; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (ends_a_value(bytes[i])) found.stops |= bit;
        if (bytes[i] == ';') found.semicolons |= bit;
        if (needs_quoting(bytes[i])) found.quotes |= bit;
    }
    return found;
}
#endif

// The masks of the bytes from `at` to `end`, fewer than 64, padded with
// blanks: past the text's end values end, so that the last value ends there.
window_masks masks_of_tail(const char* at, const char* end);

// The masks of the window at `at`, whole or at the text's end.
__attribute__((always_inline)) inline window_masks window_at(const char* at, const char* end) {
    return end - at >= window_width ? masks_of(at) : masks_of_tail(at, end);
}

// Bits from `bit` (below 64) up.
inline std::uint64_t bits_from(unsigned bit) { return ~std::uint64_t{0} << bit; }

// The values of whole lines of a dense data section (or of a stretch that
// starts at a line's start or between two values): each line's values up to
// its first semicolon, quotes playing no part. Each value comes with whether
// it holds a comma or a double quote.
//
// A window of 64 bytes is read into bit masks at once, and the values in it
// are found with bit operations: a few instructions a value, however short.
class value_scanner {
public:
    explicit value_scanner(std::string_view text) : end(text.data() + text.size()) { load(text.data()); }

    // The next value; false at the end of the text. Inline, so that a sink
    // that copies the scanner into a local keeps all of it in registers.
    __attribute__((always_inline)) bool next(std::string_view& value, bool& quoted) {
        if (ends != 0) return take_pair(value, quoted);
        return next_slowly(value, quoted);
    }

    // How many bytes of the text follow `at`, `at` included.
    std::size_t readable_from(const char* at) const { return static_cast<std::size_t>(end - at); }

private:
    // The window that starts at `at`, which follows a byte that ends a value
    // (or the text's start). Without semicolons, each value's start is a byte
    // after one that ends a value, and its end the next byte that ends one.
    __attribute__((always_inline)) void load(const char* at) {
        base = at;
        position = 0;
        masks = window_at(at, end);
        if (masks.semicolons == 0) {
            starts = ~masks.stops & ((masks.stops << 1) | 1);
            ends = masks.stops & ~((masks.stops << 1) | 1);
        } else {
            starts = ends = 0;
        }
    }

    // Most values: in a window without semicolons, the next start and the
    // next end, each taken off its mask.
    __attribute__((always_inline)) bool take_pair(std::string_view& value, bool& quoted) {
        const auto start = static_cast<unsigned>(__builtin_ctzll(starts));
        const auto stop = static_cast<unsigned>(__builtin_ctzll(ends));
        starts &= starts - 1;
        ends &= ends - 1;
        quoted = masks.quotes != 0 && (masks.quotes & bits_from(start) & ~bits_from(stop)) != 0;
        value = std::string_view(base + start, stop - start);
        return true;
    }

    // A value that the masks alone do not give: one that runs past the
    // window's end, the one after the window's last, or one in a window with
    // a semicolon, which is searched from `position` on.
    bool next_slowly(std::string_view& value, bool& quoted);

    // Past the line end after the semicolon at `at`: the rest of its line holds no values.
    void skip_line(const char* at) {
        while (at < end && !is_line_end(*at)) ++at;
        load(at);
    }

    // A value of 64 bytes or more, at the window's start: read byte by byte.
    bool take_long_value(std::string_view& value, bool& quoted);

    const char* base = nullptr;
    const char* end;
    unsigned position = 0;  // in a window with semicolons, where the search goes on; below 64
    window_masks masks;
    std::uint64_t starts = 0;  // in a window without semicolons, the starts and ends still to take
    std::uint64_t ends = 0;
};

// What counting a stretch of a data section tells: how many values it
// holds, and whether a semicolon has ended the values of its last line.
struct value_count {
    std::uint64_t values = 0;
    bool closed = false;
};

// The number of values in `text` as value_scanner reads them, its first line
// already `closed` by a semicolon before the text or not. A window of 64
// bytes counts at once: the starts of values are the bytes after one that
// ends a value, less those between a semicolon and the next line end.
value_count count_values(std::string_view text, bool closed);

}  // namespace tabvane
