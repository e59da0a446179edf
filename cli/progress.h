// The progress line of the tool: the share done and the time left, the
// cells and their rate, and in a batch the files done, on standard error,
// redrawn a few times a second and cleared at the end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace tabvane::cli {

// Counters that the conversions add to from any thread.
struct progress_counters {
    std::atomic<std::uint64_t> cells{0};
    // Work done of `work_total`, in whatever measure the caller counts; the
    // share and the time left show only when the total is known (not 0).
    std::atomic<std::uint64_t> work_done{0};
    std::uint64_t work_total = 0;
    std::atomic<std::uint64_t> files_done{0};
    std::atomic<std::uint64_t> bytes_written{0};
    std::atomic<std::uint64_t> failed{0};
    std::uint64_t files_total = 0;
};

// While it lives, a thread draws the counters on standard error; it draws
// nothing in the first moments, so that a short conversion shows no line.
class progress_line {
public:
    explicit progress_line(const progress_counters& counters);
    progress_line(const progress_line&) = delete;
    progress_line& operator=(const progress_line&) = delete;
    ~progress_line();

private:
    void draw(std::chrono::steady_clock::time_point start);

    const progress_counters& counters;
    std::mutex lock;
    std::condition_variable stop_asked;
    bool stopping = false;
    bool drawn = false;
    std::thread painter;
};

// Whether to show the line: on a terminal, or when asked; never with --quiet.
bool progress_wanted(bool forced, bool quiet);

// The line, when it is wanted and its thread can start; else none.
std::unique_ptr<progress_line> start_progress_line(const progress_counters& counters, bool wanted);

}  // namespace tabvane::cli
