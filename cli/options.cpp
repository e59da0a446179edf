#include "cli/options.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace tabvane::cli {

const char* const help_text =
    "Usage: tabvane [--codes] [--no-labels] [--skip-empty] [--encoding E] [--language L]\n"
    "               [--markers M] [--symbols] [--time date] [--layout L] [--format F]\n"
    "               [--info] [-t N] [--progress] [-q] [-o OUTPUT] [INPUT]\n"
    "       tabvane [options] [-j N] -d DIR INPUT...\n"
    "\n"
    "Converts a PX (PC-Axis) file to CSV, one row per cell. INPUT and OUTPUT\n"
    "default to '-', standard input and standard output. Gzipped input, from a\n"
    "file or a pipe, is unpacked first. The CSV is UTF-8. A file OUTPUT is\n"
    "written under a temporary name beside it and renamed when complete, so a\n"
    "failure or Ctrl-C leaves no partial file and an existing one as it was.\n"
    "\n"
    "Options:\n"
    "  --codes             add a code column per dimension\n"
    "  --no-labels         leave out the label columns\n"
    "  --skip-empty        leave out rows whose value is missing\n"
    "  --encoding E        auto (default): UTF-8 when the file is, else its CODEPAGE\n"
    "                      (or CHARSET); keep: the bytes as they are; or a code\n"
    "                      page such as windows-1252, iso-8859-15, cp850\n"
    "  --language L        the labels and names of language L (LANGUAGES=\"fi\",\"en\")\n"
    "  --markers M         keep (default): values as written; bare: \"..\" as ..;\n"
    "                      empty: bare, and . to ...... as empty, missing values\n"
    "  --symbols           a symbol column after the value: a value that is not a\n"
    "                      number (\"..\", \".......\") moves there without its quotes,\n"
    "                      and \"-\", an absolute zero, reads as the value 0\n"
    "  --time date         a time dimension (TIMEVAL) as one column of dates, each\n"
    "                      period's first day (2004Q2 as 2004-04-01)\n"
    "  --layout L          long (default): one row per cell; wide: a row per STUB\n"
    "                      combination, a value column per HEADING combination\n"
    "                      named by its labels (codes with --no-labels), each\n"
    "                      with its symbol column under --symbols; --skip-empty\n"
    "                      leaves out a row whose every value is missing\n"
    "  --format F          csv (default); json-stat: one JSON-stat 2.0 dataset; px:\n"
    "                      the table again as PX, in UTF-8, with every language of\n"
    "                      the file or the one that --language reads; --codes,\n"
    "                      --no-labels, --skip-empty, --markers, --symbols, --time\n"
    "                      and --layout shape the CSV alone\n"
    "  --info              write what the file holds as JSON, instead of the CSV\n"
    "  -o, --output FILE   write the CSV (or the JSON) to FILE instead of standard\n"
    "                      output\n"
    "  -d, --output-dir DIR\n"
    "                      convert every INPUT (name.px or name.px.gz) into\n"
    "                      DIR/name.csv (name.json, name.px with --format); DIR\n"
    "                      and its parents are created if missing\n"
    "  -t, --threads N     N threads format the rows of one file (default: one per\n"
    "                      core); with -d, the conversions share N cores\n"
    "  -j, --jobs N        with -d, N conversions at once (default: one per core)\n"
    "  --progress          show the progress line (share done, time left, cells) on\n"
    "                      standard error even when it is not a terminal (on a\n"
    "                      terminal it shows by itself)\n"
    "  -q, --quiet         no progress line and no summary\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "Example:\n"
    "  tabvane --codes pop.px -o pop.csv\n"
    "  tabvane --language en --markers empty --skip-empty table.px.gz | head\n"
    "  tabvane --symbols --time date --skip-empty prices.px\n"
    "  tabvane --layout wide --codes pop.px\n"
    "  tabvane --format json-stat -o pop.json pop.px\n"
    "  tabvane --info -o pop.json pop.px\n"
    "  tabvane --format px -o clean.px --encoding windows-1252 old.px.gz\n"
    "  tabvane -j 4 -d csv/ px/*.px px/*.px.gz\n"
    "\n"
    "Exit status: 0 on success, 1 when a conversion fails, 2 on a usage error,\n"
    "130 when SIGINT or SIGTERM interrupts a batch or the writing of -o FILE.\n";

namespace {

// --name VALUE or --name=VALUE: the value, moving `i` past it; none when
// `arg` is not that option.
std::optional<std::string> option_value(std::string_view name, int argc, const char* const* argv, int& i) {
    const std::string_view arg = argv[i];
    if (arg == name) {
        if (i + 1 == argc) return std::nullopt;
        return std::string(argv[++i]);
    }
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=')
        return std::string(arg.substr(name.size() + 1));
    return std::nullopt;
}

bool set_flag(std::string_view arg, options& chosen) {
    if (arg == "--codes") chosen.rows.include_codes = true;
    else if (arg == "--no-labels") chosen.rows.include_labels = false;
    else if (arg == "--skip-empty") chosen.rows.skip_empty = true;
    else if (arg == "--symbols") chosen.rows.symbols = true;
    else if (arg == "--info") chosen.info = true;
    else if (arg == "--quiet" || arg == "-q") chosen.quiet = true;
    else if (arg == "--progress") chosen.progress = true;
    else return false;
    return true;
}

// A positive number for --jobs or --threads.
std::optional<std::string> set_count(std::string_view name, const std::string& value, unsigned& count) {
    unsigned parsed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (error != std::errc() || end != value.data() + value.size() || parsed == 0 || parsed > 4096)
        return std::string(name) + " takes a positive number up to 4096, not '" + value + "'";
    count = parsed;
    return std::nullopt;
}

// An empty DIR would read as no -d at all, and convert to standard output.
std::optional<std::string> set_output_dir(const std::string& value, options& chosen) {
    if (value.empty()) return std::string("--output-dir takes a folder, not an empty name");
    chosen.output_dir = value;
    return std::nullopt;
}

std::optional<std::string> set_format(const std::string& value, options& chosen) {
    chosen.format = format_named(value);
    if (chosen.format == nullptr) return "--format takes " + format_names() + ", not '" + value + "'";
    return std::nullopt;
}

std::optional<std::string> set_layout(const std::string& value, options& chosen) {
    const auto layout = table_layout_named(value);
    if (!layout) return "--layout takes long or wide, not '" + value + "'";
    chosen.rows.layout = *layout;
    return std::nullopt;
}

std::optional<std::string> set_time(const std::string& value, options& chosen) {
    if (value != "date") return "--time takes date, not '" + value + "'";
    chosen.rows.time_dates = true;
    return std::nullopt;
}

// -d DIR and -j N are the short forms, also written -dDIR and -jN.
std::optional<std::string_view> long_form(std::string_view arg) {
    if (arg.substr(0, 2) == "-d") return "--output-dir";
    if (arg.substr(0, 2) == "-j") return "--jobs";
    if (arg.substr(0, 2) == "-t") return "--threads";
    return std::nullopt;
}

// The option that takes a value which `arg` spells, alone or with "=VALUE".
std::optional<std::string_view> valued_option(std::string_view arg) {
    for (const std::string_view name : {"--encoding", "--language", "--markers", "--time", "--layout", "--format",
                                        "--output-dir", "--jobs", "--threads"})
        if (arg == name || (arg.substr(0, name.size()) == name && arg.substr(name.size(), 1) == "=")) return name;
    return std::nullopt;
}

std::optional<std::string> set_valued(std::string_view name, const std::string& value, options& chosen) {
    if (name == "--encoding") chosen.decoding.encoding = value;
    else if (name == "--language") chosen.reading.language = value;
    else if (name == "--output-dir") return set_output_dir(value, chosen);
    else if (name == "--jobs") return set_count(name, value, chosen.jobs);
    else if (name == "--threads") return set_count(name, value, chosen.threads);
    else if (name == "--time") return set_time(value, chosen);
    else if (name == "--format") return set_format(value, chosen);
    else if (name == "--layout") return set_layout(value, chosen);
    else if (const auto markers = marker_mode_named(value)) chosen.rows.markers = *markers;
    else return "--markers takes keep, bare or empty, not '" + value + "'";
    return std::nullopt;
}

// One input without -d; with -d, named files and no other output.
command check_batch(const options& chosen) {
    if (chosen.info && chosen.format != &csv_format())
        return usage_error{"--info and --format cannot be used together"};
    if (chosen.output_dir.empty()) {
        if (chosen.jobs != 0) return usage_error{"-j needs -d"};
        if (chosen.inputs.size() > 1) return usage_error{"more than one input: '" + chosen.inputs[1] + "'"};
        return chosen;
    }
    if (chosen.output != "-") return usage_error{"-o and -d cannot be used together"};
    if (chosen.info) return usage_error{"--info and -d cannot be used together"};
    if (chosen.inputs.empty()) return usage_error{"-d needs at least one input"};
    for (const auto& input : chosen.inputs)
        if (input == "-") return usage_error{"-d takes files, not standard input"};
    return chosen;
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
            if (!have_input) chosen.input = arg;
            chosen.inputs.emplace_back(arg);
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
        } else if (const auto short_name = long_form(arg); short_name && arg.size() > 2) {
            if (const auto problem = set_valued(*short_name, std::string(arg.substr(2)), chosen))
                return usage_error{*problem};
        } else if (short_name) {
            if (i + 1 == argc) return usage_error{"option '" + std::string(arg) + "' needs a value"};
            if (const auto problem = set_valued(*short_name, argv[++i], chosen)) return usage_error{*problem};
        } else if (const auto valued = valued_option(arg)) {
            const auto value = option_value(*valued, argc, argv, i);
            if (!value) return usage_error{"option '" + std::string(*valued) + "' needs a value"};
            if (const auto problem = set_valued(*valued, *value, chosen)) return usage_error{*problem};
        } else if (!set_flag(arg, chosen)) {
            return usage_error{"unknown option '" + std::string(arg) + "'"};
        }
    }
    // The metadata is read only for --info, for the periods of --time, and
    // for the formats that describe the table.
    chosen.reading.keep_meta = chosen.info || chosen.rows.time_dates || chosen.format->reads_meta;
    return check_batch(chosen);
}

}  // namespace tabvane::cli
