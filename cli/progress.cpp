#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <system_error>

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

std::string duration_text(double seconds) {
    // Beyond 99999 hours an estimate says nothing more.
    const auto whole = static_cast<unsigned long long>(std::clamp(seconds, 0.0, 3.6e8) + 0.5);
    char text[48];
    if (whole < 60) std::snprintf(text, sizeof text, "%llu s", whole);
    else if (whole < 3600) std::snprintf(text, sizeof text, "%llu min %02llu s", whole / 60, whole % 60);
    else std::snprintf(text, sizeof text, "%llu h %02llu min", whole / 3600, whole / 60 % 60);
    return text;
}

// "37%, 1 min 05 s left, ": the time left assumes the rate so far holds.
std::string share_text(std::uint64_t done, std::uint64_t total, double seconds) {
    if (total == 0) return {};
    done = std::min(done, total);
    // 100% only once everything is done.
    const auto share = static_cast<double>(done) / static_cast<double>(total);
    const auto percent = done == total ? 100 : std::min<std::uint64_t>(99, static_cast<std::uint64_t>(share * 100));
    std::string text = std::to_string(percent) + "%, ";
    if (done > 0)
        text += duration_text(seconds * static_cast<double>(total - done) / static_cast<double>(done)) + " left, ";
    return text;
}

}  // namespace

bool progress_wanted(bool forced, bool quiet) { return !quiet && (forced || ::isatty(STDERR_FILENO) == 1); }

std::unique_ptr<progress_line> start_progress_line(const progress_counters& counters, bool wanted) {
    if (!wanted) return nullptr;
    try {
        return std::make_unique<progress_line>(counters);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    // No thread to spare: the conversion goes on without its line.
    return nullptr;
}

progress_line::progress_line(const progress_counters& watched) : counters(watched) {
    const auto start = std::chrono::steady_clock::now();
    painter = std::thread([this, start] {
        std::unique_lock<std::mutex> held(lock);
        while (!stop_asked.wait_for(held, refresh, [this] { return stopping; })) {
            try {
                draw(start);
            } catch (const std::exception&) {
                // Out of memory for the line's text: the next one may fit.
            }
        }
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
    std::string line = "\r\x1b[Ktabvane: " + share_text(counters.work_done.load(), counters.work_total, seconds) +
                       in_millions(cells) + "cells, " + in_millions(cells / seconds) + "cells/s";
    if (counters.files_total > 1)
        line +=
            ", " + std::to_string(counters.files_done.load()) + "/" + std::to_string(counters.files_total) + " files";
    write_quietly(line);
    drawn = true;
}

}  // namespace tabvane::cli
