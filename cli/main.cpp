// tabvane: converts a PX file to CSV from the shell, through the same engine
// as the Python module.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "cli/info.h"
#include "cli/options.h"
#include "engine/convert.h"
#include "engine/encoding.h"
#include "engine/errors.h"
#include "engine/fd_output.h"
#include "engine/files.h"
#include "engine/table.h"
#include "engine/text.h"

namespace tabvane::cli {

namespace {

std::string with_reason(const file_error& e, const std::string& path) {
    return std::string(e.what()) + " '" + path + "': " + std::strerror(e.error);
}

input_file read_input(const std::string& path) {
    try {
        return path == "-" ? read_descriptor(STDIN_FILENO) : read_file(path);
    } catch (const file_error& e) {
        throw std::runtime_error(with_reason(e, path));
    }
}

output_file open_output_path(const std::string& path, const input_file& input) {
    if (path == "-") return output_file(STDOUT_FILENO, false, false);
    try {
        return open_output(path, input);
    } catch (const file_error& e) {
        throw std::runtime_error(with_reason(e, path));
    }
}

marker_mode markers_named(const std::string& name) {
    if (name == "bare") return marker_mode::bare;
    if (name == "empty") return marker_mode::empty;
    return marker_mode::keep;
}

void print_info(const options& chosen) {
    auto input = read_input(chosen.input);
    const auto table = read_table(std::move(input.text), chosen.encoding, chosen.language);
    write_fully(STDOUT_FILENO, info_json(*table));
}

void run(const options& chosen) {
    if (chosen.info) return print_info(chosen);
    auto input = read_input(chosen.input);
    if (is_gzip(input.text)) input.text = gunzip(input.text);
    const auto decoded = to_utf8(input.text, chosen.encoding);
    // Everything is read and checked before the output is opened.
    auto output = open_output_path(chosen.output, input);
    convert_options engine_options;
    engine_options.include_codes = chosen.include_codes;
    engine_options.include_labels = chosen.include_labels;
    engine_options.skip_empty = chosen.skip_empty;
    engine_options.markers = markers_named(chosen.markers);
    engine_options.language = chosen.language;
    convert_into(decoded.text, output, engine_options);
    close_output(output);
}

int report(const std::string& message) {
    std::cerr << "tabvane: " << message << '\n';
    return 1;
}

int run_reporting(const options& chosen) {
    try {
        run(chosen);
        return 0;
    } catch (const write_error& e) {
        // The reader has gone (`tabvane big.px | head`): stop quietly.
        if (e.error == EPIPE) return 1;
        return report(e.what());
    } catch (const std::exception& e) {
        return report(e.what());
    }
}

// Help and version go out through the same checked writes as the CSV, so
// that a full disk or a closed standard output is an error here too.
int print(std::string_view text) {
    try {
        write_fully(STDOUT_FILENO, text);
        return 0;
    } catch (const write_error& e) {
        return e.error == EPIPE ? 1 : report(e.what());
    }
}

struct dispatch {
    int operator()(const options& chosen) const { return run_reporting(chosen); }
    int operator()(show_help) const { return print(help_text); }
    int operator()(show_version) const { return print(std::string("tabvane ") + TABVANE_VERSION + "\n"); }
    int operator()(const usage_error& e) const {
        std::cerr << "tabvane: " << e.problem << " (try 'tabvane --help')\n";
        return 2;
    }
};

}  // namespace

}  // namespace tabvane::cli

int main(int argc, char** argv) {
    // A closed pipe shows as EPIPE from write, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    return std::visit(tabvane::cli::dispatch{}, tabvane::cli::parse_arguments(argc - 1, argv + 1));
}
