#include "cli/options.h"

#include <string_view>

namespace tabvane::cli {

const char* const help_text =
    "Usage: tabvane [--codes] [--no-labels] [--skip-empty] [-o OUTPUT] [INPUT]\n"
    "\n"
    "Converts a PX (PC-Axis) file to CSV, one row per cell. INPUT and OUTPUT\n"
    "default to '-', standard input and standard output.\n"
    "\n"
    "Options:\n"
    "  --codes           add a code column per dimension\n"
    "  --no-labels       leave out the label columns\n"
    "  --skip-empty      leave out rows whose value is missing (. or \".\")\n"
    "  -o, --output FILE write the CSV to FILE instead of standard output\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n"
    "\n"
    "Example:\n"
    "  tabvane --codes pop.px -o pop.csv\n"
    "  curl -s https://example.org/table.px | tabvane --skip-empty | head\n"
    "\n"
    "Exit status: 0 on success, 1 when the conversion fails, 2 on a usage error.\n";

namespace {

bool set_flag(std::string_view arg, options& chosen) {
    if (arg == "--codes") chosen.include_codes = true;
    else if (arg == "--no-labels") chosen.include_labels = false;
    else if (arg == "--skip-empty") chosen.skip_empty = true;
    else return false;
    return true;
}

}  // namespace

command parse_arguments(int argc, const char* const* argv) {
    options chosen;
    bool have_input = false;
    bool options_ended = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool is_option = !options_ended && arg.size() > 1 && arg[0] == '-';
        if (!is_option) {
            if (have_input) return usage_error{"more than one input: '" + std::string(arg) + "'"};
            chosen.input = arg;
            have_input = true;
        } else if (arg == "--") {
            options_ended = true;
        } else if (arg == "-h" || arg == "--help") {
            return show_help{};
        } else if (arg == "-V" || arg == "--version") {
            return show_version{};
        } else if (arg == "-o" || arg == "--output") {
            if (i + 1 == argc) return usage_error{"option '" + std::string(arg) + "' needs a file"};
            chosen.output = argv[++i];
        } else if (arg.substr(0, 9) == "--output=") {
            chosen.output = arg.substr(9);
        } else if (arg.substr(0, 2) == "-o") {
            chosen.output = arg.substr(2);
        } else if (!set_flag(arg, chosen)) {
            return usage_error{"unknown option '" + std::string(arg) + "'"};
        }
    }
    return chosen;
}

}  // namespace tabvane::cli
