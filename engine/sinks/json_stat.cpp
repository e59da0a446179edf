#include "engine/sinks/json_stat.h"

#include <algorithm>
#include <atomic>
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

// Appends ,"cell":"status". Where the entries are written, the object's
// first one goes without its comma.
void append_status_entry(std::string& out, std::uint64_t cell, std::string_view status) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, cell).ptr;
    out.append(",\"").append(digits, end).append("\":");
    append_json_string(out, status);
}

// The bytes of statuses that every piece's walk over the values keeps
// together; once they pass the limit, none is kept.
struct status_budget {
    const std::size_t limit;
    std::atomic<std::size_t> used{0};
    std::atomic<bool> passed{false};

    // Counts `bytes` more; false once the limit is passed.
    bool take(std::size_t bytes) {
        if (used.fetch_add(bytes) + bytes > limit) passed = true;
        return !passed;
    }
};

// Writes the value of each cell from cell `first` on, a comma before each
// but the cube's first, notes whether any cell has a status, and keeps the
// status entries while the budget lasts.
template <typename on_tick>
class value_writer {
public:
    value_writer(std::uint64_t first, block_output& output, const on_tick& hook, status_budget& shared)
        : cell(first), first_cell(first), block(output), tick(hook), budget(shared) {}

    bool take_values(value_scanner& scanner, std::uint64_t& left) {
        std::string_view token;
        bool quoted = false;
        while (left > 0 && scanner.next(token, quoted)) {
            --left;
            const auto value = json_cell_of(token, scratch);
            if (!value.status.empty()) keep(value.status);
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

    // Counts the entries kept since the last count against the budget, and
    // lets them go once it is passed.
    void count_kept() {
        if (budget.take(kept.size() - counted)) {
            counted = kept.size();
            return;
        }
        std::string().swap(kept);
        counted = 0;
    }

    std::uint64_t cell;  // the number of the next cell
    bool statuses = false;
    std::string kept;  // the status entries of the cells so far, while the budget lasts

private:
    // Counted in steps, so that threads seldom meet on the budget.
    static constexpr std::size_t count_step = std::size_t{64} << 10;

    void keep(std::string_view status) {
        statuses = true;
        if (budget.passed) return;
        append_status_entry(kept, cell, status);
        if (kept.size() - counted >= count_step) count_kept();
    }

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
    status_budget& budget;
    std::uint64_t reported = 0;
    std::size_t counted = 0;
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
        append_status_entry(entry, cell, status);
        block.append(std::string_view(entry).substr(first_entry ? 1 : 0));
        first_entry = false;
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
void write_on_this_thread(const px_cube& cube, const json_stat_options& options, std::ostream& output,
                          const progress_hook& progress) {
    const auto cells = *cube.cells;
    block_output out(block_output::to_stream(output));
    out.append(json_stat_head(cube));
    out.append(value_opening);
    const auto tick = [&](std::uint64_t done) {
        if (progress) progress(done);
    };
    status_budget budget{options.status_bytes};
    value_writer<decltype(tick)> values(0, out, tick, budget);
    walk_piece(cube, whole_cube(cube), values);
    values.write_nulls(cells);
    values.count_cells();
    values.count_kept();
    if (!values.statuses) {
        out.append(end_without_status);
        out.flush();
        return;
    }
    out.append(status_opening);
    if (!budget.passed) {
        out.append(std::string_view(values.kept).substr(1));
    } else {
        const auto all_done = [&](std::uint64_t) {
            if (progress) progress(cells);
        };
        status_writer<decltype(all_done)> statuses(0, true, out, all_done);
        walk_piece(cube, whole_cube(cube), statuses);
    }
    out.append(end_with_status);
    out.flush();
}

// The entries that the pieces kept, in the pieces' order.
void write_kept(block_output& out, const std::vector<std::string>& kept) {
    bool first = true;
    for (const auto& entries : kept) {
        if (entries.empty()) continue;
        out.append(std::string_view(entries).substr(first ? 1 : 0));
        first = false;
    }
}

std::vector<std::size_t> pieces_with_statuses(const std::vector<char>& has_status) {
    std::vector<std::size_t> pieces;
    for (std::size_t i = 0; i < has_status.size(); ++i)
        if (has_status[i]) pieces.push_back(i);
    return pieces;
}

// The statuses once more from the pieces whose values had any, the first of
// them opening the object, each piece's on a thread as its values were.
void write_statuses_again(const px_cube& cube, const json_stat_options& options, const std::vector<value_piece>& pieces,
                          const std::vector<std::size_t>& with_statuses, const block_delivery& deliver,
                          const std::function<void()>& waiting) {
    run_in_order(
        with_statuses.size(), thread_count(options.threads),
        [&](std::size_t i, block_output& out, const std::function<void()>& keep_going) {
            const auto piece_tick = [&](std::uint64_t) { keep_going(); };
            status_writer<decltype(piece_tick)> statuses(pieces[with_statuses[i]].first_cell, i == 0, out, piece_tick);
            walk_piece(cube, pieces[with_statuses[i]], statuses);
        },
        deliver, waiting, options.cores);
}

// What the walks over the pieces' values found of their statuses.
struct piece_statuses {
    std::vector<char> any;          // whether each piece has one
    std::vector<std::string> kept;  // each piece's entries, while the budget lasted
};

// The values of every piece, each piece formatted on a thread into blocks
// of its own, knowing its first cell, and written by this thread in the
// pieces' order, as for the CSV.
piece_statuses write_values_on_threads(const px_cube& cube, const json_stat_options& options,
                                       const std::vector<value_piece>& pieces, status_budget& budget,
                                       const block_delivery& deliver, const std::function<void()>& waiting) {
    piece_statuses found{std::vector<char>(pieces.size(), 0), std::vector<std::string>(pieces.size())};
    run_in_order(
        pieces.size(), thread_count(options.threads),
        [&](std::size_t piece, block_output& out, const std::function<void()>& keep_going) {
            const auto tick = [&](std::uint64_t) { keep_going(); };
            value_writer<decltype(tick)> values(pieces[piece].first_cell, out, tick, budget);
            walk_piece(cube, pieces[piece], values);
            values.count_cells();
            values.count_kept();
            found.any[piece] = values.statuses;
            found.kept[piece] = std::move(values.kept);
        },
        deliver, waiting, options.cores);
    return found;
}

// Several threads: the values, the nulls after the data's last value, then
// the statuses, kept or found again.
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
    block_output head(deliver);
    head.append(json_stat_head(cube));
    head.append(value_opening);
    head.flush();
    status_budget budget{options.status_bytes};
    auto found = write_values_on_threads(cube, options, pieces, budget, deliver, waiting);
    const auto with_statuses = pieces_with_statuses(found.any);
    block_output tail(deliver);
    const auto tick = [&](std::uint64_t) { waiting(); };
    value_writer<decltype(tick)> nulls(pieces.back().first_cell + pieces.back().cells, tail, tick, budget);
    nulls.write_nulls(*cube.cells);
    nulls.count_cells();
    tail.append(with_statuses.empty() ? end_without_status : status_opening);
    if (!with_statuses.empty() && !budget.passed) {
        write_kept(tail, found.kept);
        tail.append(end_with_status);
    }
    tail.flush();
    if (with_statuses.empty() || !budget.passed) return;
    std::vector<std::string>().swap(found.kept);
    write_statuses_again(cube, options, pieces, with_statuses, to_output, waiting);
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
    write_on_this_thread(cube, options, output, progress);
}

}  // namespace tabvane
