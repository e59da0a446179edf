// tabvane: converts PX files to CSV from the shell, through the same engine
// as the Python module.
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <string>
#include <string_view>

#include "cli/batch.h"
#include "cli/interrupts.h"
#include "cli/options.h"
#include "cli/single_file.h"
#include "engine/errors.h"
#include "engine/output/fd_output.h"

namespace tabvane::cli {

namespace {

// Allocates nothing: the failure may be that memory ran out.
int report(std::string_view message) {
    std::cerr << "tabvane: " << message << '\n';
    return 1;
}

int plan_and_run_batch(const options& chosen) {
    const auto planned = plan_batch(chosen);
    if (const auto* problem = std::get_if<usage_error>(&planned)) {
        std::cerr << "tabvane: " << problem->problem << "\n";
        return 2;
    }
    return run_batch(chosen, std::get<std::vector<batch_job>>(planned));
}

int convert_single_reporting(const options& chosen) {
    try {
        convert_single(chosen);
        return 0;
    } catch (const interruption&) {
        return 130;
    } catch (const write_error& e) {
        // The reader has gone (`tabvane big.px | head`): stop quietly.
        if (e.error == EPIPE) return 1;
        return interrupted() ? 130 : report(e.what());
    } catch (const std::exception& e) {
        return interrupted() ? 130 : report(e.what());
    }
}

int run_reporting(const options& chosen) {
    return chosen.output_dir.empty() ? convert_single_reporting(chosen) : plan_and_run_batch(chosen);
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
    // Blocks of a few hundred KiB come and go with every file of a batch:
    // from the heap they are used again, where mapped anew each time, every
    // unmapping would stop all threads to flush their address caches.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return std::visit(tabvane::cli::dispatch{}, tabvane::cli::parse_arguments(argc - 1, argv + 1));
}
