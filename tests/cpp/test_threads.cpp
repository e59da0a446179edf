// Several threads give the bytes and columns of one: the data cut into
// pieces of every size, however lines, semicolons and keys fall.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/errors.h"
#include "engine/sinks/columns.h"
#include "engine/sinks/csv_writer.h"
#include "engine/sinks/json_stat.h"
#include "tests/cpp/support.h"

namespace tabvane {
namespace {

using test_support::read_text;

// Has 3 x 4 x 5 = 60 cells. The label with a comma needs quotes in CSV, and only c has codes. The
// data is joined directly to "DATA=", so each case decides whether values begin on that line.
std::string dense_cube(const std::string& data) {
    return "STUB=\"a\",\"b\";\nHEADING=\"c\";\nVALUES(\"a\")=\"a1\",\"a2\",\"a, 3\";\n"
           "VALUES(\"b\")=\"b1\",\"b2\",\"b3\",\"b4\";\nVALUES(\"c\")=\"c1\",\"c2\",\"c3\",\"c4\",\"c5\";\n"
           "CODES(\"c\")=\"1\",\"2\",\"3\",\"4\",\"5\";\nDATA=" +
           data;
}

// Every seventh value, from the first on, is a quoted marker; the others are multiples of 13, so
// tokens differ in length and a misplaced value shows. Sixty values run from the marker to 767
// with 9 markers among them. The separator also follows the last value.
std::string many_values(int count, const char* separator) {
    std::string values;
    for (int i = 0; i < count; ++i) values += (i % 7 == 0 ? std::string("\".\"") : std::to_string(i * 13)) + separator;
    return values;
}

struct cube_case {
    const char* name;
    std::string px;
};

// No expected output is kept here: each text is compared with its own result from a reference run,
// so a case may hold odd data without stating how it reads. In the last one a key's line has 3 x 2
// x 2 = 12 values, which makes three wide rows, and the second row of "q" is all markers, a row
// for skip_empty to act on.
const cube_case cubes[] = {
    {"values_on_the_data_line_and_ten_a_line", dense_cube(" 1 2\n" + many_values(60, " ") + "\n")},
    {"one_value_a_line_with_cr_lf", dense_cube("\r\n" + many_values(60, "\r\n"))},
    {"everything_on_one_line", dense_cube(many_values(60, "  "))},
    {"semicolons_end_lines_early",
     dense_cube("\n1 2 3; 99 99\n4 5;99\n" + many_values(20, " ") + ";\n" + many_values(40, "\t"))},
    {"lone_cr_line_ends_and_a_semicolon_on_every_line", dense_cube("\r1 2 3;x\r4 5 6; 7\r" + many_values(57, " "))},
    {"markers_and_quoted_values", dense_cube("\n\"..\" \"-\" .. \"a,b\" \"q\"\"x\" ...... 5 " + many_values(55, " "))},
    {"fewer_values_than_cells", dense_cube("\n" + many_values(33, " "))},
    {"more_values_than_cells", dense_cube("\n" + many_values(90, " "))},
    {"keys_with_missing_combinations",
     "STUB=\"k\",\"x\";\nVALUES(\"k\")=\"p\",\"q\",\"r\",\"s\";\nVALUES(\"x\")=\"1\",\"2\",\"3\";\n"
     "KEYS(\"k\")=VALUES;\nDATA=\n\"q\",1 2 \".\"\n\"s\",4 \"5\" 6\n"},
    // A keyed line holds three wide rows.
    {"keys_whose_lines_hold_several_wide_rows",
     "STUB=\"k\",\"m\";\nHEADING=\"x\",\"y\";\nVALUES(\"k\")=\"p\",\"q\",\"r\",\"s\",\"t\";\n"
     "VALUES(\"m\")=\"1\",\"2\",\"3\";\nVALUES(\"x\")=\"a\",\"b\";\nVALUES(\"y\")=\"c\",\"d\";\n"
     "KEYS(\"k\")=VALUES;\nDATA=\n\"q\",1 . 3 4 . . . . 5 6 7 8\n\"s\",.. 6 \"-\" 8 9 10 11 12 13 14 15 16\n"
     "\"t\",\".\" . . . 1 2 3 4 \"..\" 5 6 7\n"},
};

std::string csv_of(const px_cube& cube, const csv_options& options) {
    std::ostringstream out;
    write_csv(cube, options, out);
    return out.str();
}

// The columns as text, for comparison: every index, value and null.
std::string described(const table_columns& table) {
    std::string text = std::to_string(table.rows) + " rows, " + std::to_string(table.null_count) + " nulls\n";
    for (const auto& column : table.dimensions)
        text.append(column.indices.data(), table.rows * static_cast<std::uint64_t>(column.width)).append("|");
    // The validity bits are packed eight to a byte, lowest bit first: row 10 is bit 2 of byte 1.
    const auto valid = [&](std::uint64_t r) { return (table.validity.data()[r / 8] >> (r % 8)) & 1; };
    for (std::uint64_t r = 0; r < table.rows; ++r) {
        text += valid(r) ? "v" : "-";
        if (table.text_values) {
            std::int64_t from = 0, to = 0;
            // Offsets are eight bytes each, and row r runs from offset r to offset r + 1, so there
            // is one more offset than rows. They are copied out with memcpy because the buffer is
            // plain bytes, with no promise of alignment for a wider type.
            std::memcpy(&from, table.text_offsets.data() + 8 * r, 8);
            std::memcpy(&to, table.text_offsets.data() + 8 * (r + 1), 8);
            text.append(table.text_data.data() + from, static_cast<std::size_t>(to - from));
        } else if (valid(r)) {
            // Only valid rows have their number read; for a null the mark "-" is compared and the
            // bytes stored in its place are not.
            double number = 0;
            std::memcpy(&number, table.numbers.data() + 8 * r, 8);
            text += std::to_string(number);
        }
        text += ';';
    }
    return text;
}

// Codes are switched on throughout, so that the code columns are compared as well as the labels.
row_options rows_with(bool skip_empty, marker_mode markers, table_layout layout = table_layout::long_rows) {
    row_options rows;
    rows.include_codes = true;
    rows.skip_empty = skip_empty;
    rows.markers = markers;
    rows.layout = layout;
    return rows;
}

// Empty rows are skipped while markers are kept, a pairing that the other option sets of the CSV
// test do not have.
row_options wide_with_symbols() {
    auto rows = rows_with(true, marker_mode::keep, table_layout::wide_rows);
    rows.symbols = true;
    return rows;
}

class thread_cases : public ::testing::TestWithParam<cube_case> {};

// The five option sets, five piece sizes and three thread counts make 75 comparisons for each
// cube. Pieces of 1 and 3 bytes are shorter than many of the values, while 4096 bytes is more than
// any whole text in the table.
TEST_P(thread_cases, every_piece_size_and_thread_count_gives_the_csv_of_one_thread) {
    const auto cube = read_text(GetParam().px);
    for (const auto& rows : {rows_with(false, marker_mode::keep), rows_with(true, marker_mode::empty),
                             rows_with(false, marker_mode::keep, table_layout::wide_rows),
                             rows_with(true, marker_mode::empty, table_layout::wide_rows), wide_with_symbols()}) {
        // Made with one thread and the default piece size, before any cutting is varied.
        const auto expected = csv_of(cube, {rows, 1});
        for (const std::size_t piece_bytes : {1, 3, 17, 64, 4096})
            for (const unsigned threads : {2u, 3u, 7u}) {
                SCOPED_TRACE("piece_bytes " + std::to_string(piece_bytes) + ", threads " + std::to_string(threads));
                csv_options options{rows, threads};
                options.piece_bytes = piece_bytes;
                EXPECT_EQ(csv_of(cube, options), expected);
            }
    }
}

TEST_P(thread_cases, every_piece_size_and_thread_count_gives_the_columns_of_one_thread) {
    const auto cube = read_text(GetParam().px);
    for (const bool text : {false, true})
        for (const auto& rows : {rows_with(false, marker_mode::keep), rows_with(true, marker_mode::empty)}) {
            // Declared inside the loop, so that each reference result is collected with the
            // default threads and piece size and not with those left by the round before.
            column_options options;
            options.rows = rows;
            // Numbers and text are stored in different buffers, so each form needs its own
            // comparison.
            options.text_values = text;
            const auto expected = described(collect_columns(cube, options));
            for (const std::size_t piece_bytes : {1, 5, 64})
                for (const unsigned threads : {2u, 7u}) {
                    SCOPED_TRACE("piece_bytes " + std::to_string(piece_bytes) + ", threads " + std::to_string(threads));
                    options.threads = threads;
                    options.piece_bytes = piece_bytes;
                    EXPECT_EQ(described(collect_columns(cube, options)), expected);
                }
        }
}

TEST_P(thread_cases, every_piece_size_and_thread_count_gives_the_json_stat_of_one_thread) {
    const auto cube = read_text(GetParam().px);
    const auto json_stat_of = [&](const json_stat_options& options) {
        std::ostringstream out;
        write_json_stat(cube, options, out);
        return out.str();
    };
    // Default options serve as the reference for all 60 combinations below.
    const auto expected = json_stat_of({});
    // Statuses kept from the values' walk, found by a second one, or kept until the budget runs out.
    for (const std::size_t status_bytes : {json_stat_options{}.status_bytes, std::size_t{0}, std::size_t{40}})
        for (const std::size_t piece_bytes : {1, 3, 17, 64, 4096})
            for (const unsigned threads : {1u, 2u, 3u, 7u}) {
                SCOPED_TRACE("status_bytes " + std::to_string(status_bytes) + ", piece_bytes " +
                             std::to_string(piece_bytes) + ", threads " + std::to_string(threads));
                json_stat_options options;
                options.threads = threads;
                options.piece_bytes = piece_bytes;
                options.status_bytes = status_bytes;
                EXPECT_EQ(json_stat_of(options), expected);
            }
}

INSTANTIATE_TEST_SUITE_P(threads, thread_cases, ::testing::ValuesIn(cubes),
                         [](const auto& test) { return std::string(test.param.name); });

// Thousands of cells, so that every thread has pieces and progress ticks come.
px_cube large_cube() {
    // Static, so the text is built once, on the first call; each call still reads a cube of its
    // own from it.
    static const std::string px = [] {
        std::string text = "STUB=\"a\";\nHEADING=\"b\";\nVALUES(\"a\")=\"0\"";
        for (int i = 1; i < 2000; ++i) text += ",\"" + std::to_string(i) + "\"";
        text += ";\nVALUES(\"b\")=\"x\",\"y\",\"z\",\"w\",\"v\",\"u\",\"t\",\"s\",\"r\",\"q\";\nDATA=\n";
        // Ten values a line, one line for each label of a. The values and separators come to
        // 108890 bytes, about 1700 times the 64-byte pieces used below.
        for (int i = 0; i < 20000; ++i) text += std::to_string(i) + (i % 10 == 9 ? "\n" : " ");
        return text;
    }();
    return read_text(px);
}

TEST(threads, a_progress_hook_that_throws_stops_every_worker) {
    const auto cube = large_cube();
    // Not derived from std::exception, so a handler for that type on the way would not catch it:
    // it has to reach the caller as the very type thrown.
    struct stop {};
    std::ostringstream out;
    csv_options options{{}, 4};
    options.piece_bytes = 64;
    // A plain int changed by the hook: the test relies on the hook being called by one thread at a
    // time.
    int heard = 0;
    // The cube and the stream are locals of this test, so the workers must have finished with them
    // by the time the exception has left write_csv.
    EXPECT_THROW(write_csv(cube, options, out,
                           [&](std::uint64_t) {
                               if (++heard == 3) throw stop{};
                           }),
                 stop);
    column_options columns;
    columns.threads = 4;
    columns.piece_bytes = 64;
    // The count starts again, and the columns stop at the very first call, where the CSV got as
    // far as the third.
    heard = 0;
    EXPECT_THROW(collect_columns(cube, columns,
                                 [&](std::uint64_t) {
                                     if (++heard == 1) throw stop{};
                                 }),
                 stop);
}

// Keeps every byte until it has `limit`, then refuses them all.
class refusing_buffer : public std::streambuf {
public:
    explicit refusing_buffer(std::size_t most) : limit(most) {}
    std::size_t kept = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        // A block is taken whole or not at all, so kept never passes limit and counts only the
        // bytes of accepted blocks.
        if (kept + static_cast<std::size_t>(n) > limit) return 0;
        kept += static_cast<std::size_t>(n);
        return n;
    }

private:
    std::size_t limit;
};

TEST(threads, a_refused_write_stops_every_worker) {
    const auto cube = large_cube();
    // The whole CSV has more than 200000 bytes, so the refusal comes midway, while there are still
    // pieces to work on.
    refusing_buffer buffer(100000);
    std::ostream out(&buffer);
    csv_options options{{}, 4};
    options.piece_bytes = 64;
    // Separate handlers tell in the failure message what came instead of output_error. They are
    // tried in order, so the specific type stands first.
    try {
        write_csv(cube, options, out);
        ADD_FAILURE() << "no exception";
    } catch (const output_error& e) {
        EXPECT_STREQ(e.what(), "Failed to write output file");
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another exception: " << e.what();
    } catch (...) {
        ADD_FAILURE() << "something else thrown";
    }
    EXPECT_LE(buffer.kept, 100000u);
}

TEST(threads, writers_that_share_two_cores_each_write_their_own_bytes) {
    const auto cube = large_cube();
    const auto expected = csv_of(cube, {{}, 1});
    // Six writers asking for four threads each share two cores, so they have to make do with fewer
    // than they ask for.
    core_share cores(2);
    // Sized before any thread starts: the strings then stay where they are, and each thread writes
    // to its own without a lock.
    std::vector<std::string> written(6);
    std::vector<std::thread> writers;
    for (auto& text : written)
        writers.emplace_back([&] {
            csv_options options{{}, 4};
            options.piece_bytes = 256;
            // Only a pointer is handed over, so the share has to outlive the writers.
            options.cores = &cores;
            text = csv_of(cube, options);
        });
    // All are joined before the results are read, and before the cube, which they read together,
    // goes out of scope.
    for (auto& writer : writers) writer.join();
    for (const auto& text : written) EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace tabvane
