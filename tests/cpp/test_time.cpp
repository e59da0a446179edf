// Days and periods: the calendar arithmetic under time="date".
#include <gtest/gtest.h>

#include <string>

#include "engine/table/time.h"

namespace tabvane {
namespace {

// Pins down how day numbers, period codes, update stamps and TIMEVAL ranges are read. Day numbers
// are checked by a round trip through their ISO text, and the later period tests compare that text
// too. The other tests run tables of inputs in which nullptr marks text that must be refused, so a
// refusal is tested as closely as a result. Ranges are checked for the exact codes they list, and
// for an empty list with a problem when they cannot be listed.
TEST(days, count_from_1970_and_print_back_across_four_centuries) {
    EXPECT_EQ(day_of(1970, 1, 1), 0);
    EXPECT_EQ(day_of(2000, 3, 1), 11017);
    EXPECT_EQ(day_of(1969, 12, 31), -1);
    // Walks by day number, not by date, so a skipped or doubled day at a month end or leap day
    // shows up as a mismatch. The fixed offsets 0, 5 and 8 rely on the YYYY-MM-DD form.
    for (day_number day = day_of(1800, 1, 1); day <= day_of(2200, 12, 31); ++day) {
        const auto text = iso_date(day);
        const int year = std::stoi(text.substr(0, 4));
        const int month = std::stoi(text.substr(5, 2));
        const int date = std::stoi(text.substr(8, 2));
        ASSERT_EQ(day_of(year, month, date), day) << text;
    }
}

struct period_case {
    char unit;
    const char* code;
    const char* first_day;  // nullptr: no such period
};

// Holds no state; it only gives TEST_P a fixture that carries the parameter.
class period_cases : public ::testing::TestWithParam<period_case> {};

TEST_P(period_cases, start_on_their_first_day) {
    const auto start = period_start(GetParam().unit, GetParam().code);
    if (GetParam().first_day == nullptr) {
        // The streamed text is evaluated only when the expectation fails, so an empty start is not
        // dereferenced.
        EXPECT_FALSE(start) << iso_date(*start);
    } else {
        // ASSERT leaves the test here when there is no start, which keeps the next line from
        // dereferencing an empty one.
        ASSERT_TRUE(start);
        EXPECT_EQ(iso_date(*start), GetParam().first_day);
    }
}

// A week can start in the year before its code's: 4 January 2015 is a Sunday, so 2015W01 starts on
// Monday 2014-12-29.
INSTANTIATE_TEST_SUITE_P(
    time, period_cases,
    ::testing::Values(period_case{'A', "2004", "2004-01-01"}, period_case{'A', "2004*", "2004-01-01"},
                      period_case{'A', "04", nullptr}, period_case{'A', "2004M01", nullptr},
                      period_case{'H', "20042", "2004-07-01"}, period_case{'H', "20043", nullptr},
                      period_case{'Q', "2004K4", "2004-10-01"}, period_case{'Q', "2004Q0", nullptr},
                      period_case{'M', "200412", "2004-12-01"}, period_case{'M', "19711", nullptr},
                      period_case{'M', "2004M13", nullptr},
                      // 2020 has 53 ISO weeks, 2021 has 52; week 1 of 2021 holds 4 January.
                      period_case{'W', "2020W53", "2020-12-28"}, period_case{'W', "2021W53", nullptr},
                      period_case{'W', "202101", "2021-01-04"}, period_case{'W', "2015W01", "2014-12-29"},
                      period_case{'D', "20240229", "2024-02-29"}, period_case{'D', "20230229", nullptr},
                      period_case{'D', "2023-12-31", "2023-12-31"}, period_case{'D', "2023-1231", nullptr}));

TEST(date_times, last_updated_and_creation_date_in_iso) {
    struct {
        const char* text;
        const char* iso;  // nullptr: not a date and time
    } cases[] = {
        {"20180906 09:00", "2018-09-06T09:00"},
        {"20180906 09:00:30", "2018-09-06T09:00:30"},
        {" 20180906  23:59 ", "2018-09-06T23:59"},  // blanks around and between
        {"20180906", "2018-09-06"},
        {"2018-09-06 10:15", "2018-09-06T10:15"},
        {"20240229 00:00", "2024-02-29T00:00"},
        {"20230229 00:00", nullptr},  // no such day
        {"20181306 09:00", nullptr},  // no such month
        {"20180906 24:00", nullptr},  // no such hour
        {"20180906 09:60", nullptr},
        {"20180906 9:00", nullptr},
        {"20180906 09:00:60", nullptr},
        {"06/09/2018", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto iso = iso_date_time(c.text);
        if (c.iso == nullptr) {
            EXPECT_FALSE(iso) << *iso;
        } else {
            ASSERT_TRUE(iso);
            EXPECT_EQ(*iso, c.iso);
        }
    }
}

TEST(timeval, a_range_lists_each_period_across_year_ends) {
    const auto months = read_timeval("TLIST(M1,\"2004M11\"-\"2005M02\")");
    EXPECT_EQ(months.periods, (std::vector<std::string>{"2004M11", "2004M12", "2005M01", "2005M02"}));
    // The last digit is the quarter, so 20044 is followed by 20051, not 20045.
    const auto quarters = read_timeval("TLIST(Q1,\"20044\"-\"20052\")");
    EXPECT_EQ(quarters.periods, (std::vector<std::string>{"20044", "20051", "20052"}));
    const auto weeks = read_timeval("TLIST(W1,\"2020W52\"-\"2021W01\")");
    EXPECT_EQ(weeks.periods, (std::vector<std::string>{"2020W52", "2020W53", "2021W01"}));
    const auto days = read_timeval("TLIST(D1,\"20240228\"-\"20240301\")");
    EXPECT_EQ(days.periods, (std::vector<std::string>{"20240228", "20240229", "20240301"}));
    const auto dashed = read_timeval("TLIST(D1,\"2023-12-31\"-\"2024-01-01\")");
    EXPECT_EQ(dashed.periods, (std::vector<std::string>{"2023-12-31", "2024-01-01"}));
}

TEST(timeval, units_are_read_with_or_without_their_step) {
    // The first entry spells out std::pair because the list's element type is deduced from it. The
    // bytes C3 85 are Å in UTF-8, and the 1 after them is written \x31 since a plain 1 would be
    // read as part of the hex escape.
    for (const auto& [text, unit] : {std::pair{"TLIST(K)", 'Q'},
                                     {"TLIST(K1)", 'Q'},
                                     {"TLIST(\xC3\x85)", 'A'},
                                     {"TLIST(\xC3\x85\x31)", 'A'},
                                     {"TLIST(M1)", 'M'},
                                     {"TLIST(A)", 'A'}}) {
        EXPECT_EQ(read_timeval(text).unit, unit) << text;
    }
    // An unread unit is the number 0, not the character '0'.
    EXPECT_EQ(read_timeval("TLIST(X1)").unit, 0);
    EXPECT_EQ(read_timeval("TLIST(MM)").unit, 0);
}

TEST(timeval, a_range_that_cannot_be_listed_is_refused) {
    for (const char* range : {"TLIST(M1,\"2004M11\"-\"2004M13\")",     // the end is no month
                              "TLIST(A1,\"2011\"-\"2001\")",           // backwards
                              "TLIST(W1,\"1000W01\"-\"9999W52\")"}) {  // more periods than any table has
        const auto list = read_timeval(range);
        EXPECT_TRUE(list.periods.empty()) << range;
        // An empty list alone would not tell why, so each refusal must also fill in problem.
        EXPECT_FALSE(list.problem.empty()) << range;
    }
}

}  // namespace
}  // namespace tabvane
