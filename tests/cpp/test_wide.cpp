// The wide CSV: which dimensions go down and which across, the names of the
// value columns, and rows far longer than a block of output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include "engine/cells/wide.h"
#include "engine/sinks/csv_writer.h"
#include "engine/sinks/wide_columns.h"
#include "tests/cpp/support.h"

namespace tabvane {
namespace {

using test_support::read_text;

struct shape_case {
    const char* name;
    const char* statements;
    std::size_t row_dimensions;
    std::uint64_t row_cells;
};

const shape_case shapes[] = {
    {"stub_and_heading", "STUB=\"a\",\"b\";\nHEADING=\"c\",\"d\";\n", 2, 6},
    {"stub_only", "STUB=\"a\",\"b\";\n", 2, 1},
    {"heading_only", "HEADING=\"c\",\"d\";\n", 0, 6},
    // Its cells are not side by side: it runs down with the STUB after it.
    {"heading_before_stub", "HEADING=\"c\";\nSTUB=\"a\";\n", 2, 1},
    {"no_dimensions", "", 0, 1},
};

// VALUES for each of a, b, c and d that `statements` name: d has three values, the others two.
std::string values_of(const std::string& statements) {
    std::string text;
    for (const char* name : {"a", "b", "c", "d"})
        if (statements.find(std::string("\"") + name + "\"") != std::string::npos)
            text += std::string("VALUES(\"") + name + "\")=\"1\",\"2\"" + (name[0] == 'd' ? ",\"3\"" : "") + ";\n";
    return text;
}

TEST(wide_shape, row_dimensions_run_to_the_last_stub_one) {
    for (const auto& c : shapes) {
        SCOPED_TRACE(c.name);
        const auto cube = read_text(std::string(c.statements) + values_of(c.statements) + "DATA=\n1;\n");
        const auto shape = wide_shape_of(cube.dimensions);
        EXPECT_EQ(shape.row_dimensions, c.row_dimensions);
        EXPECT_EQ(shape.row_cells, c.row_cells);
    }
}

std::string wide_csv(const std::string& px, row_options rows, unsigned threads = 1) {
    rows.layout = table_layout::wide_rows;
    csv_options options{rows, threads};
    options.piece_bytes = 64;
    std::ostringstream out;
    write_csv(read_text(px), options, out);
    return out.str();
}

TEST(wide_csv, columns_past_64_bits_are_refused) {
    std::string px = "HEADING=\"a\",\"b\",\"c\",\"d\",\"e\";\n";
    std::string labels = "\"0\"";
    for (int i = 1; i < 10000; ++i) labels += ",\"" + std::to_string(i) + "\"";
    for (const char* name : {"a", "b", "c", "d", "e"}) px += std::string("VALUES(\"") + name + "\")=" + labels + ";\n";
    EXPECT_THAT([&] { wide_csv(px + "DATA=\n1;\n", {}); },
                ::testing::ThrowsMessage<std::runtime_error>(
                    ::testing::StrEq("HEADING has too many combinations for the wide layout")));
}

// One row of `cells` columns, the values `value` but the one at `at`.
std::string one_long_row(int cells, const std::string& value, int at, const std::string& other) {
    std::string px = "STUB=\"r\";\nHEADING=\"c\";\nVALUES(\"r\")=\"x\",\"y\";\nVALUES(\"c\")=\"0\"";
    for (int i = 1; i < cells; ++i) px += ",\"" + std::to_string(i) + "\"";
    px += ";\nDATA=\n";
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < cells; ++i) px += (row == 0 && i == at ? other : value) + " ";
    return px + ";\n";
}

// The expected CSV of one_long_row: the header, then the rows kept.
std::string expected_rows(int cells, const std::string& shown, int at, const std::string& other, bool first_row,
                          bool second_row) {
    std::string text = "r";
    for (int i = 0; i < cells; ++i) text += "," + std::to_string(i);
    text += "\n";
    for (int row = 0; row < 2; ++row) {
        if (!(row == 0 ? first_row : second_row)) continue;
        text += row == 0 ? "x" : "y";
        for (int i = 0; i < cells; ++i) text += "," + (row == 0 && i == at ? other : shown);
        text += "\n";
    }
    return text;
}

TEST(wide_csv, a_row_longer_than_a_block_is_whole_at_any_thread_count) {
    constexpr int cells = 150000;  // a row of about 300 KiB and more
    row_options skipping;
    skipping.skip_empty = true;
    skipping.markers = marker_mode::empty;
    struct row_case {
        const char* name;
        std::string value;  // every cell's but one
        std::string other;  // the one at `at`
        int at;
        row_options rows;
        std::string shown;  // of `value`
        bool first_row;
        bool second_row;
    };
    const row_case cases[] = {
        {"values_everywhere", "12", "3", 7, {}, "12", true, true},
        {"skip_empty_keeps_a_row_whose_last_value_is_the_only_one", ".", "5", cells - 1, skipping, "", true, false},
        {"skip_empty_keeps_a_row_whose_middle_value_is_the_only_one", ".", "5", cells / 2, skipping, "", true, false},
        {"skip_empty_drops_rows_of_missing_values", ".", ".", 0, skipping, "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto px = one_long_row(cells, c.value, c.at, c.other);
        const auto expected =
            expected_rows(cells, c.shown, c.at, c.other == "." ? "" : c.other, c.first_row, c.second_row);
        for (const unsigned threads : {1u, 3u}) EXPECT_EQ(wide_csv(px, c.rows, threads), expected);
    }
}

// Each value column as text: a number, or - for a null, a row at a time.
std::string value_texts(const wide_table_columns& table) {
    std::string text;
    for (const auto& column : table.values) {
        for (std::uint64_t r = 0; r < table.rows; ++r) {
            if (!((column.validity.data()[r / 8] >> (r % 8)) & 1)) {
                text += "- ";
                continue;
            }
            double number = 0;
            std::memcpy(&number, column.numbers.data() + 8 * r, 8);
            text += std::to_string(static_cast<int>(number)) + " ";
        }
        text += "| ";
    }
    return text;
}

TEST(wide_columns, regroup_the_cells_of_each_row_and_leave_out_rows_without_a_value) {
    // The data stops one cell short of the last row.
    const auto cube = read_text(
        "STUB=\"r\";\nHEADING=\"y\";\nVALUES(\"r\")=\"a\",\"b\",\"c\";\nVALUES(\"y\")=\"p\",\"q\";\n"
        "DATA=\n1 2 \".\" \"..\" 5;\n");
    column_options options;
    const auto all = collect_wide_columns(cube, options);
    EXPECT_EQ(all.rows, 3u);
    EXPECT_THAT(all.names, ::testing::ElementsAre("p", "q"));
    EXPECT_EQ(value_texts(all), "1 - 5 | 2 - - | ");
    EXPECT_EQ(all.values[1].null_count, 2u);
    options.rows.skip_empty = true;
    options.rows.markers = marker_mode::empty;
    const auto kept = collect_wide_columns(cube, options);
    ASSERT_EQ(kept.rows, 2u);
    EXPECT_EQ(value_texts(kept), "1 5 | 2 - | ");
    ASSERT_EQ(kept.dimensions.size(), 1u);
    EXPECT_EQ(std::string(kept.dimensions[0].indices.data(), 2), std::string("\0\2", 2));
}

}  // namespace
}  // namespace tabvane
