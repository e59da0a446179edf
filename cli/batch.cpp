#include "cli/batch.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/convert_file.h"
#include "cli/progress.h"
#include "engine/errors.h"

namespace tabvane::cli {

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void on_interrupt(int) { interrupted = true; }

struct interruption {};

bool ends_with_ignoring_case(std::string_view text, std::string_view end) {
    return text.size() >= end.size() &&
           std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char pattern, char c) { return std::tolower(static_cast<unsigned char>(c)) == pattern; });
}

// name.px and name.px.gz give name.csv; any other name gets .csv added.
std::string csv_name(std::string_view path) {
    auto name = path.substr(path.find_last_of('/') + 1);
    if (ends_with_ignoring_case(name, ".gz")) name.remove_suffix(3);
    if (ends_with_ignoring_case(name, ".px")) name.remove_suffix(3);
    return std::string(name) + ".csv";
}

unsigned usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// An output under a temporary name beside its final one, removed unless it is
// renamed into place: the folder never holds a partial CSV under a final name.
struct temporary_output {
    std::string path;
    output_file file;
    bool kept = false;

    explicit temporary_output(const std::string& final_path)
        : path(temporary_path(final_path)), file(open_temporary(path, final_path), false, true) {}
    ~temporary_output() {
        if (!kept) ::unlink(path.c_str());
    }
    void keep_as(const std::string& final_path) {
        close_output(file);
        if (::rename(path.c_str(), final_path.c_str()) != 0) throw write_error(errno);
        kept = true;
    }

    static std::string temporary_path(const std::string& final_path) {
        const auto slash = final_path.find_last_of('/');
        const auto folder = slash == std::string::npos ? std::string() : final_path.substr(0, slash + 1);
        const auto name = final_path.substr(slash == std::string::npos ? 0 : slash + 1);
        return folder + "." + name + ".XXXXXX";
    }
    // Opens `path`, its last six bytes made unique, with the mode a new file gets.
    static int open_temporary(std::string& pattern, const std::string& final_path) {
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            throw std::runtime_error("Failed to open output file '" + final_path + "': " + std::strerror(errno));
        ::fchmod(fd, 0666 & ~current_umask());
        return fd;
    }
    static mode_t current_umask() {
        const auto mask = ::umask(0);
        ::umask(mask);
        return mask;
    }
};

// The cells a conversion reports go to the shared count; an interrupt stops it.
std::function<void(std::uint64_t)> counting_hook(progress_counters& counters) {
    return [&counters, last = std::uint64_t{0}](std::uint64_t cells) mutable {
        counters.cells += cells - last;
        last = cells;
        if (interrupted) throw interruption{};
    };
}

std::uint64_t size_of(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

void convert_job(const batch_job& job, const options& chosen, progress_counters& counters) {
    const auto hook = counting_hook(counters);
    const auto cube = read_input(job.input, chosen);
    temporary_output output(job.output);
    write_output(cube, output.file, chosen, hook);
    output.keep_as(job.output);
    counters.bytes_written += size_of(job.output);
}

class reporter {
public:
    explicit reporter(bool over_progress) : clear_line(over_progress ? "\r\x1b[K" : "") {}

    // One line per failure; over a progress line, that line is cleared first.
    void failure(const std::string& input, const std::string& message) {
        const std::lock_guard<std::mutex> held(lock);
        std::cerr << clear_line << "tabvane: " << input << ": " << message << std::endl;
    }

private:
    std::mutex lock;
    const char* clear_line;
};

void work(const std::vector<batch_job>& jobs, std::atomic<std::size_t>& next, const options& chosen,
          progress_counters& counters, reporter& report) {
    for (auto j = next++; j < jobs.size() && !interrupted; j = next++) {
        try {
            convert_job(jobs[j], chosen, counters);
        } catch (const interruption&) {
            return;
        } catch (const std::exception& e) {
            ++counters.failed;
            report.failure(jobs[j].input, e.what());
        }
        ++counters.files_done;
    }
}

void print_summary(const progress_counters& counters, double seconds) {
    char line[160];
    std::snprintf(line, sizeof line, "tabvane: %llu files converted, %.1f MB written, %.2f s, %llu failed\n",
                  static_cast<unsigned long long>(counters.files_done.load() - counters.failed.load()),
                  static_cast<double>(counters.bytes_written.load()) / 1e6, seconds,
                  static_cast<unsigned long long>(counters.failed.load()));
    std::cerr << line;
}

}  // namespace

std::variant<std::vector<batch_job>, usage_error> plan_batch(const options& chosen) {
    std::vector<batch_job> jobs;
    std::map<std::string, std::string> writer_of;
    const auto folder = chosen.output_dir.back() == '/' ? chosen.output_dir : chosen.output_dir + "/";
    for (const auto& input : chosen.inputs) {
        auto output = folder + csv_name(input);
        const auto [known, added] = writer_of.try_emplace(output, input);
        if (!added)
            return usage_error{"inputs '" + known->second + "' and '" + input + "' would both write '" + output + "'"};
        jobs.push_back({input, std::move(output)});
    }
    return jobs;
}

int run_batch(const options& chosen, const std::vector<batch_job>& jobs) {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    progress_counters counters;
    counters.files_total = jobs.size();
    const bool show_progress = progress_wanted(chosen.progress, chosen.quiet);
    reporter report(show_progress);
    const auto start = std::chrono::steady_clock::now();
    {
        std::unique_ptr<progress_line> line;
        if (show_progress) line = std::make_unique<progress_line>(counters);
        std::atomic<std::size_t> next{0};
        const auto workers = std::min<std::size_t>(chosen.jobs ? chosen.jobs : usable_cores(), jobs.size());
        std::vector<std::thread> threads;
        for (std::size_t w = 0; w < workers; ++w)
            threads.emplace_back(work, std::cref(jobs), std::ref(next), std::cref(chosen), std::ref(counters),
                                 std::ref(report));
        for (auto& thread : threads) thread.join();
    }
    if (interrupted) return 130;
    if (!chosen.quiet)
        print_summary(counters, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return counters.failed > 0 ? 1 : 0;
}

}  // namespace tabvane::cli
