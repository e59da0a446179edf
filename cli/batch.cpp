#include "cli/batch.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/convert_file.h"
#include "cli/failures.h"
#include "cli/interrupts.h"
#include "cli/outputs.h"
#include "cli/progress.h"
#include "engine/errors.h"
#include "engine/source/files.h"

namespace tabvane::cli {

namespace {

bool ends_with_ignoring_case(std::string_view text, std::string_view end) {
    return text.size() >= end.size() &&
           std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char pattern, char c) { return std::tolower(static_cast<unsigned char>(c)) == pattern; });
}

// name.px and name.px.gz give name.csv (name.px for PX); any other name
// gets the extension added.
std::string output_name(std::string_view path, output_format format) {
    auto name = path.substr(path.find_last_of('/') + 1);
    if (ends_with_ignoring_case(name, ".gz")) name.remove_suffix(3);
    if (ends_with_ignoring_case(name, ".px")) name.remove_suffix(3);
    return std::string(name) + output_extension(format);
}

std::uint64_t size_of(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

unsigned usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Allocates nothing: a failure may be that memory ran out.
void report_failure(std::string_view input, std::string_view message, const char* clear_line = "") {
    std::cerr << clear_line << "tabvane: " << input << ": " << message << std::endl;
}

class reporter {
public:
    explicit reporter(bool over_progress) : clear_line(over_progress ? "\r\x1b[K" : "") {}

    // One line per failure; over a progress line, that line is cleared first.
    void failure(std::string_view input, std::string_view message) {
        const std::lock_guard<std::mutex> held(lock);
        report_failure(input, message, clear_line);
    }

private:
    std::mutex lock;
    const char* clear_line;
};

// A path as a list of names, for telling that two spellings name one file
// that does not exist yet: "out//a.csv" and "./out/a.csv" are "out/a.csv".
std::string plain_path(std::string_view path) {
    std::string plain = path.substr(0, 1) == "/" ? "/" : "";
    for (std::size_t start = 0; start <= path.size();) {
        const auto end = std::min(path.find('/', start), path.size());
        const auto name = path.substr(start, end - start);
        if (!name.empty() && name != ".") {
            if (!plain.empty() && plain.back() != '/') plain += '/';
            plain += name;
        }
        start = end + 1;
    }
    return plain;
}

// The inputs by the file they are (device and inode) and by their paths.
struct input_index {
    using file_key = std::pair<dev_t, ino_t>;
    std::map<file_key, const std::string*> by_file;
    std::map<std::string, const std::string*> by_path;

    explicit input_index(const std::vector<batch_job>& jobs) {
        for (const auto& job : jobs) {
            const auto file = identity_of(job.input);
            if (file.known) by_file.try_emplace(file_key{file.device, file.inode}, &job.input);
            by_path.try_emplace(plain_path(job.input), &job.input);
        }
    }

    // The input that `output` would replace, if any.
    const std::string* input_at(const std::string& output) const {
        const auto file = identity_of(output);
        if (const auto same = by_file.find(file_key{file.device, file.inode}); file.known && same != by_file.end())
            return same->second;
        const auto named = by_path.find(plain_path(output));
        return named == by_path.end() ? nullptr : named->second;
    }
};

// Each input that an output would replace, reported as single-file mode
// refuses it; the number of them.
std::size_t refuse_outputs_that_are_inputs(const std::vector<batch_job>& jobs) {
    const input_index inputs(jobs);
    std::size_t refused = 0;
    for (const auto& job : jobs) {
        const auto* input = inputs.input_at(job.output);
        if (!input) continue;
        ++refused;
        // The engine's message, as single-file mode gives it.
        try {
            fail_same_file();
        } catch (const std::exception& e) {
            report_failure(*input, e.what());
        }
    }
    return refused;
}

// A batch's total is its inputs' bytes, known before any is read: each input
// adds its bytes in proportion to its cells done, and the rest once it ends,
// converted or failed. Its cells go to the shared count; an interrupt stops it.
class job_progress {
public:
    job_progress(progress_counters& shared, std::uint64_t weight) : counters(shared), size(weight) {}

    static progress_hook reading() {
        return [](std::uint64_t) { stop_if_interrupted(); };
    }

    progress_hook writing(std::optional<std::uint64_t> cells_in_table) {
        table_cells = cells_in_table.value_or(0);
        return [this](std::uint64_t cells) {
            count_cells(cells);
            if (table_cells > 0) credit(static_cast<double>(cells) / static_cast<double>(table_cells));
            stop_if_interrupted();
        };
    }

    // A converted table's cells since the last report, too few for one, count as well.
    void count_every_cell() { count_cells(std::max(cells_counted, table_cells)); }

    void finish() { credit(1); }

    // The job is to be done again: its share is taken back.
    void withdraw() {
        counters.work_done -= credited;
        credited = 0;
    }

private:
    void count_cells(std::uint64_t cells) {
        counters.cells += cells - cells_counted;
        cells_counted = cells;
    }

    void credit(double share) {
        const auto due = std::min(size, static_cast<std::uint64_t>(share * static_cast<double>(size)));
        if (due <= credited) return;
        counters.work_done += due - credited;
        credited = due;
    }

    progress_counters& counters;
    const std::uint64_t size;
    std::uint64_t credited = 0;
    std::uint64_t table_cells = 0;
    std::uint64_t cells_counted = 0;
};

// Converts one job; the bytes it wrote. Its rows are formatted on the cores
// that the batch shares.
std::uint64_t convert_job(const batch_job& job, const options& chosen, mode_t mode, job_progress& progress,
                          core_share& cores) {
    const auto cube = read_input(job.input, chosen, {}, job_progress::reading(), large_files::mapped);
    std::optional<temporary_output> output;
    naming_file_errors(job.output, [&] { output.emplace(job.output, mode); });
    write_output(cube, output->file, chosen, progress.writing(cube.cells), &cores);
    stop_if_interrupted();
    output->keep();
    return size_of(job.output);
}

// The jobs, taken in turn by the workers. A job that runs out of memory is
// put aside and its worker stops, so that the others have its memory; what
// is left and what was put aside are done last, on the calling thread alone.
std::vector<std::size_t> largest_first(const std::vector<batch_job>& jobs) {
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return jobs[a].input_size > jobs[b].input_size; });
    return order;
}

struct batch_run {
    const std::vector<batch_job>& jobs;
    const options& chosen;
    mode_t mode;
    progress_counters& counters;
    reporter& report;
    core_share& cores;
    // The largest inputs first: the last to end are then small ones, and a
    // large one left alone takes up the cores that the others left.
    std::vector<std::size_t> order = largest_first(jobs);
    std::atomic<std::size_t> next{0};
    std::mutex put_aside_lock{};
    // Room for every job, so that putting one aside allocates nothing.
    std::vector<std::size_t> put_aside = std::vector<std::size_t>(jobs.size());
    std::size_t put_aside_count = 0;

    // Takes the next job until none is left, an interrupt came or memory ran out.
    void work() {
        for (auto k = next++; k < jobs.size() && !interrupted(); k = next++)
            if (!convert(order[k], true)) return;
    }

    void finish_alone() {
        for (auto k = next++; k < jobs.size() && !interrupted(); k = next++) convert(order[k], false);
        for (std::size_t k = 0; k < put_aside_count && !interrupted(); ++k) convert(put_aside[k], false);
    }

    // False when the job stopped its worker: an interrupt, or memory that
    // ran out while others may hold it.
    bool convert(std::size_t j, bool others_may_run) {
        job_progress progress(counters, jobs[j].input_size);
        try {
            counters.bytes_written += convert_job(jobs[j], chosen, mode, progress, cores);
            progress.count_every_cell();
        } catch (const interruption&) {
            return false;
        } catch (const std::bad_alloc& e) {
            if (others_may_run) {
                progress.withdraw();
                return put_back(j);
            }
            fail(j, e);
        } catch (const std::exception& e) {
            fail(j, e);
        }
        progress.finish();
        ++counters.files_done;
        return true;
    }

    bool put_back(std::size_t j) {
        const std::lock_guard<std::mutex> held(put_aside_lock);
        put_aside[put_aside_count++] = j;
        return false;
    }

    void fail(std::size_t j, const std::exception& e) {
        ++counters.failed;
        report.failure(jobs[j].input, e.what());
    }
};

// Up to `wanted` threads run `work`; fewer when the system will not start
// more (a limit of memory or of threads). Returns once all are done.
void run_on_workers(std::size_t wanted, const std::function<void()>& work) {
    std::vector<std::thread> threads;
    try {
        threads.reserve(wanted);
        while (threads.size() < wanted) threads.emplace_back(work);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    for (auto& thread : threads) thread.join();
}

void print_summary(const progress_counters& counters, double seconds) {
    char line[160];
    std::snprintf(line, sizeof line, "tabvane: %llu files converted, %.1f MB written, %.2f s, %llu failed\n",
                  static_cast<unsigned long long>(counters.files_done.load() - counters.failed.load()),
                  static_cast<double>(counters.bytes_written.load()) / 1e6, seconds,
                  static_cast<unsigned long long>(counters.failed.load()));
    std::cerr << line;
}

// Nothing is converted when an output is an input or DIR cannot be made.
bool ready_to_convert(const options& chosen, const std::vector<batch_job>& jobs) {
    if (refuse_outputs_that_are_inputs(jobs) > 0) return false;
    try {
        naming_file_errors(chosen.output_dir, [&] { make_folders(chosen.output_dir); });
    } catch (const std::exception& e) {
        std::cerr << "tabvane: " << e.what() << std::endl;
        return false;
    }
    return true;
}

}  // namespace

std::variant<std::vector<batch_job>, usage_error> plan_batch(const options& chosen) {
    std::vector<batch_job> jobs;
    std::map<std::string, std::string> writer_of;
    const auto folder = chosen.output_dir.back() == '/' ? chosen.output_dir : chosen.output_dir + "/";
    for (const auto& input : chosen.inputs) {
        auto output = folder + output_name(input, chosen.format);
        const auto [known, added] = writer_of.try_emplace(output, input);
        if (!added)
            return usage_error{"inputs '" + known->second + "' and '" + input + "' would both write '" + output + "'"};
        // An empty input still counts, so that a batch of them shows its share done.
        jobs.push_back({input, std::move(output), std::max<std::uint64_t>(size_of(input), 1)});
    }
    return jobs;
}

int run_batch(const options& chosen, const std::vector<batch_job>& jobs) {
    if (!ready_to_convert(chosen, jobs)) return 1;
    // Read here, while this is the only thread.
    const auto mode = new_file_mode();
    catch_interrupts();
    progress_counters counters;
    counters.files_total = jobs.size();
    for (const auto& job : jobs) counters.work_total += job.input_size;
    const bool show_progress = progress_wanted(chosen.progress, chosen.quiet);
    reporter report(show_progress);
    const auto start = std::chrono::steady_clock::now();
    {
        const auto line = start_progress_line(counters, show_progress);
        // -t N cores for all conversions together, -j N conversions at once.
        core_share cores(thread_count(chosen.threads));
        batch_run run{jobs, chosen, mode, counters, report, cores};
        run_on_workers(std::min<std::size_t>(chosen.jobs ? chosen.jobs : usable_cores(), jobs.size()),
                       [&run] { run.work(); });
        run.finish_alone();
    }
    if (interrupted()) return 130;
    if (!chosen.quiet)
        print_summary(counters, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return counters.failed > 0 ? 1 : 0;
}

}  // namespace tabvane::cli
