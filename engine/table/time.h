// Time as time: what a TIMEVAL statement says, and the first day of each
// period that a time dimension's values name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabvane {

// A day as the days since 1970-01-01, as Arrow's date32 counts them.
using day_number = std::int32_t;

day_number day_of(int year, int month, int day);

// YYYY-MM-DD.
std::string iso_date(day_number day);

// A date and time as PX writes them (LAST-UPDATED, CREATION-DATE): CCYYMMDD
// hh:mm, with or without :ss, or the date alone; the date may also be
// CCYY-MM-DD. In ISO 8601: 2018-09-06T09:00, 2018-09-06. None for any other
// form or a day or time that does not exist.
std::optional<std::string> iso_date_time(std::string_view text);

// The code of the period of `unit` that holds `day`, as files write it and
// period_start reads it: 2024, 2024H1, 2024Q1, 2024M01, 2024W01 (an ISO
// week, in the year of its Thursday); for D, YYYY-MM-DD.
std::string period_code(day_number day, char unit);

// TIMEVAL("dim")=TLIST(unit),"p1","p2",... or TLIST(unit,"p1"-"pn"): the
// unit (A year, H half, Q quarter, M month, W week, D day; K is read as a
// quarter and Å as a year, as files write them) and the periods it lists,
// a range written out. `problem` says why it cannot be read.
struct time_list {
    char unit = 0;
    std::vector<std::string> periods;
    std::string problem;
};
time_list read_timeval(std::string_view value);

// The first day of the period `code` names in `unit`, as the unit's files
// write it: 2004 and 2023* for a year; 2004H1 and 20041 for a half; 2004Q1,
// 2004K1 and 20041 for a quarter; 2004M01 and 200401 for a month; 2004W01
// and 200401 for an ISO week, which starts on Monday; 20040131 and
// 2004-01-31 for a day. None when it names no such period.
std::optional<day_number> period_start(char unit, std::string_view code);

// The first day of each of a dimension's periods, from its codes and labels
// and the TIMEVAL list: a value whose code or label the list holds takes that
// period; else its own code or label, read in the unit; else, where the list
// has as many periods as the dimension values, the one at its position.
// Empty, with `problem` set, when a value names no period.
std::vector<day_number> periods_of(const time_list& list, const std::vector<std::string>& codes,
                                   const std::vector<std::string>& labels, std::string& problem);

}  // namespace tabvane
