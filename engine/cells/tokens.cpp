#include "engine/cells/tokens.h"

namespace tabvane {

namespace {

// A bit for each LF or CR of a window; needed only where semicolons are.
std::uint64_t line_ends_of(const char* at, const char* end) {
    std::uint64_t found = 0;
    const auto size = end - at < window_width ? end - at : window_width;
    for (std::ptrdiff_t i = 0; i < size; ++i)
        if (is_line_end(at[i])) found |= std::uint64_t{1} << i;
    return found;
}

// The starts in a window that a semicolon has put out of their line, from a
// state `closed` at the window's start; `closed` becomes the state at its end.
std::uint64_t closed_spans(std::uint64_t semicolons, std::uint64_t line_ends, bool& closed) {
    std::uint64_t spans = 0;
    unsigned at = 0;
    for (;;) {
        if (closed) {
            const std::uint64_t after = line_ends & bits_from(at);
            if (after == 0) return spans | bits_from(at);
            const auto end = static_cast<unsigned>(__builtin_ctzll(after));
            spans |= bits_from(at) & ~bits_from(end);
            at = end;
            closed = false;
        } else {
            const std::uint64_t after = semicolons & bits_from(at);
            if (after == 0) return spans;
            at = static_cast<unsigned>(__builtin_ctzll(after));
            closed = true;
        }
    }
}

}  // namespace

window_masks masks_of_tail(const char* at, const char* end) {
    char tail[window_width];
    std::memset(tail, ' ', sizeof tail);
    if (end > at) std::memcpy(tail, at, static_cast<std::size_t>(end - at));
    return masks_of(tail);
}

bool value_scanner::next_slowly(std::string_view& value, bool& quoted) {
    for (;;) {
        if (masks.semicolons == 0) {
            if (ends != 0) return take_pair(value, quoted);
            if (starts != 0) {
                // A value starts in the window but ends past it: the window moves to its start.
                const auto start = static_cast<unsigned>(__builtin_ctzll(starts));
                if (start == 0) return take_long_value(value, quoted);
                load(base + start);
            } else {
                if (end - base <= window_width) return false;
                load(base + window_width);
            }
            continue;
        }
        const std::uint64_t from = bits_from(position);
        const std::uint64_t first = ~masks.stops & from;
        // The stretch up to the next value's start: a semicolon there ends its line's values.
        const std::uint64_t gap = first == 0 ? from : from & ((first & (~first + 1)) - 1);
        if ((masks.semicolons & gap) != 0) {
            skip_line(base + __builtin_ctzll(masks.semicolons & gap));
            continue;
        }
        if (first == 0) {
            if (end - base <= window_width) return false;
            load(base + window_width);
            continue;
        }
        const auto start = static_cast<unsigned>(__builtin_ctzll(first));
        const std::uint64_t after = masks.stops & bits_from(start);
        if (after == 0) {
            if (start == 0) return take_long_value(value, quoted);
            load(base + start);
            continue;
        }
        const auto stop = static_cast<unsigned>(__builtin_ctzll(after));
        quoted = (masks.quotes & bits_from(start) & ~bits_from(stop)) != 0;
        value = std::string_view(base + start, stop - start);
        position = stop;
        return true;
    }
}

bool value_scanner::take_long_value(std::string_view& value, bool& quoted) {
    const char* at = base;
    bool any = false;
    for (; at < end && !ends_a_value(*at); ++at) any = any || needs_quoting(*at);
    value = std::string_view(base, static_cast<std::size_t>(at - base));
    quoted = any;
    load(at);
    return true;
}

value_count count_values(std::string_view text, bool closed) {
    value_count count;
    const char* at = text.data();
    const char* const end = at + text.size();
    std::uint64_t before = 1;  // the byte before the window ends a value
    for (; at < end; at += window_width) {
        const auto masks = window_at(at, end);
        std::uint64_t starts = ~masks.stops & ((masks.stops << 1) | before);
        if (closed || masks.semicolons != 0) starts &= ~closed_spans(masks.semicolons, line_ends_of(at, end), closed);
        count.values += static_cast<std::uint64_t>(__builtin_popcountll(starts));
        before = masks.stops >> 63;
    }
    count.closed = closed;
    return count;
}

}  // namespace tabvane
