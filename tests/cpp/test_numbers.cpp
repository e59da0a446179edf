// Which data tokens are numbers, and the double each one reads as: short
// decimals take a path of their own, which must round as the general one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "engine/cells/numbers.h"

namespace tabvane {
namespace {

// The same double, bit for bit: 0.0 and -0.0 differ.
::testing::AssertionResult same_double(double got, double expected) {
    // The operator == holds between 0.0 and -0.0, so with it a lost sign in cases such as "-0"
    // would pass unnoticed.
    if (std::memcmp(&got, &expected, sizeof got) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << " (sign " << std::signbit(got) << "), expected "
                                         << expected << " (sign " << std::signbit(expected) << ")";
}

struct number_case {
    const char* name;
    const char* text;
    double expected;
};

// The token as it stands in a data section, with more values after it that
// the word-at-a-time path may read over.
bool parse_in_data(std::string_view token, double& number) {
    // Twelve bytes follow the token, so a read of eight bytes from its start stays inside the
    // string even for an empty token.
    const std::string data = std::string(token) + " 12 \"..\" 3;\n";
    // The view covers the token alone. As the token stands at offset 0, the size of the whole
    // string is also the number of bytes that may be read from the token's start.
    return parse_number(std::string_view(data).substr(0, token.size()), number, data.size());
}

class parse_number_cases : public ::testing::TestWithParam<number_case> {};

TEST_P(parse_number_cases, reads_the_nearest_double) {
    // No case expects 1234.5, so a call that returns true without storing a number fails the
    // comparison. The second call gets a variable of its own, so that it cannot pass on the first
    // one's result.
    double number = 1234.5;
    ASSERT_TRUE(parse_number(GetParam().text, number));
    EXPECT_TRUE(same_double(number, GetParam().expected));
    double in_data = 1234.5;
    ASSERT_TRUE(parse_in_data(GetParam().text, in_data));
    EXPECT_TRUE(same_double(in_data, GetParam().expected));
}

constexpr double max_double = std::numeric_limits<double>::max();
// About 4.94e-324. Half of it is about 2.47e-324, which is why 3e-324 below rounds up to it and
// 2e-324 rounds down to zero.
constexpr double smallest_subnormal = std::numeric_limits<double>::denorm_min();

// Fifteen digits form an integer below 2^53, which a double holds exactly; sixteen may not.
// 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one, ...992.
// Range is judged by the value, not by the exponent: 0.00001e310 is 1e305 and is read, and zero
// stays zero under any exponent. A value too small for a double is still a number: it reads as
// zero and keeps its sign.
const number_case number_cases[] = {
    {"integer", "12", 12.0},
    {"negative_decimal", "-3.149", -3.149},
    {"plus_sign", "+7.5", 7.5},
    {"no_digits_before_the_point", ".5", 0.5},
    {"no_digits_after_the_point", "5.", 5.0},
    {"signed_point_first", "-.25", -0.25},
    {"negative_zero_keeps_its_sign", "-0", -0.0},
    {"negative_zero_decimal", "-0.000", -0.0},
    {"leading_zeros", "007.50", 7.5},
    {"trailing_zeros", "77.10000000", 77.1},
    {"fifteen_digits_short_path", "123456789012345", 123456789012345.0},
    {"fifteen_digits_all_fraction", ".999999999999999", 0.999999999999999},
    {"fifteen_nines_with_a_point", "99999999.9999999", 99999999.9999999},
    {"sixteen_digits_general_path", "1234567890123456", 1234567890123456.0},
    {"sixteen_digits_past_two_to_the_53", "9007199254740993", 9007199254740992.0},
    {"sixteen_digits_with_a_point", "0.1234567890123456", 0.1234567890123456},
    {"leading_zeros_count_as_digits", "0000000000000000001", 1.0},
    {"seventeen_digits_round", "0.30000000000000004", 0.30000000000000004},
    {"exponent", "4.6528966396471E7", 4.6528966396471E7},
    {"exponent_lower_case_signed", "-1.5e+3", -1500.0},
    {"negative_exponent", "25e-2", 0.25},
    {"exponent_after_a_bare_point", "5.e1", 50.0},
    {"largest_double", "1.7976931348623157e308", max_double},
    {"rounds_down_to_the_largest_double", "1.7976931348623158e308", max_double},
    {"smallest_subnormal", "4.9e-324", smallest_subnormal},
    {"rounds_up_to_the_smallest_subnormal", "3e-324", smallest_subnormal},
    {"underflow_to_zero", "2e-324", 0.0},
    {"underflow_to_zero_far", "1e-400", 0.0},
    {"underflow_keeps_the_sign", "-1e-400", -0.0},
    {"underflow_of_many_digits", "123456789e-420", 0.0},
    {"huge_negative_exponent", "1e-99999999999999999999", 0.0},
    {"zero_with_a_huge_exponent", "0e400", 0.0},
    {"negative_zero_with_a_huge_exponent", "-0.0e99999", -0.0},
    {"small_mantissa_large_exponent_in_range", "0.00001e310", 1e305},
};

INSTANTIATE_TEST_SUITE_P(numbers, parse_number_cases, ::testing::ValuesIn(number_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// Has no expected number: a refusal is the false returned, and what is left in the output variable
// is not checked.
struct refusal_case {
    const char* name;
    const char* text;
};

class parse_number_refusals : public ::testing::TestWithParam<refusal_case> {};

TEST_P(parse_number_refusals, is_not_a_number) {
    double number = 0;
    EXPECT_FALSE(parse_number(GetParam().text, number));
    // The bytes after the token must not complete it: the empty token is followed by a space and
    // 12, and must not read as 12.
    EXPECT_FALSE(parse_in_data(GetParam().text, number));
}

// Several of these std::strtod would take in whole or in part: nan, inf, 0x10, a leading space,
// the 1 of "1e". Too large a value is refused, unlike one too small. The limit is where rounding
// would pass the largest double, about 1.79769313486231581e308: a mantissa ending in 8 still
// rounds down to it, one ending in 9 does not. 100000e304 is 1e309, too large though its exponent
// alone is in range.
const refusal_case refusal_cases[] = {
    {"empty", ""},
    {"nan", "nan"},
    {"nan_upper_case", "NAN"},
    {"inf", "inf"},
    {"negative_inf", "-inf"},
    {"infinity", "Infinity"},
    {"hexadecimal", "0x10"},
    {"exponent_without_digits", "1e"},
    {"exponent_sign_without_digits", "1e+"},
    {"exponent_minus_without_digits", "1e-"},
    {"exponent_alone", "e5"},
    {"point_and_exponent_only", ".e5"},
    {"exponent_with_a_fraction", "1e5.5"},
    {"two_exponents", "1e5e5"},
    {"two_signs", "--1"},
    {"plus_then_minus", "+-1"},
    {"sign_alone", "-"},
    {"two_points", "1.2.3"},
    {"point_alone", "."},
    {"two_full_stops", ".."},
    {"quoted", "\"1\""},
    {"decimal_comma", "1,5"},
    {"space_after", "1 "},
    {"space_before", " 1"},
    {"digit_separator", "1_000"},
    {"too_large", "1e400"},
    {"too_large_negative", "-1e400"},
    {"just_past_the_largest_double", "1.7976931348623159e308"},
    {"too_large_by_its_digits", "100000e304"},
    {"huge_exponent", "1e99999999999999999999"},
};

INSTANTIATE_TEST_SUITE_P(numbers, parse_number_refusals, ::testing::ValuesIn(refusal_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// Every split of 1 to 20 digits by a point, signed or not: whichever path a
// text takes, it reads as std::strtod reads it.
TEST(parse_number, agrees_with_strtod_on_either_side_of_fifteen_digits) {
    // Each string has twenty digits, and prefixes of it are tried. Twenty nines exceed 2^64 - 1,
    // so a mantissa gathered in 64 bits would overflow there; the strings with zeros in front keep
    // a small value at a high digit count.
    for (const char* digits : {"98765432109876543219", "10000000000000000001", "99999999999999999999",
                               "00000000000000000005", "12345678901234567890"}) {
        for (std::size_t length = 1; length <= 20; ++length) {
            // Both ends are included: for the digits 98 the texts are ".98", "9.8" and "98.".
            for (std::size_t point = 0; point <= length; ++point) {
                for (const char* sign : {"", "-"}) {
                    std::string text = std::string(sign) + std::string(digits, point);
                    text += "." + std::string(digits + point, length - point);
                    SCOPED_TRACE(text);
                    double number = 0;
                    ASSERT_TRUE(parse_number(text, number));
                    EXPECT_TRUE(same_double(number, std::strtod(text.c_str(), nullptr)));
                    ASSERT_TRUE(parse_in_data(text, number));
                    EXPECT_TRUE(same_double(number, std::strtod(text.c_str(), nullptr)));
                }
            }
        }
    }
}

// Integers of one to eight digits, every byte after them a digit, a sign or
// a separator: the word read takes the token's bytes and no more.
TEST(parse_number, reads_short_integers_word_at_a_time_as_digit_by_digit) {
    // The characters / and : stand just before 0 and just after 9 in ASCII, so a digit test that
    // is off by one shows up at them.
    for (const char* after : {"9", "0", "-", " ", "\n", ".", "\"", "e", "/", ":"}) {
        // Nine digits, or eight with a sign, no longer fit in eight bytes, so the loop also passes
        // the point where one word can hold the token.
        for (std::size_t length = 1; length <= 9; ++length) {
            for (const char* sign : {"", "-", "+"}) {
                const std::string token = std::string(sign) + std::string("907654321", length);
                // Sixteen bytes of filler keep a full word readable behind even the shortest
                // token. For "-907" followed by sixteen nines the result must be -907.
                const std::string data = token + std::string(16, *after);
                SCOPED_TRACE(data);
                double number = 0;
                ASSERT_TRUE(parse_number(std::string_view(data).substr(0, token.size()), number, data.size()));
                // std::strtod gets the token and not data, since it would read on into the digits
                // that follow.
                EXPECT_TRUE(same_double(number, std::strtod(token.c_str(), nullptr)));
            }
        }
    }
    double number = 0;
    // Here the byte that spoils the number lies inside the token and good digits follow it. The
    // lone "-" must not join them and read as -12345678.
    for (const char* refused : {"12a4", "1 2", "12:", "9/", "--1", "-"}) {
        const std::string data = std::string(refused) + "12345678";
        EXPECT_FALSE(parse_number(std::string_view(data).substr(0, std::strlen(refused)), number, data.size()))
            << refused;
    }
}

}  // namespace
}  // namespace tabvane
