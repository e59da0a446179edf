// The JSON-stat sink's text: strings, numbers and cells; what the writer
// refuses and what its progress hook hears.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cells/walk.h"
#include "engine/errors.h"
#include "engine/sinks/json_stat.h"
#include "engine/sinks/json_text.h"
#include "tests/cpp/support.h"

namespace tabvane {
namespace {

using test_support::read_text;

struct string_case {
    const char* name;
    std::string text;
    std::string expected;
};

const string_case strings[] = {
    {"plain", "North", "\"North\""},
    {"quote_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
    {"named_controls", "\n\t\r\b\f", "\"\\n\\t\\r\\b\\f\""},
    {"other_controls_as_u00xx", std::string("\x01\x1f", 2) + std::string(1, '\0'), "\"\\u0001\\u001f\\u0000\""},
    {"del_stays", "\x7f", "\"\x7f\""},
    {"line_separator_stays", "\xe2\x80\xa8", "\"\xe2\x80\xa8\""},
    {"utf8_stays", "Z\xc3\xbcrich", "\"Z\xc3\xbcrich\""},
    {"a_stray_byte_is_a_replacement_character", "caf\xe9!", "\"caf\xef\xbf\xbd!\""},
    {"each_byte_of_a_cut_sequence_is_one", "x\xe2\x80", "\"x\xef\xbf\xbd\xef\xbf\xbd\""},
};

class json_strings : public ::testing::TestWithParam<string_case> {};

TEST_P(json_strings, escapes_what_json_requires_and_keeps_the_rest) {
    std::string out = "[";
    append_json_string(out, GetParam().text);
    EXPECT_EQ(out, "[" + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(json_text, json_strings, ::testing::ValuesIn(strings),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(json_text, json_numbers_are_those_json_reads) {
    for (const char* number : {"0", "-0", "12", "1.5", "0.25", "1e5", "1E+5", "-1.5e-3", "10"}) {
        SCOPED_TRACE(number);
        EXPECT_TRUE(is_json_number(number));
    }
    for (const char* other : {"", "-", "01", "+1", ".5", "5.", "1e", "1e+", "1.e5", "0x1", "nan", "1 "}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(is_json_number(other));
    }
}

struct cell_case {
    const char* name;
    const char* token;
    const char* number;  // empty for null
    const char* status;  // empty for none
};

const cell_case cells[] = {
    {"integer_as_it_stands", "12", "12", ""},
    {"exponent_as_it_stands", "4.6528966396471E7", "4.6528966396471E7", ""},
    {"plus_sign_dropped", "+7", "7", ""},
    {"leading_point", ".5", "0.5", ""},
    {"trailing_point", "5.", "5", ""},
    {"leading_zeros", "007", "7", ""},
    {"px_number_with_exponent", "-.25E+2", "-25", ""},
    {"absolute_zero", "-", "0", "-"},
    {"quoted_absolute_zero", "\"-\"", "0", "-"},
    {"missing_bare", "..", "", ".."},
    {"missing_quoted", "\"....\"", "", "...."},
    {"quoted_number_is_a_symbol", "\"12\"", "", "12"},
    {"too_large_for_a_double", "1e999", "", "1e999"},
};

class json_cells : public ::testing::TestWithParam<cell_case> {};

TEST_P(json_cells, a_token_gives_a_number_or_null_and_a_status) {
    number_text scratch;
    const auto cell = json_cell_of(GetParam().token, scratch);
    EXPECT_EQ(cell.number, GetParam().number);
    EXPECT_EQ(cell.status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(json_text, json_cells, ::testing::ValuesIn(cells),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(json_stat, a_table_whose_cells_cannot_be_counted_is_refused_before_a_byte) {
    std::string labels = "\"0\"";
    for (int i = 1; i < 8192; ++i) labels += ",\"" + std::to_string(i) + "\"";
    std::string px = "STUB=\"a\",\"b\",\"c\",\"d\",\"e\";\n";
    for (const char* name : {"a", "b", "c", "d", "e"}) px += "VALUES(\"" + std::string(name) + "\")=" + labels + ";\n";
    px += "DATA=\n1\n";
    const auto cube = read_text(px);  // holds a view of px
    for (const unsigned threads : {1u, 4u}) {
        std::ostringstream out;
        json_stat_options options;
        options.threads = threads;
        EXPECT_THAT([&] { write_json_stat(cube, options, out); },
                    ::testing::ThrowsMessage<std::runtime_error>(
                        ::testing::StrEq("JSON-stat: the table has too many cells to count")));
        EXPECT_EQ(out.str(), "");
    }
}

// Thousands of cells, a tenth of them markers: statuses on every thread.
px_cube marked_cube() {
    static const std::string px = [] {
        std::string text = "STUB=\"a\";\nHEADING=\"b\";\nVALUES(\"a\")=\"0\"";
        for (int i = 1; i < 3000; ++i) text += ",\"" + std::to_string(i) + "\"";
        text += ";\nVALUES(\"b\")=\"x\",\"y\",\"z\",\"w\",\"v\",\"u\",\"t\",\"s\",\"r\",\"q\";\nDATA=\n";
        for (int i = 0; i < 30000; ++i) text += (i % 10 == 3 ? std::string("\"..\"") : std::to_string(i)) + " ";
        return text;
    }();
    return read_text(px);  // holds a view of px
}

// Every case with its statuses kept and found by a second walk.
const std::size_t status_budgets[] = {json_stat_options{}.status_bytes, 0};

TEST(json_stat, progress_grows_to_the_cells_and_never_past_them) {
    const auto cube = marked_cube();
    for (const std::size_t status_bytes : status_budgets)
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE("status_bytes " + std::to_string(status_bytes) + ", threads " + std::to_string(threads));
            json_stat_options options;
            options.threads = threads;
            options.piece_bytes = 256;
            options.status_bytes = status_bytes;
            std::vector<std::uint64_t> heard;
            std::ostringstream out;
            write_json_stat(cube, options, out, [&](std::uint64_t done) { heard.push_back(done); });
            ASSERT_FALSE(heard.empty());
            EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
            EXPECT_LE(heard.back(), *cube.cells);
            EXPECT_GE(heard.back(), *cube.cells - progress_count::interval);
        }
}

// Takes every byte until it has `limit`, then refuses them all.
class refusing_buffer : public std::streambuf {
public:
    explicit refusing_buffer(std::size_t most) : limit(most) {}

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        if (kept + static_cast<std::size_t>(n) > limit) return 0;
        kept += static_cast<std::size_t>(n);
        return n;
    }

private:
    std::size_t limit;
    std::size_t kept = 0;
};

TEST(json_stat, a_refused_write_is_an_output_error_on_any_thread_count) {
    const auto cube = marked_cube();
    for (const std::size_t status_bytes : status_budgets)
        for (const std::size_t limit : {std::size_t{0}, std::size_t{100000}})
            for (const unsigned threads : {1u, 4u}) {
                SCOPED_TRACE("status_bytes " + std::to_string(status_bytes) + ", limit " + std::to_string(limit) +
                             ", threads " + std::to_string(threads));
                refusing_buffer buffer(limit);
                std::ostream out(&buffer);
                json_stat_options options;
                options.threads = threads;
                options.piece_bytes = 256;
                options.status_bytes = status_bytes;
                EXPECT_THAT([&] { write_json_stat(cube, options, out); },
                            ::testing::ThrowsMessage<output_error>(::testing::StrEq("Failed to write output file")));
            }
}

}  // namespace
}  // namespace tabvane
