#include "engine/table/time.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "engine/text.h"

namespace tabvane {

namespace {

// More periods than a range can sensibly list: a hostile range is not expanded.
constexpr std::size_t most_periods = 100000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!is_digit(c)) return false;
    return true;
}

int number_of(std::string_view digits) {
    int number = 0;
    for (const char c : digits) number = number * 10 + (c - '0');
    return number;
}

// A year, then an optional letter of `letters`, then `width` digits: the
// period's number within its year (1995M10, 199510).
std::optional<std::pair<int, int>> year_and_number(std::string_view code, std::string_view letters, std::size_t width) {
    if (code.size() < 4 + width || !all_digits(code.substr(0, 4))) return std::nullopt;
    auto rest = code.substr(4);
    if (rest.size() == width + 1 && letters.find(rest[0]) != std::string_view::npos) rest.remove_prefix(1);
    if (rest.size() != width || !all_digits(rest)) return std::nullopt;
    return std::make_pair(number_of(code.substr(0, 4)), number_of(rest));
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

// Monday of ISO week 1: the week that holds January 4.
day_number first_monday(int year) {
    const auto january_4 = day_of(year, 1, 4);
    // 1970-01-01 was a Thursday: day 0 is weekday 3 counting Monday as 0.
    const int weekday = ((january_4 % 7) + 7 + 3) % 7;
    return january_4 - weekday;
}

int iso_weeks(int year) { return (first_monday(year + 1) - first_monday(year)) / 7; }

// A1, Q1, M1: a letter and a count of periods a step (files write 1), or none.
char unit_named(std::string_view unit) {
    while (!unit.empty() && is_digit(unit.back())) unit.remove_suffix(1);
    if (unit == "K") return 'Q';         // kvartal
    if (unit == "\xC3\x85") return 'A';  // år
    if (unit.size() != 1 || std::string_view("AHQMWD").find(unit[0]) == std::string_view::npos) return 0;
    return unit[0];
}

// The periods in a year of `unit`, and the digits that number them in a code.
int periods_in(char unit, int year) { return unit == 'H' ? 2 : unit == 'Q' ? 4 : unit == 'M' ? 12 : iso_weeks(year); }
std::size_t number_width(char unit) { return unit == 'H' || unit == 'Q' ? 1 : 2; }

// The code of the period after `code` (of unit H, Q, M or W), in the form
// of `code`: with its letter, if it has one.
std::string next_period(char unit, std::string_view code) {
    const auto width = number_width(unit);
    const auto letter = code.size() == 4 + width + 1 ? code.substr(4, 1) : std::string_view();
    int year = number_of(code.substr(0, 4));
    int number = number_of(code.substr(code.size() - width));
    if (++number > periods_in(unit, year)) {
        number = 1;
        ++year;
    }
    char digits[8];
    std::snprintf(digits, sizeof digits, width == 1 ? "%d" : "%02d", number);
    return std::to_string(year) + std::string(letter) + digits;
}

// The day after `code`, in the form of `code`: 20040131 or 2004-01-31.
std::string next_day(std::string_view code) {
    auto text = iso_date(*period_start('D', code) + 1);
    if (code.find('-') == std::string_view::npos) text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    return text;
}

std::vector<std::string> expand_range(char unit, std::string_view first, std::string_view last, std::string& problem) {
    std::vector<std::string> periods{std::string(first)};
    const auto end = period_start(unit, last);
    auto at = period_start(unit, first);
    if (!at || !end) {
        problem = "the range \"" + std::string(first) + "\"-\"" + std::string(last) + "\" cannot be read";
        return {};
    }
    while (periods.back() != last) {
        auto next = unit == 'A'   ? std::to_string(number_of(periods.back()) + 1)
                    : unit == 'D' ? next_day(periods.back())
                                  : next_period(unit, periods.back());
        at = period_start(unit, next);
        if (!at || *at > *end || periods.size() == most_periods) {
            problem = "the range \"" + std::string(first) + "\"-\"" + std::string(last) + "\" cannot be read";
            return {};
        }
        periods.push_back(std::move(next));
    }
    return periods;
}

// The quoted strings of `text`, in order.
std::vector<std::string> quoted_items(std::string_view text) {
    std::vector<std::string> items;
    for (std::size_t pos = 0; (pos = text.find('"', pos)) != std::string_view::npos;) {
        const auto close = text.find('"', pos + 1);
        if (close == std::string_view::npos) break;
        items.emplace_back(text.substr(pos + 1, close - pos - 1));
        pos = close + 1;
    }
    return items;
}

// hh:mm or hh:mm:ss, each a time of day.
bool is_time_of_day(std::string_view text) {
    if (text.size() != 5 && text.size() != 8) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i % 3 == 2 ? text[i] != ':' : !is_digit(text[i])) return false;
    return number_of(text.substr(0, 2)) < 24 && number_of(text.substr(3, 2)) < 60 &&
           (text.size() == 5 || number_of(text.substr(6, 2)) < 60);
}

}  // namespace

day_number day_of(int year, int month, int day) {
    // Days from the civil calendar, after Howard Hinnant's algorithm.
    year -= month <= 2 ? 1 : 0;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int year_of_era = year - era * 400;
    const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

namespace {

struct civil_date {
    int year;
    int month;
    int day;
};

civil_date civil_of(day_number number) {
    const int z = number + 719468;
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const int day_of_era = z - era * 146097;
    const int year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int mp = (5 * day_of_year + 2) / 153;
    const int day = day_of_year - (153 * mp + 2) / 5 + 1;
    const int month = mp + (mp < 10 ? 3 : -9);
    return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

std::string iso_date(day_number number) {
    const auto date = civil_of(number);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

std::string period_code(day_number number, char unit) {
    const auto date = civil_of(number);
    char text[40];
    switch (unit) {
        case 'A':
            std::snprintf(text, sizeof text, "%04d", date.year);
            break;
        case 'H':
            std::snprintf(text, sizeof text, "%04dH%d", date.year, date.month <= 6 ? 1 : 2);
            break;
        case 'Q':
            std::snprintf(text, sizeof text, "%04dQ%d", date.year, (date.month + 2) / 3);
            break;
        case 'M':
            std::snprintf(text, sizeof text, "%04dM%02d", date.year, date.month);
            break;
        case 'W': {
            // The ISO week's year is the one its Thursday falls in.
            int year = date.year + 1;
            while (first_monday(year) > number) --year;
            std::snprintf(text, sizeof text, "%04dW%02d", year, (number - first_monday(year)) / 7 + 1);
            break;
        }
        default:
            return iso_date(number);
    }
    return text;
}

std::optional<std::string> iso_date_time(std::string_view text) {
    text = trim_spaces_and_tabs(text);
    const auto blank = text.find(' ');
    const auto day = period_start('D', text.substr(0, blank));
    if (!day) return std::nullopt;
    if (blank == std::string_view::npos) return iso_date(*day);
    const auto time = trim_spaces_and_tabs(text.substr(blank));
    if (!is_time_of_day(time)) return std::nullopt;
    return iso_date(*day) + "T" + std::string(time);
}

std::optional<day_number> period_start(char unit, std::string_view code) {
    code = trim_spaces_and_tabs(code);
    switch (unit) {
        case 'A': {
            if (!code.empty() && code.back() == '*') code.remove_suffix(1);  // a provisional year
            if (code.size() != 4 || !all_digits(code)) return std::nullopt;
            return day_of(number_of(code), 1, 1);
        }
        case 'H':
        case 'Q': {
            const auto parsed = year_and_number(code, unit == 'H' ? "Hh" : "QqKk", 1);
            const int per_year = unit == 'H' ? 2 : 4;
            if (!parsed || parsed->second < 1 || parsed->second > per_year) return std::nullopt;
            return day_of(parsed->first, (parsed->second - 1) * (12 / per_year) + 1, 1);
        }
        case 'M': {
            const auto parsed = year_and_number(code, "Mm", 2);
            if (!parsed || parsed->second < 1 || parsed->second > 12) return std::nullopt;
            return day_of(parsed->first, parsed->second, 1);
        }
        case 'W': {
            const auto parsed = year_and_number(code, "Ww", 2);
            if (!parsed || parsed->second < 1 || parsed->second > iso_weeks(parsed->first)) return std::nullopt;
            return first_monday(parsed->first) + 7 * (parsed->second - 1);
        }
        case 'D': {
            std::string digits;
            for (const char c : code)
                if (c != '-') digits += c;
            if (digits.size() != 8 || !all_digits(digits) || (code.size() != 8 && code.size() != 10))
                return std::nullopt;
            const int year = number_of(std::string_view(digits).substr(0, 4));
            const int month = number_of(std::string_view(digits).substr(4, 2));
            const int day = number_of(std::string_view(digits).substr(6, 2));
            if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
            return day_of(year, month, day);
        }
        default:
            return std::nullopt;
    }
}

time_list read_timeval(std::string_view value) {
    time_list list;
    value = trim_spaces_and_tabs(value);
    constexpr std::string_view opening = "TLIST(";
    const auto close = value.find(')');
    if (value.substr(0, opening.size()) != opening || close == std::string_view::npos) {
        list.problem = "TIMEVAL is not TLIST(unit)";
        return list;
    }
    const auto inside = value.substr(opening.size(), close - opening.size());
    const auto comma = inside.find(',');
    const auto unit = trim_px(inside.substr(0, comma));
    list.unit = unit_named(unit);
    if (list.unit == 0) {
        list.problem = "the unit '" + std::string(unit) + "' is not one of A, H, Q, M, W and D";
        return list;
    }
    if (comma != std::string_view::npos) {
        const auto ends = quoted_items(inside.substr(comma + 1));
        if (ends.size() != 2) {
            list.problem = "the range of TIMEVAL cannot be read";
            return list;
        }
        list.periods = expand_range(list.unit, ends[0], ends[1], list.problem);
        return list;
    }
    list.periods = quoted_items(value.substr(close + 1));
    return list;
}

std::vector<day_number> periods_of(const time_list& list, const std::vector<std::string>& codes,
                                   const std::vector<std::string>& labels, std::string& problem) {
    std::unordered_map<std::string_view, day_number> listed;
    for (const auto& period : list.periods)
        if (const auto day = period_start(list.unit, period)) listed.emplace(period, *day);
    std::vector<day_number> days;
    days.reserve(labels.size());
    for (std::size_t p = 0; p < labels.size(); ++p) {
        const std::string_view code = p < codes.size() ? std::string_view(codes[p]) : std::string_view(labels[p]);
        std::optional<day_number> day;
        for (const auto text : {code, std::string_view(labels[p])})
            if (!day)
                if (const auto found = listed.find(text); found != listed.end()) day = found->second;
        if (!day) day = period_start(list.unit, code);
        if (!day) day = period_start(list.unit, labels[p]);
        if (!day && list.periods.size() == labels.size()) day = period_start(list.unit, list.periods[p]);
        if (!day) {
            problem = "the value '" + labels[p] + "' names no period of unit " + std::string(1, list.unit);
            return {};
        }
        days.push_back(*day);
    }
    return days;
}

}  // namespace tabvane
