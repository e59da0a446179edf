#include "engine/cells/numbers.h"

#include <charconv>
#include <cstdint>

namespace tabvane {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Most values are short decimals such as 12 or -3.149: with at most 15
// digits the digits fit a double exactly, and one division by an exact power
// of ten rounds correctly. Anything else goes to the general parser.
bool parse_short_decimal(std::string_view text, double& number) {
    static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    std::uint64_t digits = 0;
    int count = 0;
    int fraction = -1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (is_digit(c)) {
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            if (++count > 15) return false;
            if (fraction >= 0) ++fraction;
        } else if (c == '.' && fraction < 0) {
            fraction = 0;
        } else {
            return false;
        }
    }
    if (count == 0) return false;
    number = static_cast<double>(digits) / powers[fraction < 0 ? 0 : fraction];
    if (text[0] == '-') number = -number;
    return true;
}

// The shape of a PX number, and the power of ten of its leading digit as far
// as its digits and exponent tell (1 for 12.5, 0 for 0.5, -400 for 1e-400).
bool read_shape(std::string_view text, long& magnitude) {
    std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    long leading = 0;        // digits before the point, leading zeros not counted
    long zeros_after = 0;    // zeros after the point before the first other digit
    bool any = false, nonzero = false;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        any = true;
        nonzero = nonzero || text[i] != '0';
        if (nonzero) ++leading;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && is_digit(text[i]); ++i) {
            any = true;
            if (!nonzero && text[i] == '0') ++zeros_after;
            nonzero = nonzero || text[i] != '0';
        }
    }
    if (!any) return false;
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        if (i == text.size()) return false;
        for (; i < text.size() && is_digit(text[i]); ++i)
            if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
        if (negative) exponent = -exponent;
    }
    magnitude = (leading > 0 ? leading : -zeros_after) + exponent;
    return i == text.size();
}

}  // namespace

bool parse_number(std::string_view text, double& number) {
    if (text.empty()) return false;
    if (parse_short_decimal(text, number)) return true;
    long magnitude = 0;
    if (!read_shape(text, magnitude)) return false;
    const bool negative = text[0] == '-';
    if (text[0] == '+' || negative) text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc::result_out_of_range) {
        if (magnitude > 0) return false;  // too large for a double
        number = 0.0;
    } else if (error != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    if (negative) number = -number;
    return true;
}

}  // namespace tabvane
