// tabvane: converts PX files to CSV from the shell, through the same engine
// as the Python module.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "cli/batch.h"
#include "cli/convert_file.h"
#include "cli/failures.h"
#include "cli/info.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "engine/errors.h"
#include "engine/output/fd_output.h"
#include "engine/output/output_file.h"

namespace tabvane::cli {

namespace {

output_file open_output_path(const std::string& path, const file_identity& input) {
    if (path == "-") {
        if (same_file(identity_of(STDOUT_FILENO), input)) fail_same_file();
        return output_file(STDOUT_FILENO, false, false);
    }
    try {
        return open_output(path, input);
    } catch (const file_error& e) {
        fail_naming(e, path);
    }
}

void print_info(const options& chosen) {
    const auto cube = read_input(chosen.input, chosen, chosen.input == "-" ? "" : chosen.input);
    write_fully(STDOUT_FILENO, info_json(cube));
}

void run(const options& chosen) {
    if (chosen.info) return print_info(chosen);
    const auto cube = read_input(chosen.input, chosen, chosen.input == "-" ? "" : chosen.input);
    // The table is read and checked before the output is opened.
    auto output = open_output_path(chosen.output, cube.source.origin);
    progress_counters counters;
    counters.files_total = 1;
    std::unique_ptr<progress_line> line;
    if (progress_wanted(chosen.progress, chosen.quiet)) line = std::make_unique<progress_line>(counters);
    write_output(cube, output, chosen, [&counters](std::uint64_t cells) { counters.cells = cells; });
    line.reset();
    close_output(output);
}

int report(const std::string& message) {
    std::cerr << "tabvane: " << message << '\n';
    return 1;
}

int run_reporting(const options& chosen) {
    if (!chosen.output_dir.empty()) {
        const auto planned = plan_batch(chosen);
        if (const auto* problem = std::get_if<usage_error>(&planned)) {
            std::cerr << "tabvane: " << problem->problem << "\n";
            return 2;
        }
        return run_batch(chosen, std::get<std::vector<batch_job>>(planned));
    }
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
