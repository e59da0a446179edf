#include "engine/sinks/json_stat.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cells/walk.h"
#include "engine/errors.h"
#include "engine/output/block_output.h"
#include "engine/sinks/csv.h"
#include "engine/sinks/json_stat_head.h"
#include "engine/sinks/json_text.h"

namespace tabvane {

namespace {

// Writes the value of each cell from cell `first` on, a comma before each
// but the cube's first, and notes whether any cell has a status.
template <typename on_tick>
class value_writer {
public:
    value_writer(std::uint64_t first, block_output& output, const on_tick& hook)
        : cell(first), first_cell(first), block(output), tick(hook) {}

    bool take_values(value_scanner& scanner, std::uint64_t& left) {
        std::string_view token;
        bool quoted = false;
        while (left > 0 && scanner.next(token, quoted)) {
            --left;
            const auto value = json_cell_of(token, scratch);
            statuses = statuses || !value.status.empty();
            write(value.number);
        }
        return left > 0;
    }

    bool take_zeros(std::uint64_t count, std::uint64_t& left) {
        for (; count > 0 && left > 0; --count, --left) write("0");
        return left > 0;
    }

    // A null for each cell before `end` that the data has left without a value.
    void write_nulls(std::uint64_t end) {
        while (cell < end) write({});
    }

    // Hands the block its count of cells since the last one.
    void count_cells() {
        block.count_cells(cell - reported - first_cell);
        reported = cell - first_cell;
    }

    std::uint64_t cell;  // the number of the next cell
    bool statuses = false;

private:
    // A number as it is given, or null for none.
    void write(std::string_view number) {
        const auto text = number.empty() ? std::string_view("null") : number;
        if (text.size() < block.capacity()) {
            char* out = block.reserve(text.size() + 1);
            if (cell != 0) *out++ = ',';
            block.commit(copy_bytes(out, text));
        } else {
            if (cell != 0) block.append(",");
            block.append(text);
        }
        if (++cell % progress_count::interval == 0) {
            count_cells();
            tick(cell - first_cell);
        }
    }

    const std::uint64_t first_cell;
    block_output& block;
    const on_tick& tick;
    std::uint64_t reported = 0;
    number_text scratch;
};

// Writes "cell":"status" for each cell with a status from cell `first` on,
// a comma before each but the first of the object.
template <typename on_tick>
class status_writer {
public:
    status_writer(std::uint64_t first, bool opens_the_object, block_output& output, const on_tick& hook)
        : cell(first), first_entry(opens_the_object), block(output), tick(hook) {}

    bool take_values(value_scanner& scanner, std::uint64_t& left) {
        std::string_view token;
        bool quoted = false;
        while (left > 0 && scanner.next(token, quoted)) {
            --left;
            const auto value = json_cell_of(token, scratch);
            if (!value.status.empty()) write(value.status);
            move_on(1);
        }
        return left > 0;
    }

    // Zeros have no status.
    bool take_zeros(std::uint64_t count, std::uint64_t& left) {
        const auto skipped = std::min(count, left);
        left -= skipped;
        move_on(skipped);
        return left > 0;
    }

private:
    void write(std::string_view status) {
        entry.clear();
        if (!first_entry) entry += ',';
        first_entry = false;
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, cell).ptr;
        entry.append("\"").append(digits, end).append("\":");
        append_json_string(entry, status);
        block.append(entry);
    }

    void move_on(std::uint64_t cells) {
        const auto before = cell;
        cell += cells;
        if (cell / progress_count::interval != before / progress_count::interval) tick(cell);
    }

    std::uint64_t cell;
    bool first_entry;
    block_output& block;
    const on_tick& tick;
    std::string entry;
    number_text scratch;
};

constexpr std::string_view value_opening = ",\"value\":[";
constexpr std::string_view status_opening = "],\"status\":{";
constexpr std::string_view end_without_status = "]}\n";
constexpr std::string_view end_with_status = "}}\n";

// One thread: the dataset goes to the output as it is made.
void write_on_this_thread(const px_cube& cube, std::ostream& output, const progress_hook& progress) {
    const auto cells = *cube.cells;
    block_output out(block_output::to_stream(output));
    out.append(json_stat_head(cube));
    out.append(value_opening);
    const auto tick = [&](std::uint64_t done) {
        if (progress) progress(done);
    };
    value_writer<decltype(tick)> values(0, out, tick);
    walk_piece(cube, whole_cube(cube), values);
    values.write_nulls(cells);
    values.count_cells();
    if (!values.statuses) {
        out.append(end_without_status);
        out.flush();
        return;
    }
    out.append(status_opening);
    const auto all_done = [&](std::uint64_t) {
        if (progress) progress(cells);
    };
    status_writer<decltype(all_done)> statuses(0, true, out, all_done);
    walk_piece(cube, whole_cube(cube), statuses);
    out.append(end_with_status);
    out.flush();
}

std::vector<std::size_t> pieces_with_statuses(const std::vector<char>& has_status) {
    std::vector<std::size_t> pieces;
    for (std::size_t i = 0; i < has_status.size(); ++i)
        if (has_status[i]) pieces.push_back(i);
    return pieces;
}

// Several threads: each formats pieces of the data section into blocks of
// its own, and this thread writes the blocks in the pieces' order, as for
// the CSV. The values come first, each piece knowing its first cell; then
// the statuses, from the pieces whose values had any, the first of them
// opening the object.
void write_on_threads(const px_cube& cube, std::ostream& output, const json_stat_options& options,
                      const std::vector<value_piece>& pieces, const progress_hook& progress) {
    const auto to_output = block_output::to_stream(output);
    std::uint64_t delivered = 0;
    const auto deliver = [&](block_bytes& block, std::size_t used, std::uint64_t cells) {
        to_output(block, used, cells);
        delivered += cells;
        if (progress) progress(delivered);
    };
    const auto waiting = [&] {
        if (progress) progress(delivered);
    };
    const auto threads = thread_count(options.threads);
    block_output head(deliver);
    head.append(json_stat_head(cube));
    head.append(value_opening);
    head.flush();
    std::vector<char> has_status(pieces.size(), 0);
    run_in_order(
        pieces.size(), threads,
        [&](std::size_t piece, block_output& out, const std::function<void()>& keep_going) {
            const auto tick = [&](std::uint64_t) { keep_going(); };
            value_writer<decltype(tick)> values(pieces[piece].first_cell, out, tick);
            walk_piece(cube, pieces[piece], values);
            values.count_cells();
            has_status[piece] = values.statuses;
        },
        deliver, waiting, options.cores);
    const auto with_statuses = pieces_with_statuses(has_status);
    block_output tail(deliver);
    const auto tick = [&](std::uint64_t) { waiting(); };
    value_writer<decltype(tick)> nulls(pieces.back().first_cell + pieces.back().cells, tail, tick);
    nulls.write_nulls(*cube.cells);
    nulls.count_cells();
    tail.append(with_statuses.empty() ? end_without_status : status_opening);
    tail.flush();
    if (with_statuses.empty()) return;
    run_in_order(
        with_statuses.size(), threads,
        [&](std::size_t i, block_output& out, const std::function<void()>& keep_going) {
            const auto piece_tick = [&](std::uint64_t) { keep_going(); };
            status_writer<decltype(piece_tick)> statuses(pieces[with_statuses[i]].first_cell, i == 0, out, piece_tick);
            walk_piece(cube, pieces[with_statuses[i]], statuses);
        },
        to_output, waiting, options.cores);
    block_output end(to_output);
    end.append(end_with_status);
    end.flush();
}

}  // namespace

void write_json_stat(const px_cube& cube, const json_stat_options& options, std::ostream& output,
                     const progress_hook& progress) {
    if (!cube.cells) fail_json_stat_too_many_cells();
    if (thread_count(options.threads) > 1) {
        // JSON-stat writes about the data's own bytes: pieces of a few hundred
        // KiB of data keep the blocks in flight few and warm in the cache.
        const auto piece_bytes = options.piece_bytes > 0 ? options.piece_bytes : std::size_t{384} << 10;
        const auto pieces = split_values(cube, piece_bytes, thread_count(options.threads));
        // A table of one piece is written as one thread writes it.
        if (pieces.size() > 1) return write_on_threads(cube, output, options, pieces, progress);
    }
    const holding_a_core core(options.cores);
    write_on_this_thread(cube, output, progress);
}

}  // namespace tabvane
