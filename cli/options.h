// The command line of the tabvane tool.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/formats.h"
#include "engine/cells/rows.h"
#include "engine/source/source.h"
#include "engine/table/table.h"

namespace tabvane::cli {

struct options {
    std::string input = "-";
    std::string output = "-";
    source_options decoding;  // --encoding
    read_options reading;     // --language
    row_options rows;         // --codes, --no-labels, --skip-empty, --markers, --symbols, --time, --layout
    const output_format* format = &csv_format();  // --format
    bool info = false;
    // Threads that format one file's rows (0: one per core the process may
    // use); a batch shares that many cores among its conversions.
    unsigned threads = 0;
    // Batch conversion: every input into this folder, `jobs` at a time (0:
    // one per core the process may use).
    std::vector<std::string> inputs;
    std::string output_dir;
    unsigned jobs = 0;
    bool quiet = false;
    bool progress = false;
};

struct show_help {};
struct show_version {};
struct usage_error {
    std::string problem;
};

using command = std::variant<options, show_help, show_version, usage_error>;

// Reads the arguments after the program name; "-" and anything after "--"
// are operands, not options.
command parse_arguments(int argc, const char* const* argv);

extern const char* const help_text;

}  // namespace tabvane::cli
