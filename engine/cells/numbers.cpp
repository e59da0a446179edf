#include "engine/cells/numbers.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tabvane {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool little_endian = true;
#else
constexpr bool little_endian = false;
#endif

// The digits from `p` on, appended to `digits`: where the first other byte is.
inline const char* read_digits(const char* p, const char* end, std::uint64_t& digits) {
    for (; p != end; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
        if (digit > 9) break;
        digits = digits * 10 + digit;  // wraps past 19 digits, which are refused below
    }
    return p;
}

// Most values are short decimals such as 12 or -3.149: with at most 15
// digits the digits fit a double exactly, and one division by an exact power
// of ten rounds correctly. Anything else goes to the general parser.
bool parse_short_decimal(std::string_view text, double& number) {
    static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = *p == '-';
    if (negative || *p == '+') ++p;
    std::uint64_t digits = 0;
    const char* const first = p;
    p = read_digits(p, end, digits);
    auto count = p - first;
    std::ptrdiff_t fraction = 0;
    if (p != end && *p == '.') {
        const char* const point = ++p;
        p = read_digits(p, end, digits);
        fraction = p - point;
        count += fraction;
    }
    if (p != end || count == 0 || count > 15) return false;
    number = static_cast<double>(digits) / powers[fraction];
    if (negative) number = -number;
    return true;
}

// One to eight digits at once, from eight readable bytes at `p` of which the
// first `count` are the token's; false when one of those is not a digit.
inline bool read_eight_digits(const char* p, std::size_t count, std::uint64_t& value) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    // The token's bytes move to the top of the word, '0's fill in below them.
    const auto shift = static_cast<unsigned>(8 - count) * 8;
    if (shift != 0) word = (word << shift) | (0x3030303030303030ULL >> (64 - shift));
    const auto high_nibbles = word & 0xF0F0F0F0F0F0F0F0ULL;
    const auto carried = ((word + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4;
    if ((high_nibbles | carried) != 0x3333333333333333ULL) return false;
    word -= 0x3030303030303030ULL;
    word = word * 10 + (word >> 8);
    value = (((word & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
             (((word >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
            32;
    return true;
}

// The shape of a PX number, and the power of ten of its leading digit as far
// as its digits and exponent tell (1 for 12.5, 0 for 0.5, -400 for 1e-400).
bool read_shape(std::string_view text, long& magnitude) {
    std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    long leading = 0;      // digits before the point, leading zeros not counted
    long zeros_after = 0;  // zeros after the point before the first other digit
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

bool parse_number(std::string_view text, double& number, std::size_t readable) {
    // Most values of a large table are integers of a few digits; the word
    // read takes the first byte as the lowest.
    if (little_endian && readable >= 8 && !text.empty() && text.size() <= 8) {
        const bool negative = text[0] == '-';
        const std::size_t skip = negative ? 1 : 0;
        std::uint64_t digits = 0;
        if (text.size() > skip && readable - skip >= 8 &&
            read_eight_digits(text.data() + skip, text.size() - skip, digits)) {
            number = negative ? -static_cast<double>(digits) : static_cast<double>(digits);
            return true;
        }
    }
    return parse_number(text, number);
}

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
