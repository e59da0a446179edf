#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/cpp/support.h"

namespace tabvane {
namespace {

using test_support::convert_text;
using test_support::options;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Region (keys as codes) by sex (keys as labels), then year: two values a line.
const std::string keyed_header =
    "STUB=\"region\",\"sex\";\nHEADING=\"year\";\n"
    "VALUES(\"region\")=\"North\",\"South, far\";\nCODES(\"region\")=\"N\",\"S\";\n"
    "VALUES(\"sex\")=\"men\",\"women\";\nVALUES(\"year\")=\"2020\",\"2021\";\n"
    "KEYS(\"region\")=CODES;\nKEYS(\"sex\")=VALUES;\nDATA=\n";

std::string rows(const char* nm, const char* nw, const char* sm, const char* sw) {
    return std::string("region,sex,year,value\n") + "North,men,2020," + nm + "North,men,2021," + nm +
           "North,women,2020," + nw + "North,women,2021," + nw + "\"South, far\",men,2020," + sm +
           "\"South, far\",men,2021," + sm + "\"South, far\",women,2020," + sw + "\"South, far\",women,2021," + sw;
}

struct keyed_case {
    const char* name;
    std::string data;
    std::string expected;
};

class keyed_cases : public ::testing::TestWithParam<keyed_case> {};

TEST_P(keyed_cases, writes_a_dense_cube) {
    EXPECT_EQ(convert_text(keyed_header + GetParam().data), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    keyed, keyed_cases,
    ::testing::Values(
        keyed_case{"every_combination",
                   "\"N\",\"men\",1 1\n\"N\",\"women\",2 2\n\"S\",\"men\",3 3\n\"S\",\"women\",4 4;\n",
                   rows("1\n", "2\n", "3\n", "4\n")},
        keyed_case{"first_missing", "\"N\",\"women\",2 2\n\"S\",\"men\",3 3\n\"S\",\"women\",4 4\n",
                   rows("0\n", "2\n", "3\n", "4\n")},
        keyed_case{"middle_missing", "\"N\",\"men\",1 1\n\"S\",\"women\",4 4;\n", rows("1\n", "0\n", "0\n", "4\n")},
        keyed_case{"last_missing", "\"N\",\"men\",1 1\n\"N\",\"women\",2 2\n\"S\",\"men\",3 3\n",
                   rows("1\n", "2\n", "3\n", "0\n")},
        keyed_case{"all_but_one_missing", "\n\"S\" , \"men\" ,3 3\n;\n", rows("0\n", "0\n", "3\n", "0\n")},
        keyed_case{"out_of_cube_order",
                   "\"S\",\"women\",4 4\n\"N\",\"men\",1 1\n\"S\",\"men\",3 3\n\"N\",\"women\",2 2\n",
                   rows("1\n", "2\n", "3\n", "4\n")},
        keyed_case{"missing_values_stay_missing", "\"N\",\"men\",\".\" \".\"\n", rows("\n", "0\n", "0\n", "0\n")}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(keyed, skip_empty_skips_missing_values_but_never_a_zero) {
    const auto csv = convert_text(keyed_header + "\"S\",\"women\",. 7\n", options{false, true, true});
    EXPECT_EQ(csv,
              "region,sex,year,value\nNorth,men,2020,0\nNorth,men,2021,0\nNorth,women,2020,0\n"
              "North,women,2021,0\n\"South, far\",men,2020,0\n\"South, far\",men,2021,0\n"
              "\"South, far\",women,2021,7\n");
}

TEST(keyed, after_the_keys_a_semicolon_ends_the_data_even_inside_quotes) {
    const auto csv = convert_text(keyed_header + "\"S\",\"women\",1 \"2;\" 3\n");
    EXPECT_EQ(csv.substr(csv.rfind("\"South, far\",women,2020")),
              "\"South, far\",women,2020,1\n\"South, far\",women,2021,\"\"\"2\"\n");
}

TEST(keyed, key_with_a_comma_and_keys_written_in_statement_order) {
    const std::string px =
        "STUB=\"a\",\"b\";\nVALUES(\"a\")=\"x, y\",\"z\";\nVALUES(\"b\")=\"p\",\"q\";\n"
        "KEYS(\"b\")=VALUES;\nKEYS(\"a\")=VALUES;\nDATA=\n\"q\",\"x, y\",5;\n";
    EXPECT_EQ(convert_text(px), "a,b,value\n\"x, y\",p,0\n\"x, y\",q,5\nz,p,0\nz,q,0\n");
}

struct failure_case {
    const char* name;
    std::string px;
    std::string message;
};

class keyed_failures : public ::testing::TestWithParam<failure_case> {};

TEST_P(keyed_failures, fail_before_anything_is_written) {
    test_support::expect_fails_before_output(GetParam().px, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    keyed, keyed_failures,
    ::testing::Values(failure_case{"unknown_key", keyed_header + "\"N\",\"men\",1 1\n\"X\",\"men\",1 1\n",
                                   "KEYS key 'X' not found in dimension 'region'"},
                      failure_case{"key_given_as_label_where_codes_are_asked", keyed_header + "\"North\",\"men\",1 1\n",
                                   "KEYS key 'North' not found in dimension 'region'"},
                      failure_case{"repeated_combination", keyed_header + "\"N\",\"men\",1 1\n\"N\",\"men\",2 2\n",
                                   "KEYS combination \"N\",\"men\" is listed twice"},
                      failure_case{"too_few_values", keyed_header + "\"S\",\"women\",1\n",
                                   "KEYS line \"S\",\"women\" has 1 values for 2 cells"},
                      failure_case{"too_many_values", keyed_header + "\"S\",\"women\",1 2 3\n",
                                   "KEYS line \"S\",\"women\" has 3 values for 2 cells"},
                      failure_case{"line_without_keys", keyed_header + "1 2\n",
                                   "KEYS data line does not begin with its 2 quoted keys: '1 2'"},
                      failure_case{
                          "line_shown_up_to_a_character_boundary",
                          keyed_header + std::string(59, 'x') + "\xC3\xA9 and more\n",
                          "KEYS data line does not begin with its 2 quoted keys: '" + std::string(59, 'x') + "'"},
                      failure_case{"keyed_dimension_after_a_dense_one",
                                   "STUB=\"a\",\"b\";\nVALUES(\"a\")=\"x\";\nVALUES(\"b\")=\"y\";\n"
                                   "KEYS(\"b\")=VALUES;\nDATA=\n\"y\",1\n",
                                   "KEYS dimension 'b' is not one of the leading dimensions"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tabvane

namespace tabvane {
namespace {

using test_support::convert_in;

// The default KEYS statements move to the names of the language read, so two
// of them can name one dimension there: it is keyed once.
TEST(keyed, a_dimension_keyed_twice_in_a_language_is_keyed_once) {
    const std::string px =
        "LANGUAGE=\"fi\";\nLANGUAGES=\"fi\",\"en\";\nSTUB=\"alue\";\nSTUB[en]=\"area\";\n"
        "VALUES(\"alue\")=\"A\",\"B\";\nVALUES[en](\"area\")=\"a\",\"b\";\n"
        "KEYS(\"alue\")=VALUES;\nKEYS(\"area\")=VALUES;\nDATA=\n\"a\",1\n";
    EXPECT_EQ(convert_in(px, "en"), "area,value\na,1\nb,0\n");
    EXPECT_THAT([&] { convert_in(px, ""); },
                ThrowsMessage<std::runtime_error>(StrEq("KEYS dimension 'area' is not one of the leading dimensions")));
}

TEST(keyed, keyed_dimensions_left_after_duplicates_must_still_lead) {
    const std::string px =
        "LANGUAGE=\"fi\";\nLANGUAGES=\"fi\",\"en\";\nSTUB=\"x\",\"y\";\nSTUB[en]=\"a\",\"b\";\n"
        "KEYS(\"y\")=VALUES;\nKEYS(\"b\")=VALUES;\nDATA=\n";
    EXPECT_THAT([&] { convert_in(px, "en"); },
                ThrowsMessage<std::runtime_error>(StrEq("KEYS dimension 'b' is not one of the leading dimensions")));
}

}  // namespace
}  // namespace tabvane
