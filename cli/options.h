// The command line of the tabvane tool.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "engine/convert.h"

namespace tabvane::cli {

struct options {
    std::string input = "-";
    std::string output = "-";
    bool include_codes = false;
    bool include_labels = true;
    bool skip_empty = false;
    std::string encoding = "auto";
    std::string language;
    marker_mode markers = marker_mode::keep;
    bool info = false;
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
