#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "engine/driver.h"
#include "tests/cpp/support.h"

namespace tabvane {
namespace {

using testing::convert_text;
using testing::describe;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

struct text_case {
    const char* name;
    std::string input;
    std::string expected;
};

class normalize_line_ends_cases : public ::testing::TestWithParam<text_case> {};

TEST_P(normalize_line_ends_cases, rewrites_in_place) {
    std::string text = GetParam().input;
    normalize_line_ends(text);
    EXPECT_EQ(text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(driver, normalize_line_ends_cases,
                         ::testing::Values(text_case{"empty", "", ""},
                                           text_case{"lf_only", "a\nb\n", "a\nb\n"},
                                           text_case{"cr_lf", "a\r\nb\r\n", "a\nb\n"},
                                           text_case{"lone_cr", "a\rb\r", "a\nb\n"},
                                           text_case{"cr_cr_lf_is_two", "a\r\r\nb", "a\n\nb"},
                                           text_case{"lf_cr_is_two", "a\n\rb", "a\n\nb"},
                                           text_case{"cr_at_the_end", "a\r", "a\n"},
                                           text_case{"zero_bytes_kept", std::string("a\0\r\nb", 5),
                                                     std::string("a\0\nb", 4)}),
                         [](const auto& info) { return std::string(info.param.name); });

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

px_header header_of(std::string px) {
    normalize_line_ends(px);
    px_header header;
    read_header(px, header);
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

TEST_P(read_header_cases, collects_statements) {
    EXPECT_EQ(describe(header_of(GetParam().px)), GetParam().expected);
}

const header_case driver_cases[] = {
    {"statement_over_lines", "STUB=\"a\",\n\"b\";\nDATA=\n", "dims=a|b"},
    {"semicolon_in_quotes_continues", "NOTE=\"x;\nSTUB=\";\nSTUB=\"a\";\nDATA=\n", "dims=a"},
    {"string_over_a_line_end_then_semicolon",
     "TITLE=\"long\ntitle\";\nSTUB=\"a\";\nVALUES(\"a\")=\"x\";\nDATA=\n",
     "dims=a values[a]=x"},
    {"empty_line_between_statements", "STUB=\"a\";\n\nHEADING=\"b\";\nDATA=\n", "dims=a|b"},
    {"empty_line_inside_a_statement_adds_a_space",
     "VALUES(\"a\")=\"x\",\n\n\"y\";\nDATA=\n", "dims= values[a]=x|y"},
    {"line_of_spaces_keeps_stub_but_hides_values",
     "   \nSTUB=\"a\";\n  \nVALUES(\"a\")=\"x\";\nDATA=\n", "dims=a"},
    {"incomplete_statement_before_data_is_dropped", "STUB=\"a\";\nHEADING=\"b\"\nDATA=\n",
     "dims=a"},
    {"doubled_quote_toggles_twice", "NOTE=\"say \"\"hi\"\"\";\nSTUB=\"a\";\nDATA=\n", "dims=a"},
    {"byte_order_mark_belongs_to_the_first_statement", "\xEF\xBB\xBFSTUB=\"a\";\nDATA=\n",
     "dims="},
    {"final_line_without_line_end", "STUB=\"a\";\nDATA=", "dims=a"},
};

INSTANTIATE_TEST_SUITE_P(driver, read_header_cases, ::testing::ValuesIn(driver_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(read_header, data_starts_right_after_the_keyword) {
    px_header header;
    std::string px = "STUB=\"a\";\nDATA=1 2\n3;\n";
    EXPECT_EQ(px.substr(read_header(px, header)), "1 2\n3;\n");
}

class missing_data_cases : public ::testing::TestWithParam<text_case> {};

TEST_P(missing_data_cases, fails_without_writing) {
    std::istringstream input(GetParam().input);
    std::ostringstream output;
    EXPECT_THAT([&] { convert_stream(input, output, true, true, false); },
                ThrowsMessage<std::runtime_error>(StrEq("DATA= section not found in PX file")));
    EXPECT_EQ(output.str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    driver, missing_data_cases,
    ::testing::Values(text_case{"empty_input", "", ""},
                      text_case{"header_only", "STUB=\"a\";\nVALUES(\"a\")=\"x\";\n", ""},
                      text_case{"indented", "STUB=\"a\";\n DATA=\n1;\n", ""},
                      text_case{"lower_case", "STUB=\"a\";\ndata=\n1;\n", ""},
                      text_case{"inside_an_open_quote", "NOTE=\"open;\nDATA=\n1;\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(convert_stream, data_line_inside_quotes_is_found_later_outside) {
    EXPECT_EQ(convert_text("NOTE=\"a\nDATA=\nb\";\nDATA=\n7\n"), ",value\n,7\n");
}

TEST(convert_stream, values_on_the_data_line_are_the_first_cells) {
    EXPECT_EQ(convert_text("STUB=\"a\";\nVALUES(\"a\")=\"x\",\"y\",\"z\";\nDATA=1 2\n3;\n"),
              "a,value\nx,1\ny,2\nz,3\n");
}

TEST(convert_stream, data_line_as_the_last_line_gives_only_the_header_row) {
    EXPECT_EQ(convert_text("STUB=\"a\";\nDATA="), "a,value\n");
    EXPECT_EQ(convert_text("STUB=\"a\";\nDATA=\n"), "a,value\n");
}

TEST(read_all, reads_from_the_current_position_to_the_end) {
    std::istringstream input(std::string(100000, 'x') + "tail");
    input.ignore(99998);
    EXPECT_EQ(read_all(input), "xxtail");
}

}  // namespace
}  // namespace tabvane
