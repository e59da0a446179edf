// The PX writer: statements in the format's order, lines it may break, and
// a long table's cells placed by their combinations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sinks/px_from_rows.h"
#include "engine/sinks/px_statements.h"
#include "engine/sinks/px_writer.h"
#include "engine/table/time.h"

namespace tabvane {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// width is the line length aimed at, not a hard limit. split_strings permits one text to be cut
// into several strings.
struct wrap_case {
    const char* name;
    const char* statement;
    std::size_t width;
    bool split_strings;
    const char* lines;
};

TEST(px_wrapping, breaks_only_where_a_reader_reads_the_same) {
    // With width 20 the line up to and including the comma after "aaaa" has 19 characters, and the
    // next item would pass the limit. When a text is split, the space stays at the end of the
    // first string, so joining the strings gives back the same text.
    const wrap_case cases[] = {
        {"short_stays_whole", R"(TITLE="a b";)", 40, true, "TITLE=\"a b\";\n"},
        {"after_a_comma_between_items", R"(VALUES("d")="aaaa","bbbb","cccc";)", 20, false,
         "VALUES(\"d\")=\"aaaa\",\n\"bbbb\",\"cccc\";\n"},
        // A label is one string: the line is longer than asked.
        {"never_inside_a_label", R"(VALUES("d")="aaaa bbbb cccc dddd";)", 12, false,
         "VALUES(\"d\")=\"aaaa bbbb cccc dddd\";\n"},
        {"a_long_text_as_strings_a_reader_joins", R"(TITLE="aaaa bbbb cccc dddd";)", 12, true,
         "TITLE=\n\"aaaa bbbb cccc \"\n\"dddd\";\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, because append_wrapped adds to the string it is given.
        std::string out;
        append_wrapped(c.statement, c.split_strings, out, c.width);
        EXPECT_EQ(out, c.lines);
    }
}

TEST(px_order, follows_the_format_and_puts_unknown_keywords_last) {
    EXPECT_LT(keyword_rank("CHARSET", false), keyword_rank("MATRIX", false));
    EXPECT_LT(keyword_rank("UNITS", false), keyword_rank("STUB", false));
    // Equal ranks mean that the rank alone does not order these two; the same holds for NOTE and
    // NOTEX.
    EXPECT_EQ(keyword_rank("STUB", false), keyword_rank("HEADING", false));
    // The flag matters for the same keyword: UNITS ranks before STUB without it and after
    // CONTVARIABLE with it.
    EXPECT_LT(keyword_rank("CONTVARIABLE", false), keyword_rank("UNITS", true));
    EXPECT_EQ(keyword_rank("NOTE", false), keyword_rank("NOTEX", false));
    EXPECT_LT(keyword_rank("DATASYMBOLNIL", false), keyword_rank("X-OWN-KEYWORD", false));
}

// region (North, South) by year (2020, 2021), one row per cell but for the last.
struct two_by_two {
    row_table table;
    // One PX token per row, in row order. The third keeps its quotes, as it has to appear in the
    // data.
    std::vector<std::string> values{"1", "2.5", "\".\""};

    // The numbers index the labels, so the default rows are North 2020, North 2021 and South 2020;
    // South 2021 has no row.
    explicit two_by_two(std::vector<std::uint32_t> regions = {0, 0, 1}, std::vector<std::uint32_t> years = {0, 1, 0}) {
        table.dimensions = {{"region", {"North", "South"}, {}, regions}, {"year", {"2020", "2021"}, {}, years}};
        table.stub = 1;
        table.rows = regions.size();
        table.value_name = "value";
        // The function holds this object's address, so a copy of the struct would still read the
        // values of the original. Use the object where it was built and keep it alive while the
        // table is read.
        table.token_of = [this](std::uint64_t row, std::string& token) { token += values[row]; };
    }
};

std::string written(const px_description& description) {
    std::ostringstream out;
    write_px(prepare_px(description, {}), out);
    return out.str();
}

TEST(px_from_rows, places_each_row_by_its_combination_and_a_missing_one_is_two_dots) {
    two_by_two rows;
    const auto text = written(describe_rows(rows.table, {}));
    // 2.5 has one decimal and 1 has none; the statement must allow for the longer.
    EXPECT_THAT(text, ::testing::HasSubstr("DECIMALS=1;\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("TITLE=\"value by region and year\";\n"));
    // The marker from the third row is kept as it was given, and South 2021, which no row holds,
    // is written as "..".
    EXPECT_THAT(text, ::testing::EndsWith("DATA=\n1 2.5 \n\".\" \"..\" ;\n"));
}

TEST(px_from_rows, a_combination_held_twice_is_named) {
    // Rows 0 and 2 are both North 2021, with South 2020 between them, so the repeat is found
    // although the two rows are not neighbours.
    two_by_two rows({0, 1, 0}, {1, 0, 1});
    EXPECT_THAT([&] { describe_rows(rows.table, {}); },
                ThrowsMessage<std::runtime_error>(StrEq(
                    "The combination region='North', year='2021' is listed twice (rows 0 and 2, counting from 0)")));
}

TEST(px_from_rows, meta_replaces_a_default_and_cannot_give_the_cube) {
    two_by_two rows;
    row_metadata metadata;
    metadata.meta = {{"UNITS", {}, {"tonnes"}}, {"NOTE[sv]", {}, {"En not"}}};
    const auto text = written(describe_rows(rows.table, metadata));
    EXPECT_THAT(text, ::testing::HasSubstr("UNITS=\"tonnes\";\n"));
    // The default has to be gone, not followed by a second UNITS statement.
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("UNITS=\"number\"")));
    EXPECT_THAT(text, ::testing::HasSubstr("NOTE[sv]=\"En not\";\n"));
    metadata.meta = {{"VALUES", {"region"}, {"x"}}};
    EXPECT_THAT([&] { describe_rows(rows.table, metadata); },
                ThrowsMessage<std::runtime_error>(
                    StrEq("meta= cannot give VALUES: the table's columns and write()'s keywords give it")));
}

TEST(px_from_rows, a_code_page_that_lacks_a_character_fails_before_writing) {
    two_by_two rows;
    // The added bytes are the euro sign in UTF-8. latin1 has no such character, while windows-1252
    // has it as the byte 80; the letter ö is F6 in that code page.
    rows.table.dimensions[0].labels[0] = "Nörth \xE2\x82\xAC";
    const auto description = describe_rows(rows.table, {});
    // The failure comes from prepare_px, which is given no stream, so no half-written output can
    // be left behind.
    EXPECT_THAT([&] { prepare_px(description, {"latin1"}); },
                ThrowsMessage<std::runtime_error>(
                    StrEq("Character '\xE2\x82\xAC' (U+20AC) in VALUES cannot be written in latin1")));
    std::ostringstream out;
    write_px(prepare_px(description, {"windows-1252"}), out);
    EXPECT_THAT(out.str(), ::testing::HasSubstr("\"N\xF6rth \x80\""));
}

struct period_code_case {
    int year, month, day;
    char unit;
    const char* code;
};

TEST(period_code, names_the_period_that_holds_a_day_and_reads_back_to_its_start) {
    // The dates lie at the edges of periods: 30 June still belongs to H1 and 1 July begins H2. 30
    // December 2024 is a Monday whose week has its Thursday on 2 January, hence week 1 of 2025.
    const period_code_case cases[] = {
        {2024, 7, 9, 'A', "2024"},      {2024, 6, 30, 'H', "2024H1"},    {2024, 7, 1, 'H', "2024H2"},
        {2024, 3, 31, 'Q', "2024Q1"},   {2024, 12, 1, 'Q', "2024Q4"},    {2024, 2, 29, 'M', "2024M02"},
        {2021, 1, 3, 'W', "2020W53"},  // a Sunday: the week of the Thursday before
        {2024, 12, 30, 'W', "2025W01"}, {2024, 5, 6, 'D', "2024-05-06"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const auto day = day_of(c.year, c.month, c.day);
        EXPECT_EQ(period_code(day, c.unit), c.code);
        const auto start = period_start(c.unit, period_code(day, c.unit));
        ASSERT_TRUE(start);
        // A period begins on or before the days in it: 2020W53 starts on 28 December 2020, six
        // days before 3 January 2021.
        EXPECT_LE(*start, day);
    }
}

}  // namespace
}  // namespace tabvane
