// The command line of the tabvane tool.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/cells/rows.h"
#include "engine/source/source.h"
#include "engine/table/table.h"

namespace tabvane::cli {

// What the tool writes: the long CSV, or the table again as PX.
enum class output_format { csv, px };

// The format that `name` names (csv, px); none for any other name.
std::optional<output_format> output_format_named(std::string_view name);

// The extension of a batch's outputs in `format`: ".csv", ".px".
const char* output_extension(output_format format);

struct options {
    std::string input = "-";
    std::string output = "-";
    source_options decoding;  // --encoding
    read_options reading;     // --language
    row_options rows;         // --codes, --no-labels, --skip-empty, --markers
    bool info = false;
    output_format format = output_format::csv;  // --format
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
