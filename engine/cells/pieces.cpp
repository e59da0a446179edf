#include "engine/cells/pieces.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

#include "engine/cells/tokens.h"

namespace tabvane {

namespace {

// What counting a stretch tells, for either state its first line may be in.
struct stretch_count {
    value_count if_open;
    value_count if_closed;
};

// Cuts the data into stretches of about `size` bytes, each cut just before a
// byte that ends a value, so that no value is split.
std::vector<std::string_view> cut_data(std::string_view data, std::size_t size) {
    std::vector<std::string_view> stretches;
    std::size_t start = 0;
    while (start < data.size()) {
        auto cut = std::min(data.size(), start + size);
        while (cut < data.size() && !ends_a_value(data[cut])) ++cut;
        stretches.push_back(data.substr(start, cut - start));
        start = cut;
    }
    return stretches;
}

std::vector<value_piece> split_dense(const px_cube& cube, std::size_t piece_bytes, unsigned threads) {
    const auto stretches = cut_data(cube.data, std::max<std::size_t>(piece_bytes, 1));
    std::vector<stretch_count> counts(stretches.size());
    run_each(stretches.size(), threads, [&](std::size_t i, const std::function<void()>&) {
        counts[i] = {count_values(stretches[i], false), count_values(stretches[i], true)};
    });
    std::vector<value_piece> pieces;
    const auto cells = cube.cells.value_or(UINT64_MAX);
    std::uint64_t first_cell = 0;
    bool closed = false;  // the data starts on the DATA= line, whose values count
    for (std::size_t i = 0; i < stretches.size() && first_cell < cells; ++i) {
        const auto& count = closed ? counts[i].if_closed : counts[i].if_open;
        pieces.push_back({stretches[i], closed, 0, 0, first_cell, std::min(count.values, cells - first_cell)});
        first_cell += pieces.back().cells;
        closed = count.closed;
    }
    return pieces;
}

// Where the value that follows `skip` values of a dense piece starts; the
// piece holds more than `skip` values.
const char* start_after(const value_piece& piece, std::uint64_t skip) {
    value_scanner scanner(values_text(piece));
    std::string_view value;
    bool quoted = false;
    for (std::uint64_t v = 0; v <= skip; ++v) scanner.next(value, quoted);
    return value.data();
}

// The text from the start of `first` to the end of `last`, both stretches of one data section.
std::string_view spanning(std::string_view first, std::string_view last) {
    return {first.data(), static_cast<std::size_t>(last.data() + last.size() - first.data())};
}

// Each piece starts at the first value of a row: the values before it go to
// the piece before, and a piece where no row starts joins that piece. A
// piece that starts at a value's first byte follows no semicolon on its line,
// as the scanner takes no value after one.
std::vector<value_piece> align_dense(const std::vector<value_piece>& pieces, std::uint64_t row_cells) {
    if (row_cells <= 1 || pieces.empty()) return pieces;
    std::vector<value_piece> aligned{pieces.front()};
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        auto piece = pieces[i];
        auto& before = aligned.back();
        const auto skip = (row_cells - piece.first_cell % row_cells) % row_cells;
        if (skip >= piece.cells) {
            before.text = spanning(before.text, piece.text);
            before.cells += piece.cells;
            continue;
        }
        if (skip > 0) {
            const char* start = start_after(piece, skip);
            const auto end = piece.text.data() + piece.text.size();
            before.text = std::string_view(before.text.data(), static_cast<std::size_t>(start - before.text.data()));
            before.cells += skip;
            piece = {std::string_view(start, static_cast<std::size_t>(end - start)),
                     false,
                     0,
                     0,
                     piece.first_cell + skip,
                     piece.cells - skip};
        }
        aligned.push_back(piece);
    }
    return aligned;
}

// A value of a keyed line takes a few bytes, a zero two. A piece holds a
// multiple of the combinations whose cells fill whole rows.
std::vector<value_piece> split_keyed(const px_cube& cube, std::size_t piece_bytes, std::uint64_t row_cells) {
    const auto& plan = cube.plan;
    const auto cells_per_line = std::max<std::uint64_t>(plan.cells_per_line, 1);
    const auto step = row_cells / std::gcd(row_cells, cells_per_line);
    auto per_piece = std::max<std::uint64_t>(1, piece_bytes / 4 / cells_per_line);
    per_piece = (per_piece + step - 1) / step * step;
    std::vector<value_piece> pieces;
    for (std::uint64_t first = 0; first < plan.combinations; first += per_piece) {
        const auto count = std::min(per_piece, plan.combinations - first);
        pieces.push_back({{}, false, first, count, first * plan.cells_per_line, count * plan.cells_per_line});
    }
    return pieces;
}

}  // namespace

value_piece whole_cube(const px_cube& cube) {
    if (cube.is_keyed())
        return {{}, false, 0, cube.plan.combinations, 0, cube.plan.combinations * cube.plan.cells_per_line};
    return {cube.data, false, 0, 0, 0, cube.cells.value_or(UINT64_MAX)};
}

std::string_view values_text(const value_piece& piece) {
    auto text = piece.text;
    if (piece.after_semicolon) text.remove_prefix(std::min(text.size(), text.find_first_of("\n\r")));
    return text;
}

std::vector<value_piece> split_values(const px_cube& cube, std::size_t piece_bytes, unsigned threads,
                                      std::uint64_t row_cells) {
    row_cells = std::max<std::uint64_t>(row_cells, 1);
    if (cube.is_keyed()) return split_keyed(cube, piece_bytes, row_cells);
    return align_dense(split_dense(cube, piece_bytes, threads), row_cells);
}

void run_each(std::size_t count, unsigned threads, const piece_job& job, const std::function<void()>& waiting) {
    const std::function<void()> nothing = [] {};
    if (threads <= 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) job(i, waiting ? waiting : nothing);
        return;
    }
    struct stopped {};
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::condition_variable finished;
    std::size_t running = 0;
    std::exception_ptr failure;
    const auto fail = [&](std::exception_ptr error) {
        const std::lock_guard<std::mutex> held(lock);
        if (!failure) failure = error;
        stopping = true;
    };
    const std::function<void()> keep_going = [&] {
        if (stopping) throw stopped{};
    };
    const auto work = [&] {
        for (auto i = next++; i < count && !stopping; i = next++) {
            try {
                job(i, keep_going);
            } catch (const stopped&) {
                break;
            } catch (...) {
                fail(std::current_exception());
            }
        }
        const std::lock_guard<std::mutex> held(lock);
        --running;
        finished.notify_one();
    };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::min<std::size_t>(threads, count); ++t) {
        try {
            {
                const std::lock_guard<std::mutex> held(lock);
                ++running;
            }
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            const std::lock_guard<std::mutex> held(lock);
            --running;
            break;  // fewer threads do the same work
        }
    }
    if (workers.empty()) {
        for (std::size_t i = 0; i < count; ++i) job(i, waiting ? waiting : nothing);
        return;
    }
    // Heard once at the start, so that even short work can be stopped.
    try {
        if (waiting) waiting();
    } catch (...) {
        fail(std::current_exception());
    }
    std::unique_lock<std::mutex> held(lock);
    while (running > 0) {
        if (finished.wait_for(held, std::chrono::milliseconds(20), [&] { return running == 0; })) break;
        held.unlock();
        try {
            if (waiting) waiting();
        } catch (...) {
            fail(std::current_exception());
        }
        held.lock();
    }
    held.unlock();
    for (auto& worker : workers) worker.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tabvane
