// PX out: a table's statements in the format's order, then its data
// section, in UTF-8 or another code page. Both routes to a PX file fill one
// px_description: a table read from PX (px_from_cube.h) and rows of a long
// table (px_from_rows.h).
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cells/walk.h"
#include "engine/output/block_output.h"
#include "engine/progress.h"
#include "engine/sinks/px_statements.h"

namespace tabvane {

// Where the values of a data section go, one token at a time, each as it
// is to stand ("..", 12.5, "-"). A dense section gets a line for every
// `values_per_line` values; a KEYS section starts each line with its keys.
class px_data_output {
public:
    px_data_output(block_output& output, std::uint64_t values_per_line, const progress_hook& progress);

    void value(std::string_view token);
    // Starts a KEYS line: `keys` as the file writes them ("North","2020").
    void keys(std::string_view keys);
    // Ends the data section with its semicolon.
    void finish();

private:
    block_output& out;
    std::uint64_t per_line;
    std::uint64_t in_line = 0;
    bool line_open = false;
    progress_count count;
    const progress_hook& progress;
};

struct px_description {
    // Every statement but CHARSET and CODEPAGE, which the writer writes
    // for the code page it writes in, and DATA; in any order.
    std::vector<px_statement> statements;
    std::uint64_t values_per_line = 1;
    // Hands every value to the output, in cube order.
    std::function<void(px_data_output&)> write_data;
    // The values are ASCII, so that no code page can refuse them.
    bool ascii_data = false;
};

struct px_options {
    // UTF-8, or any code page that iconv knows.
    std::string encoding = "utf-8";
};

// A table made ready to write: its statements ordered, wrapped and
// encoded, its data checked against the code page.
struct px_file {
    const px_description* table;
    std::string encoding;
    std::string header;  // every statement and DATA=, in the code page
};

// Makes `table` ready, and so fails before a byte is written: an unknown
// code page, or a character that it lacks, in a statement or the data.
px_file prepare_px(const px_description& table, const px_options& options);

// Writes the file: the header, then the data section, the values separated
// by spaces. Throws output_error at the first write that `output`
// refuses. `progress` hears of the values written.
void write_px(const px_file& file, std::ostream& output, const progress_hook& progress = {});

// The header of the file in UTF-8, its statements in the order written:
// for tests and for whoever shows what a file will hold.
std::string px_header_text(const px_description& table, std::string_view code_page);

}  // namespace tabvane
