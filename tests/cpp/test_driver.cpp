#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "engine/table/header.h"
#include "engine/table/statements.h"
#include "engine/text.h"
#include "tests/cpp/support.h"

namespace tabvane {
namespace {

using test_support::convert_text;
using test_support::describe;

struct text_case {
    const char* name;
    std::string input;
    std::string expected;
};

// The lines of a text, joined by "|".
std::string lines_of(std::string_view text) {
    std::string joined;
    for (std::size_t pos = 0; pos < text.size();) joined += std::string(next_line(text, pos)) + "|";
    return joined;
}

class next_line_cases : public ::testing::TestWithParam<text_case> {};

TEST_P(next_line_cases, splits_at_every_kind_of_line_end) {
    EXPECT_EQ(lines_of(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    driver, next_line_cases,
    ::testing::Values(text_case{"empty", "", ""}, text_case{"lf_only", "a\nb\n", "a|b|"},
                      text_case{"cr_lf", "a\r\nb\r\n", "a|b|"}, text_case{"lone_cr", "a\rb\r", "a|b|"},
                      text_case{"cr_cr_lf_is_two", "a\r\r\nb", "a||b|"}, text_case{"lf_cr_is_two", "a\n\rb", "a||b|"},
                      text_case{"cr_at_the_end", "a\r", "a|"}, text_case{"final_line_without_line_end", "a\nb", "a|b|"},
                      text_case{"zero_bytes_kept", std::string("a\0\r\nb", 5), std::string("a\0|b|", 5)}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(statement_ends, semicolon_outside_quotes_ends_the_statement) {
    EXPECT_TRUE(statement_ends(R"(STUB="a";)", false));
    EXPECT_FALSE(statement_ends(R"(NOTE="a;b")", false));
    EXPECT_FALSE(statement_ends(R"(STUB="a")", false));
    EXPECT_FALSE(statement_ends("", false));
}

TEST(statement_ends, a_line_that_begins_inside_quotes_is_scanned_from_inside) {
    // The line closes a string opened above and then ends its statement.
    EXPECT_TRUE(statement_ends(R"(end of title";)", true));
    EXPECT_FALSE(statement_ends(R"(still quoted; here)", true));
}

px_header header_of(std::string_view px) {
    px_header header;
    for (const auto statement : split_header(px).statements) handle_statement(statement, header);
    return header;
}

const std::string small_cube =
    "CHARSET=\"ANSI\";\nSTUB=\"region\";\nHEADING=\"year\";\n"
    "VALUES(\"region\")=\"North\",\n\"South\";\nVALUES(\"year\")=\"2020\",\"2021\";\n"
    "CODES(\"region\")=\"N\",\"S\";\nDATA=\n10 11\n. 13;\n";

std::string with_line_ends(std::string text, const std::string& line_end) {
    std::string out;
    for (const char c : text) out += c == '\n' ? line_end : std::string(1, c);
    return out;
}

TEST(read_header, every_line_end_gives_the_same_header_and_output) {
    const auto expected_header = describe(header_of(small_cube));
    const auto expected_csv = convert_text(small_cube, {true, true, false});
    EXPECT_EQ(expected_header,
              "dims=region|year values[region]=North|South values[year]=2020|2021 "
              "codes[region]=N|S");
    for (const char* line_end : {"\r\n", "\r"}) {
        SCOPED_TRACE(::testing::PrintToString(line_end));
        const auto px = with_line_ends(small_cube, line_end);
        EXPECT_EQ(describe(header_of(px)), expected_header);
        EXPECT_EQ(convert_text(px, {true, true, false}), expected_csv);
    }
}

struct header_case {
    const char* name;
    std::string px;
    const char* expected;
};

class read_header_cases : public ::testing::TestWithParam<header_case> {};

TEST_P(read_header_cases, collects_statements) { EXPECT_EQ(describe(header_of(GetParam().px)), GetParam().expected); }

const header_case driver_cases[] = {
    {"statement_over_lines", "STUB=\"a\",\n\"b\";\nDATA=\n", "dims=a|b"},
    {"semicolon_in_quotes_continues", "NOTE=\"x;\nSTUB=\";\nSTUB=\"a\";\nDATA=\n", "dims=a"},
    {"string_over_a_line_end_then_semicolon", "TITLE=\"long\ntitle\";\nSTUB=\"a\";\nVALUES(\"a\")=\"x\";\nDATA=\n",
     "dims=a values[a]=x"},
    {"empty_line_between_statements", "STUB=\"a\";\n\nHEADING=\"b\";\nDATA=\n", "dims=a|b"},
    {"empty_line_inside_a_statement_adds_a_space", "VALUES(\"a\")=\"x\",\n\n\"y\";\nDATA=\n", "dims= values[a]=x|y"},
    {"line_of_spaces_keeps_stub_but_hides_values", "   \nSTUB=\"a\";\n  \nVALUES(\"a\")=\"x\";\nDATA=\n", "dims=a"},
    {"incomplete_statement_before_data_is_dropped", "STUB=\"a\";\nHEADING=\"b\"\nDATA=\n", "dims=a"},
    {"doubled_quote_toggles_twice", "NOTE=\"say \"\"hi\"\"\";\nSTUB=\"a\";\nDATA=\n", "dims=a"},
    {"final_line_without_line_end", "STUB=\"a\";\nDATA=", "dims=a"},
};

INSTANTIATE_TEST_SUITE_P(driver, read_header_cases, ::testing::ValuesIn(driver_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(read_header, data_starts_right_after_the_keyword) {
    std::string px = "STUB=\"a\";\nDATA=1 2\n3;\n";
    EXPECT_EQ(px.substr(split_header(px).data_start), "1 2\n3;\n");
}

class missing_data_cases : public ::testing::TestWithParam<text_case> {};

TEST_P(missing_data_cases, fails_without_writing) {
    test_support::expect_fails_before_output(GetParam().input, "DATA= section not found in PX file");
}

INSTANTIATE_TEST_SUITE_P(driver, missing_data_cases,
                         ::testing::Values(text_case{"empty_input", "", ""},
                                           text_case{"header_only", "STUB=\"a\";\nVALUES(\"a\")=\"x\";\n", ""},
                                           text_case{"indented", "STUB=\"a\";\n DATA=\n1;\n", ""},
                                           text_case{"lower_case", "STUB=\"a\";\ndata=\n1;\n", ""},
                                           text_case{"inside_an_open_quote", "NOTE=\"open;\nDATA=\n1;\n", ""}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(convert_stream, data_line_inside_quotes_is_found_later_outside) {
    EXPECT_EQ(convert_text("NOTE=\"a\nDATA=\nb\";\nDATA=\n7\n"), ",value\n,7\n");
}

TEST(convert_stream, values_on_the_data_line_are_the_first_cells) {
    EXPECT_EQ(convert_text("STUB=\"a\";\nVALUES(\"a\")=\"x\",\"y\",\"z\";\nDATA=1 2\n3;\n"),
              "a,value\nx,1\ny,2\nz,3\n");
}

TEST(convert_stream, a_byte_order_mark_is_no_part_of_the_first_statement) {
    EXPECT_EQ(convert_text("\xEF\xBB\xBFSTUB=\"a\";\nVALUES(\"a\")=\"x\",\"y\";\nDATA=\n1 2\n"), "a,value\nx,1\ny,2\n");
    // Only at the very start: elsewhere the bytes are text.
    EXPECT_EQ(convert_text("STUB=\"\xEF\xBB\xBF\";\nDATA=\n1\n"), "\xEF\xBB\xBF,value\n\xEF\xBB\xBF,1\n");
}

TEST(convert_stream, data_line_as_the_last_line_gives_only_the_header_row) {
    EXPECT_EQ(convert_text("STUB=\"a\";\nDATA="), "a,value\n");
    EXPECT_EQ(convert_text("STUB=\"a\";\nDATA=\n"), "a,value\n");
}

TEST(convert_stream, reads_from_the_current_position_to_the_end) {
    const std::string px = "STUB=\"a\";\nVALUES(\"a\")=\"x\";\nDATA=\n7\n";
    std::istringstream input(std::string(100000, 'x') + px);
    input.ignore(100000);
    std::ostringstream output;
    convert_stream(input, output, false, true, false);
    EXPECT_EQ(output.str(), "a,value\nx,7\n");
}

}  // namespace
}  // namespace tabvane
