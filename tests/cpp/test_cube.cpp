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

// The worked example: region (North, South; codes N, S) by year (2020, 2021).
const std::string worked_example =
    "STUB=\"region\";\nHEADING=\"year\";\n"
    "VALUES(\"region\")=\"North\",\"South\";\nVALUES(\"year\")=\"2020\",\"2021\";\n"
    "CODES(\"region\")=\"N\",\"S\";\nDATA=\n10 11\n. 13;\n";

struct option_case {
    const char* name;
    options chosen;
    const char* expected;
};

class worked_example_cases : public ::testing::TestWithParam<option_case> {};

TEST_P(worked_example_cases, writes_the_expected_csv) {
    EXPECT_EQ(convert_text(worked_example, GetParam().chosen), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    cube, worked_example_cases,
    ::testing::Values(
        option_case{"labels",
                    {false, true, false},
                    "region,year,value\nNorth,2020,10\nNorth,2021,11\nSouth,2020,\nSouth,2021,13\n"},
        option_case{"codes_and_labels",
                    {true, true, false},
                    "region_code,region_label,year_code,year_label,value\n"
                    "N,North,2020,2020,10\nN,North,2021,2021,11\nS,South,2020,2020,\n"
                    "S,South,2021,2021,13\n"},
        option_case{"codes", {true, false, false}, "region,year,value\nN,2020,10\nN,2021,11\nS,2020,\nS,2021,13\n"},
        option_case{"neither", {false, false, false}, ",value\n,10\n,11\n,\n,13\n"},
        option_case{"labels_skip_empty",
                    {false, true, true},
                    "region,year,value\nNorth,2020,10\nNorth,2021,11\nSouth,2021,13\n"},
        option_case{"codes_and_labels_skip_empty",
                    {true, true, true},
                    "region_code,region_label,year_code,year_label,value\n"
                    "N,North,2020,2020,10\nN,North,2021,2021,11\nS,South,2021,2021,13\n"},
        option_case{"codes_skip_empty", {true, false, true}, "region,year,value\nN,2020,10\nN,2021,11\nS,2021,13\n"},
        option_case{"neither_skip_empty", {false, false, true}, ",value\n,10\n,11\n,13\n"}),
    [](const auto& test) { return std::string(test.param.name); });

struct cube_case {
    const char* name;
    std::string px;
    options chosen;
    const char* expected;
};

class cube_cases : public ::testing::TestWithParam<cube_case> {};

TEST_P(cube_cases, writes_the_expected_csv) {
    EXPECT_EQ(convert_text(GetParam().px, GetParam().chosen), GetParam().expected);
}

const std::string two_by_two =
    "STUB=\"a\";\nHEADING=\"b\";\nVALUES(\"a\")=\"a1\",\"a2\";\nVALUES(\"b\")=\"b1\",\"b2\";\nDATA=\n";

const cube_case cases[] = {
    {"no_dimensions_is_one_cell", "DATA=\n5 6 7\n", {}, ",value\n,5\n"},
    {"dimension_listed_twice",
     "STUB=\"a\";\nHEADING=\"a\";\nVALUES(\"a\")=\"x\",\"y\";\nDATA=\n1 2 3 4 5\n",
     {},
     "a,a,value\nx,x,1\nx,y,2\ny,x,3\ny,y,4\n"},
    {"missing_values_gives_the_name_as_label",
     "STUB=\"a\",\"my, dim\";\nVALUES(\"a\")=\"x\";\nDATA=\n1 2\n",
     {},
     "a,\"my, dim\",value\nx,\"my, dim\",1\n"},
    {"codes_without_values_show_the_first_code",
     "STUB=\"a\";\nCODES(\"a\")=\"c1\",\"c2\",\"c3\";\nDATA=\n1 2\n",
     {true, true, false},
     "a_code,a_label,value\nc1,a,1\n"},
    {"codes_only_falls_back_to_labels",
     two_by_two + "1 2 3 4\n",
     {true, false, false},
     "a,b,value\na1,b1,1\na1,b2,2\na2,b1,3\na2,b2,4\n"},
    {"fewer_values_than_cells", two_by_two + "1 2 3\n", {}, "a,b,value\na1,b1,1\na1,b2,2\na2,b1,3\n"},
    {"more_values_on_the_last_line",
     two_by_two + "1 2\n3 4 5 6\n7\n",
     {},
     "a,b,value\na1,b1,1\na1,b2,2\na2,b1,3\na2,b2,4\n"},
    {"values_spread_over_lines_and_blanks",
     two_by_two + "\n  1\t\t2\n\n \t\n3\n   4",
     {},
     "a,b,value\na1,b1,1\na1,b2,2\na2,b1,3\na2,b2,4\n"},
    {"semicolon_ends_only_its_line",
     two_by_two + "1 2; 99 \";\"\n3 4;\n",
     {},
     "a,b,value\na1,b1,1\na1,b2,2\na2,b1,3\na2,b2,4\n"},
    {"value_right_before_semicolon", two_by_two + "1 2 3 4;", {}, "a,b,value\na1,b1,1\na1,b2,2\na2,b1,3\na2,b2,4\n"},
    {"dots_and_dashes_are_values",
     two_by_two + ".. - '.' \"..\"\n",
     {true, false, true},
     "a,b,value\na1,b1,..\na1,b2,-\na2,b1,'.'\na2,b2,\"\"\"..\"\"\"\n"},
    {"quoted_full_stop_is_missing", two_by_two + "\".\" . 3 4\n", {false, true, true}, "a,b,value\na2,b1,3\na2,b2,4\n"},
    {"value_with_comma_is_quoted", "DATA=\n1,5\n", {}, ",value\n,\"1,5\"\n"},
    {"data_section_without_values", two_by_two + ";\n", {}, "a,b,value\n"},
    {"quoted_names_keep_the_suffix_inside",
     "STUB=\"a,b\";\nVALUES(\"a,b\")=\"x\";\nCODES(\"a,b\")=\"say \"\"c\"\"\";\nDATA=\n1\n",
     {true, true, false},
     "\"a,b_code\",\"a,b_label\",value\n\"say \"\"\"\"c\",x,1\n"},
    {"empty_label_list_walks_like_length_one",
     "STUB=\"a\",\"b\";\nVALUES(\"a\")=\"\";\nVALUES(\"b\")=\"x\",\"y\";\nDATA=\n1 2 3\n",
     {},
     "a,b,value\n,x,1\n,y,2\n"},
    {"empty_codes_without_values_give_an_empty_code",
     "STUB=\"a\";\nCODES(\"a\")=\"\";\nDATA=\n1 2\n",
     {true, true, false},
     "a_code,a_label,value\n,a,1\n"},
    {"empty_label_list_with_both_options_off",
     "STUB=\"a\";\nVALUES(\"a\")=\"\";\nDATA=\n1 2\n",
     {false, false, false},
     ",value\n,1\n"},
};

INSTANTIATE_TEST_SUITE_P(cube, cube_cases, ::testing::ValuesIn(cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(write_cube, count_mismatch_in_the_last_dimension_fails_before_any_output) {
    test_support::expect_fails_before_output(
        "STUB=\"a\",\"b\";\nVALUES(\"a\")=\"x\",\"y\";\nCODES(\"a\")=\"1\",\"2\";\n"
        "VALUES(\"b\")=\"p\",\"q\",\"r\";\nCODES(\"b\")=\"1\",\"2\";\nDATA=\n1 2 3\n",
        "VALUES and CODES count mismatch for dimension 'b': 3 values vs 2 codes", {false, true, false});
}

TEST(write_cube, lists_of_equal_length_pass_whatever_their_items) {
    EXPECT_EQ(convert_text("STUB=\"a\";\nVALUES(\"a\")=\"x\",\"x\";\nCODES(\"a\")=\"\",\"1\",\"2\";"
                           "\nDATA=\n1 2\n",
                           {true, true, false}),
              "a_code,a_label,value\n1,x,1\n2,x,2\n");
}

TEST(write_cube, adds_the_name_as_the_label_of_a_dimension_without_values) {
    const auto cube = test_support::read_text("STUB=\"a\";\nDATA=\n1\n");
    ASSERT_EQ(cube.dimensions.size(), 1u);
    EXPECT_EQ(test_support::join(cube.dimensions[0].labels), "a");
    EXPECT_FALSE(cube.dimensions[0].has_values);
}

TEST(write_cube, rows_longer_than_the_reserve_are_written_whole) {
    const std::string label(5000, 'x');
    const auto csv = convert_text("STUB=\"a\";\nVALUES(\"a\")=\"" + label + "\",\"y\";\nDATA=\n1 2\n");
    EXPECT_EQ(csv, "a,value\n" + label + ",1\ny,2\n");
}

}  // namespace
}  // namespace tabvane
