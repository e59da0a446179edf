#include "engine/cells/pieces.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/cells/tokens.h"

namespace tabvane {

namespace {

// Below this a piece costs more to share out than it saves.
constexpr std::size_t smallest_piece = std::size_t{1} << 20;
constexpr std::uint64_t smallest_combinations = 1 << 12;

// What counting a stretch of data tells, for either state its first line may be in.
struct stretch_count {
    std::uint64_t values_if_open = 0;
    std::uint64_t values_if_closed = 0;
    bool has_line_end = false;
    // After its last line end (or in all of it, when it has none), a semicolon.
    bool semicolon_at_end = false;
};

std::string_view after_first_line_end(std::string_view text) {
    const auto end = text.find_first_of("\n\r");
    return end == std::string_view::npos ? std::string_view() : text.substr(end);
}

stretch_count count_stretch(std::string_view text) {
    stretch_count count;
    count.values_if_open = count_values(text);
    const auto rest = after_first_line_end(text);
    count.has_line_end = rest.data() != nullptr;
    count.values_if_closed = count.has_line_end ? count_values(rest) : 0;
    const auto last_end = text.find_last_of("\n\r");
    const auto tail = last_end == std::string_view::npos ? text : text.substr(last_end);
    count.semicolon_at_end = tail.find(';') != std::string_view::npos;
    return count;
}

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

std::vector<value_piece> split_dense(const px_cube& cube, std::size_t wanted, unsigned threads) {
    const auto size = std::max(smallest_piece, cube.data.size() / std::max<std::size_t>(wanted, 1) + 1);
    const auto stretches = cut_data(cube.data, size);
    std::vector<stretch_count> counts(stretches.size());
    run_each(stretches.size(), threads, [&](std::size_t i) { counts[i] = count_stretch(stretches[i]); });
    std::vector<value_piece> pieces;
    const auto cells = cube.cells.value_or(UINT64_MAX);
    std::uint64_t first_cell = 0;
    bool closed = false;  // the data starts on the DATA= line, whose values count
    for (std::size_t i = 0; i < stretches.size() && first_cell < cells; ++i) {
        const auto values = closed ? counts[i].values_if_closed : counts[i].values_if_open;
        pieces.push_back({stretches[i], closed, 0, 0, first_cell, std::min(values, cells - first_cell)});
        first_cell += pieces.back().cells;
        closed = counts[i].has_line_end ? counts[i].semicolon_at_end : closed || counts[i].semicolon_at_end;
    }
    return pieces;
}

std::vector<value_piece> split_keyed(const px_cube& cube, std::size_t wanted) {
    const auto& plan = cube.plan;
    const auto per_piece = std::max(smallest_combinations, plan.combinations / std::max<std::size_t>(wanted, 1) + 1);
    std::vector<value_piece> pieces;
    for (std::uint64_t first = 0; first < plan.combinations; first += per_piece) {
        const auto count = std::min(per_piece, plan.combinations - first);
        pieces.push_back({{}, false, first, count, first * plan.cells_per_line, count * plan.cells_per_line});
    }
    return pieces;
}

}  // namespace

value_piece whole_cube(const px_cube& cube) {
    if (cube.is_keyed()) return {{}, false, 0, cube.plan.combinations, 0, cube.plan.combinations * cube.plan.cells_per_line};
    return {cube.data, false, 0, 0, 0, cube.cells.value_or(UINT64_MAX)};
}

std::vector<value_piece> split_values(const px_cube& cube, std::size_t wanted, unsigned threads) {
    if (wanted <= 1) return {whole_cube(cube)};
    if (cube.is_keyed()) return split_keyed(cube, wanted);
    return split_dense(cube, wanted, threads);
}

void run_each(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& job) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    const auto work = [&] {
        for (auto i = next++; i < count; i = next++) {
            try {
                job(i);
            } catch (...) {
                const std::lock_guard<std::mutex> held(failure_lock);
                if (!failure) failure = std::current_exception();
                next = count;
            }
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < std::min<std::size_t>(threads, count); ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads do the same work
        }
    }
    work();
    for (auto& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tabvane
