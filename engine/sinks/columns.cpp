#include "engine/sinks/columns.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include "engine/cells/numbers.h"
#include "engine/cells/walk.h"
#include "engine/output/ordered_blocks.h"

namespace tabvane {

namespace {

int index_width(std::size_t distinct) {
    if (distinct <= 0x7F) return 1;
    if (distinct <= 0x7FFF) return 2;
    return 4;
}

// The distinct items of a list, each once, in the order they first appear.
dictionary_column make_column(const shown_column& shown, const cube_dimension& dimension, bool valid_utf8) {
    dictionary_column column;
    if (valid_utf8) append_valid_utf8(column.name, shown.name);
    else column.name = shown.name;
    column.dimension = shown.dimension;
    const auto& items = shown.codes ? dimension.shown_codes() : dimension.labels;
    std::unordered_map<std::string_view, std::uint32_t> seen;
    const auto positions = dimension.length();
    for (std::uint64_t p = 0; p < positions; ++p) {
        const auto item = item_at(items, p);
        const auto [at, added] = seen.try_emplace(item, static_cast<std::uint32_t>(column.dictionary.size()));
        if (added) column.dictionary.push(item, valid_utf8);
        column.place.push_back(at->second);
    }
    column.width = index_width(column.dictionary.size());
    return column;
}

// The index `place` at row `row`, a little-endian integer of the column's width.
inline void put_index(const dictionary_column& column, std::uint64_t row, std::uint32_t place) {
    char* out = column.indices.data() + row * static_cast<std::uint64_t>(column.width);
    if (column.width == 1) {
        *out = static_cast<char>(place);
    } else if (column.width == 2) {
        const auto narrow = static_cast<std::uint16_t>(place);
        std::memcpy(out, &narrow, 2);
    } else {
        std::memcpy(out, &place, 4);
    }
}

// The positions of a dimension from row `first` to `end`, when every cell
// has its row: runs of one position, as long as the dimensions after it take
// to go round.
void fill_by_row_number(const dictionary_column& column, std::uint64_t stride, std::uint64_t length,
                        std::uint64_t first, std::uint64_t end) {
    for (auto row = first; row < end;) {
        const auto run = row / stride;
        const auto run_end = std::min(end, stride > end ? end : (run + 1) * stride);
        const auto place = column.place[run % length];
        if (column.width == 1) {
            std::memset(column.indices.data() + row, static_cast<int>(place), run_end - row);
        } else {
            for (auto r = row; r < run_end; ++r) put_index(column, r, place);
        }
        row = run_end;
    }
}

// The rows a value is shown in: a missing value under skip_empty has none.
struct piece_size {
    std::uint64_t rows = 0;
    std::uint64_t text_bytes = 0;
};

// Walks a piece's cells, taking each value `take` sees as shown; the hook
// hears of every so many cells.
template <typename each_value>
class value_walk {
public:
    value_walk(const column_options& chosen, each_value& take, const std::function<void(std::uint64_t)>& hook)
        : options(chosen), each(take), tick(hook) {}

    bool take_values(value_scanner& scanner, std::uint64_t& left) {
        std::string_view value;
        bool quoted = false;
        while (left > 0 && scanner.next(value, quoted)) {
            --left;
            take(value);
        }
        return left > 0;
    }

    bool take_zeros(std::uint64_t count, std::uint64_t& left) {
        for (; count > 0 && left > 0; --count) {
            --left;
            take("0");
        }
        return left > 0;
    }

private:
    void take(std::string_view raw) {
        const auto [text, missing] = show_value(raw, options.rows.markers);
        if (!(missing && options.rows.skip_empty)) each.row(text, missing);
        each.cell_done();
        counted.tick(tick);
    }

    const column_options& options;
    each_value& each;
    const std::function<void(std::uint64_t)>& tick;
    progress_count counted;
};

struct row_counter {
    const column_options& options;
    piece_size size;

    void row(std::string_view text, bool missing) {
        ++size.rows;
        if (options.text_values && !missing) size.text_bytes += options.valid_utf8 ? valid_utf8_size(text) : text.size();
    }
    void cell_done() {}
};

// Fills one piece's rows, from its first row on. Its first and last bytes of
// the validity mask may be shared with the pieces beside it: their bits are
// set with atomic ORs, every other byte with a plain store.
class row_filler {
public:
    row_filler(table_columns& columns, const column_options& chosen, const cell_cursor& cube_cursor,
               std::uint64_t first_cell, std::uint64_t first_row, std::uint64_t rows, std::uint64_t first_text)
        : table(columns),
          options(chosen),
          cursor(cube_cursor),
          row_at(first_row),
          first_byte(first_row / 8),
          last_byte((first_row + rows) / 8),
          text_at(first_text) {
        cursor.move_to(first_cell);
    }

    void row(std::string_view text, bool missing) {
        if (options.rows.skip_empty)
            for (const auto& column : table.dimensions) put_index(column, row_at, column.place[cursor.index[column.dimension]]);
        bool valid = !missing;
        if (table.text_values) {
            std::memcpy(table.text_offsets.data() + 8 * row_at, &text_at, 8);
            if (valid) text_at += write_text(text);
        } else {
            double number = 0;
            valid = valid && parse_number(text, number);
            std::memcpy(table.numbers.data() + 8 * row_at, &number, 8);
        }
        if (valid) pending |= static_cast<std::uint8_t>(1u << (row_at % 8));
        else ++nulls;
        ++row_at;
        if (row_at % 8 == 0) store_pending();
    }

    void cell_done() {
        if (options.rows.skip_empty) cursor.step();
    }

    // The bits of the last byte, and the count of nulls.
    std::uint64_t finish() {
        if (row_at % 8 != 0) store_pending();
        return nulls;
    }

private:
    std::size_t write_text(std::string_view text) {
        char* out = table.text_data.data() + text_at;
        if (!options.valid_utf8) {
            std::memcpy(out, text.data(), text.size());
            return text.size();
        }
        std::string valid;
        append_valid_utf8(valid, text);
        std::memcpy(out, valid.data(), valid.size());
        return valid.size();
    }

    void store_pending() {
        const auto byte = (row_at - 1) / 8;
        auto* at = reinterpret_cast<std::uint8_t*>(table.validity.data()) + byte;
        if (byte == first_byte || byte == last_byte) __atomic_fetch_or(at, pending, __ATOMIC_RELAXED);
        else *at = pending;
        pending = 0;
    }

    table_columns& table;
    const column_options& options;
    cell_cursor cursor;
    std::uint64_t row_at;
    const std::uint64_t first_byte;
    const std::uint64_t last_byte;
    std::uint64_t text_at;
    std::uint8_t pending = 0;
    std::uint64_t nulls = 0;
};

// Where each dimension's position changes: the product of the lengths after it.
std::vector<std::uint64_t> strides_of(const px_cube& cube) {
    std::vector<std::uint64_t> strides(cube.dimensions.size(), 1);
    for (auto d = cube.dimensions.size(); d-- > 1;)
        if (__builtin_mul_overflow(strides[d], cube.dimensions[d].length(), &strides[d - 1])) strides[d - 1] = UINT64_MAX;
    return strides;
}

void make_room(table_columns& table, std::uint64_t text_bytes) {
    for (auto& column : table.dimensions) column.indices.make(table.rows * static_cast<std::uint64_t>(column.width));
    if (table.text_values) {
        table.text_offsets.make(8 * (table.rows + 1));
        table.text_data.make(text_bytes);
        std::memcpy(table.text_offsets.data() + 8 * table.rows, &text_bytes, 8);
    } else {
        table.numbers.make(8 * table.rows);
    }
    table.validity.make(table.rows / 8 + 1);
    std::memset(table.validity.data(), 0, table.validity.size);
}

}  // namespace

table_columns collect_columns(const px_cube& cube, const column_options& options, const progress_hook& progress) {
    table_columns table;
    table.text_values = options.text_values;
    for (const auto& shown : shown_columns(cube.dimensions, options.rows))
        table.dimensions.push_back(make_column(shown, cube.dimensions[shown.dimension], options.valid_utf8));

    const auto threads = thread_count(options.threads);
    const auto pieces = split_values(cube, threads > 1 ? options.piece_bytes : SIZE_MAX, threads);
    std::atomic<std::uint64_t> cells_done{0};
    const auto waiting = [&] {
        if (progress) progress(cells_done);
    };
    const std::function<void(std::uint64_t)> no_tick = [](std::uint64_t) {};

    // How many rows, and bytes of text, each piece gives.
    std::vector<piece_size> sizes(pieces.size());
    const bool rows_differ = options.rows.skip_empty || options.text_values;
    if (rows_differ) {
        run_each(pieces.size(), threads, [&](std::size_t i, const std::function<void()>& keep_going) {
            row_counter counter{options, {}};
            const std::function<void(std::uint64_t)> tick = [&](std::uint64_t) { keep_going(); };
            value_walk<row_counter> walk(options, counter, tick);
            walk_piece(cube, pieces[i], walk);
            sizes[i] = counter.size;
        }, waiting);
    } else {
        for (std::size_t i = 0; i < pieces.size(); ++i) sizes[i].rows = pieces[i].cells;
    }
    std::vector<piece_size> firsts(pieces.size());
    std::uint64_t text_bytes = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        firsts[i] = {table.rows, text_bytes};
        table.rows += sizes[i].rows;
        text_bytes += sizes[i].text_bytes;
    }
    make_room(table, text_bytes);

    const cell_cursor start(cube.dimensions);
    const auto strides = strides_of(cube);
    std::atomic<std::uint64_t> nulls{0};
    run_each(pieces.size(), threads, [&](std::size_t i, const std::function<void()>& keep_going) {
        const auto& piece = pieces[i];
        if (!options.rows.skip_empty)
            for (const auto& column : table.dimensions)
                fill_by_row_number(column, strides[column.dimension], cube.dimensions[column.dimension].length(),
                                   firsts[i].rows, firsts[i].rows + sizes[i].rows);
        row_filler filler(table, options, start, piece.first_cell, firsts[i].rows, sizes[i].rows, firsts[i].text_bytes);
        std::uint64_t reported = 0;
        const std::function<void(std::uint64_t)> tick = [&](std::uint64_t done) {
            cells_done += done - reported;
            reported = done;
            keep_going();
        };
        value_walk<row_filler> walk(options, filler, tick);
        walk_piece(cube, piece, walk);
        nulls += filler.finish();
    }, waiting);
    table.null_count = nulls;
    return table;
}

}  // namespace tabvane
