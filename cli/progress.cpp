#include "cli/progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/output/fd_output.h"

namespace tabvane::cli {

namespace {

constexpr auto refresh = std::chrono::milliseconds(250);

// Standard error may have gone: the line is not worth failing for.
void write_quietly(std::string_view text) {
    try {
        write_fully(STDERR_FILENO, text);
    } catch (const std::exception&) {
    }
}

std::string in_millions(double count) {
    char text[32];
    std::snprintf(text, sizeof text, count >= 1e6 ? "%.1f M " : "%.0f ", count >= 1e6 ? count / 1e6 : count);
    return text;
}

}  // namespace

bool progress_wanted(bool forced, bool quiet) { return !quiet && (forced || ::isatty(STDERR_FILENO) == 1); }

progress_line::progress_line(const progress_counters& watched) : counters(watched) {
    const auto start = std::chrono::steady_clock::now();
    painter = std::thread([this, start] {
        std::unique_lock<std::mutex> held(lock);
        while (!stop_asked.wait_for(held, refresh, [this] { return stopping; })) draw(start);
    });
}

progress_line::~progress_line() {
    {
        const std::lock_guard<std::mutex> held(lock);
        stopping = true;
    }
    stop_asked.notify_one();
    painter.join();
    // The line is cleared, so that what follows starts on a clean line.
    if (drawn) write_quietly("\r\x1b[K");
}

void progress_line::draw(std::chrono::steady_clock::time_point start) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto cells = static_cast<double>(counters.cells.load());
    std::string line = "\r\x1b[Ktabvane: " + in_millions(cells) + "cells, " + in_millions(cells / seconds) + "cells/s";
    if (counters.files_total > 1)
        line += ", " + std::to_string(counters.files_done.load()) + "/" + std::to_string(counters.files_total) + " files";
    write_quietly(line);
    drawn = true;
}

}  // namespace tabvane::cli
