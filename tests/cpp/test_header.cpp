#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/table/header.h"
#include "engine/text.h"
#include "tests/cpp/support.h"

namespace tabvane {
namespace {

using test_support::describe;

struct statements_case {
    const char* name;
    std::vector<std::string> statements;
    const char* expected;
};

class handle_statement_cases : public ::testing::TestWithParam<statements_case> {};

TEST_P(handle_statement_cases, records_what_the_statements_say) {
    px_header header;
    for (const auto& statement : GetParam().statements) handle_statement(statement, header);
    EXPECT_EQ(describe(header), GetParam().expected);
}

const statements_case header_cases[] = {
    {"no_equals_sign_changes_nothing", {";", "STUB"}, "dims="},
    {"stub_names_in_order", {R"(STUB="region","sex";)"}, "dims=region|sex"},
    {"heading_before_stub_comes_first", {R"(HEADING="year";)", R"(STUB="region";)"}, "dims=year|region"},
    {"a_name_listed_twice_stays_twice", {R"(STUB="a";)", R"(HEADING="a";)"}, "dims=a|a"},
    {"spaces_and_quotes_around_the_key_are_trimmed", {R"(  "STUB" ="a";)"}, "dims=a"},
    {"tab_next_to_the_key_is_not_trimmed", {"STUB\t=\"a\";"}, "dims="},
    {"lower_case_key_is_not_read", {R"(stub="a";)"}, "dims="},
    {"language_suffix_is_not_read", {R"(STUB[en]="a";)", R"(VALUES[en]("a")="x";)", R"(CODES[en]("a")="1";)"}, "dims="},
    {"values_and_codes", {R"(VALUES("a")="x","y";)", R"(CODES("a")="1","2";)"}, "dims= values[a]=x|y codes[a]=1|2"},
    {"space_before_parenthesis_is_ignored", {R"(VALUES ("a")="x";)"}, "dims="},
    {"space_before_equals_is_ignored", {R"(VALUES("a") ="x";)"}, "dims="},
    {"unquoted_name_is_ignored", {R"(VALUES(a)="x";)"}, "dims="},
    {"leading_spaces_hide_a_keyed_list", {R"(  VALUES("a")="x";)"}, "dims="},
    {"spaces_inside_the_name_quotes_fall_away", {R"(VALUES(" a ")="x";)"}, "dims= values[a]=x"},
    {"first_values_wins_even_when_empty", {R"(VALUES("a")="";)", R"(VALUES("a")="x";)"}, "dims= values[a]="},
    {"first_codes_wins", {R"(CODES("a")="1";)", R"(CODES("a")="2";)"}, "dims= codes[a]=1"},
    {"empty_item_is_dropped", {R"(VALUES("a")="x","","y";)"}, "dims= values[a]=x|y"},
    {"comma_inside_quotes_does_not_split", {R"(VALUES("a")="x, y","z";)"}, "dims= values[a]=x, y|z"},
    {"semicolon_inside_an_item_stays",
     {R"(VALUES("a")="Public administration; defence","b";)"},
     "dims= values[a]=Public administration; defence|b"},
    {"unquoted_list_is_split_and_trimmed", {"VALUES(\"a\")=1990, 1991 ,1992;"}, "dims= values[a]=1990|1991|1992"},
    {"doubled_quotes_stay_and_end_quotes_go", {R"(VALUES("a")="say ""hi""";)"}, R"(dims= values[a]=say ""hi)"},
    {"label_split_over_two_strings_keeps_the_join",
     {R"(VALUES("a")="North" "ern";)"},
     R"(dims= values[a]=North" "ern)"},
    {"lists_for_unlisted_names_are_kept", {R"(STUB="a";)", R"(CODES("b")="1";)"}, "dims=a codes[b]=1"},
    {"second_statement_on_a_line_is_part_of_the_first", {R"(STUB="a";HEADING="b";)"}, "dims=a\";HEADING=\"b"},
    {"keys_by_values_and_codes_in_statement_order",
     {R"(KEYS("b")=CODES;)", R"(KEYS("a")=VALUES;)", R"(KEYS("b")=VALUES;)"},
     "dims= keys[b]=CODES keys[a]=VALUES"},
    {"keys_in_other_forms_are_ignored",
     {R"(KEYS[en]("a")=VALUES;)", R"(keys("a")=VALUES;)", R"(KEYS("a")=LABELS;)", R"(KEYS("a")="";)"},
     "dims="},
    {"keyed_list_without_closing_sequence_is_ignored", {R"(VALUES("a="x";)"}, "dims="},
};

INSTANTIATE_TEST_SUITE_P(header, handle_statement_cases, ::testing::ValuesIn(header_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(parse_keyed_list, list_runs_to_the_last_semicolon) {
    const auto list = parse_keyed_list(R"(CODES("r")="a;b","c"; trailing)", "CODES");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->name, "r");
    EXPECT_EQ(test_support::join(list->items), "a;b|c");
}

TEST(parse_keyed_list, other_keyword_fails) {
    EXPECT_FALSE(parse_keyed_list(R"(CODES("r")="a";)", "VALUES").has_value());
}

TEST(split_list, empty_text_gives_no_items) { EXPECT_TRUE(split_list("").empty()); }

TEST(trim_px, trims_only_spaces_quotes_and_semicolons_at_the_ends) {
    EXPECT_EQ(trim_px(" \";a \"b;\"; "), "a \"b");
    EXPECT_EQ(trim_px("\ta\t"), "\ta\t");
    EXPECT_EQ(trim_px("\";\""), "");
}

}  // namespace
}  // namespace tabvane
