#include <gtest/gtest.h>

#include <string>

#include "engine/sinks/csv.h"

namespace tabvane {
namespace {

struct escape_case {
    const char* name;
    std::string field;
    std::string expected;
};

class csv_escape_cases : public ::testing::TestWithParam<escape_case> {};

TEST_P(csv_escape_cases, quotes_exactly_when_needed) { EXPECT_EQ(csv_escape(GetParam().field), GetParam().expected); }

TEST_P(csv_escape_cases, append_agrees_and_keeps_what_was_there) {
    std::string buffer = "kept,";
    append_csv_escaped(buffer, GetParam().field);
    EXPECT_EQ(buffer, "kept," + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    csv, csv_escape_cases,
    ::testing::Values(escape_case{"empty_stays_unquoted", "", ""}, escape_case{"comma", "a,b", "\"a,b\""},
                      escape_case{"lone_quote_becomes_four", "\"", "\"\"\"\""},
                      escape_case{"quote_inside_is_doubled", "a\"b", "\"a\"\"b\""},
                      escape_case{"lf_stays_inside_quotes", "a\nb", "\"a\nb\""},
                      escape_case{"cr_alone_is_no_trigger", "a\rb", "a\rb"},
                      escape_case{"blanks_and_semicolons_at_the_ends_stay", " \ta; ", " \ta; "},
                      escape_case{"utf8_without_trigger",
                                  "K\xC3\xB8"
                                  "benhavn",
                                  "K\xC3\xB8"
                                  "benhavn"},
                      escape_case{"utf8_with_comma",
                                  "K\xC3\xB8"
                                  "ge, Stevns",
                                  "\"K\xC3\xB8"
                                  "ge, Stevns\""},
                      escape_case{"zero_byte_is_ordinary", std::string("a\0b", 3), std::string("a\0b", 3)},
                      escape_case{"zero_byte_inside_quotes", std::string("a\0,b", 4), std::string("\"a\0,b\"", 6)}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tabvane
