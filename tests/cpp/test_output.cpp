// What the output receives: whole lines in bounded blocks, nothing after a
// failed write, and a progress hook that can stop the conversion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "engine/convert.h"
#include "engine/errors.h"
#include "engine/output/block_output.h"
#include "tests/cpp/support.h"

namespace tabvane {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Keeps every block it is given; refuses all of them from the `fail_at`th on.
class block_recorder : public std::streambuf {
public:
    // Blocks are counted from 1, and 0 means that none is refused. With 2 the first block is kept
    // and the second refused.
    explicit block_recorder(std::size_t fail_at_block = 0) : fail_at(fail_at_block) {}
    std::vector<std::string> blocks;
    // Counts the attempts that failed, so a test can tell whether the writer tried again after the
    // first.
    std::size_t refused = 0;

protected:
    // The buffer sets no put area, so a single character put to the stream arrives here and is
    // recorded as a block of one byte.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return c;
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // A refused block is not added to blocks, so the count stands still and each later attempt
        // is refused as well.
        if (fail_at != 0 && blocks.size() + 1 >= fail_at) {
            ++refused;
            // Taking fewer bytes than offered makes the stream set its badbit, which is how the
            // writer learns of the failure.
            return 0;
        }
        blocks.emplace_back(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    std::size_t fail_at;
};

std::string joined(const std::vector<std::string>& blocks) {
    std::string all;
    for (const auto& block : blocks) all += block;
    return all;
}

// A KEYS file that stands for 10^9 cells, all but a million of them 0.
std::string billion_zero_cells() {
    std::string px = "STUB=\"a\",\"b\",\"c\";\n";
    for (const char* name : {"a", "b", "c"}) {
        px += "VALUES(\"" + std::string(name) + "\")=\"0\"";
        for (int i = 1; i < 1000; ++i) px += ",\"" + std::to_string(i) + "\"";
        px += ";\n";
    }
    // Only the key "0" has a data line, with 1000 x 1000 values for b and c. The other 999 keys
    // have none and stand for zeros, so about two megabytes of data give 10^9 cells.
    px += "KEYS(\"a\")=VALUES;\nDATA=\n\"0\",";
    for (int i = 0; i < 1000000; ++i) px += "1 ";
    return px + "\n";
}

TEST(output, blocks_hold_whole_lines_within_the_capacity) {
    std::string px = "STUB=\"a\";\nVALUES(\"a\")=\"x\"";
    // With "x" before it, the loop makes 100000 labels, one for each data line.
    for (int i = 0; i < 99999; ++i) px += ",\"x" + std::to_string(i) + "\"";
    px += ";\nDATA=\n";
    for (int i = 0; i < 100000; ++i) px += std::to_string(i) + "\n";
    block_recorder recorder;
    std::ostream output(&recorder);
    convert_text(px, output, row_options{});
    // Makes sure that the checks below meet several block boundaries and not just the end of the
    // output.
    EXPECT_GT(recorder.blocks.size(), 2u);
    for (const auto& block : recorder.blocks) {
        EXPECT_LE(block.size(), block_output::default_capacity);
        EXPECT_EQ(block.back(), '\n');
    }
    EXPECT_EQ(joined(recorder.blocks), test_support::convert_text(px));
}

TEST(output, a_value_larger_than_a_block_comes_in_pieces_and_whole) {
    const std::string value(3 * block_output::default_capacity, 'v');
    // A quote in the middle makes the CSV field quoted, with that quote doubled, so the escaping
    // too has to work across blocks.
    const std::string quoted = value + "\"" + value;
    block_recorder recorder;
    std::ostream output(&recorder);
    convert_text("STUB=\"a\";\nVALUES(\"a\")=\"x\",\"y\";\nDATA=\n" + value + " " + quoted + "\n", output,
                 row_options{});
    // The last byte is not checked here, since a line longer than a block cannot end in each one.
    for (const auto& block : recorder.blocks) EXPECT_LE(block.size(), block_output::default_capacity);
    const std::string escaped = "\"" + value + "\"\"" + value + "\"";
    EXPECT_EQ(joined(recorder.blocks), "a,value\nx," + value + "\ny," + escaped + "\n");
}

TEST(output, writing_stops_at_the_first_refused_block) {
    // Both kinds of data are tried; in the keyed one a writer that missed the failure would go on
    // through 10^9 cells.
    for (const bool keyed : {false, true}) {
        SCOPED_TRACE(keyed ? "keyed" : "dense");
        std::string px;
        if (keyed) {
            px = billion_zero_cells();
        } else {
            px = "STUB=\"a\";\nVALUES(\"a\")=\"0\"";
            for (int i = 1; i < 100000; ++i) px += ",\"" + std::to_string(i) + "\"";
            px += ";\nDATA=\n";
            for (int i = 0; i < 100000; ++i) px += "1\n";
        }
        block_recorder recorder(2);
        std::ostream output(&recorder);
        EXPECT_THAT([&] { convert_text(px, output, row_options{}); },
                    ThrowsMessage<output_error>(StrEq("Failed to write output file")));
        EXPECT_EQ(recorder.blocks.size(), 1u);
        // One refusal means no second attempt, not even a last flush while the exception leaves.
        EXPECT_EQ(recorder.refused, 1u);
    }
}

TEST(output, the_progress_hook_hears_of_the_walk_and_can_stop_it) {
    // A type of its own, not derived from std::exception, so the test passes only if the hook's
    // exception arrives unchanged.
    struct stop {};
    std::vector<std::uint64_t> heard;
    const progress_hook progress = [&](std::uint64_t cells) {
        heard.push_back(cells);
        if (heard.size() == 3) throw stop{};
    };
    std::ostringstream output;
    EXPECT_THROW(convert_text(billion_zero_cells(), output, row_options{}, progress), stop);
    // Exactly three: the hook must not be called again once it has thrown.
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_LT(heard[0], heard[1]);
    EXPECT_LT(heard[1], heard[2]);
}

}  // namespace
}  // namespace tabvane
