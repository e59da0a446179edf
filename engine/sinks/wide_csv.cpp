#include "engine/sinks/wide_csv.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cells/walk.h"
#include "engine/cells/wide.h"
#include "engine/output/block_output.h"
#include "engine/sinks/csv_fields.h"
#include "engine/sinks/csv_pieces.h"

namespace tabvane {

namespace {

// The keyed cube's zero, padded so that it copies as a short value of the data does.
constexpr char padded_zero[17] = "0";

// The bytes after a value that the room for it counts: a comma or an LF,
// and the "" of a lone empty field.
constexpr std::size_t value_end_bytes = 3;

// What every worker shares: the shape, the row dimensions' columns and their fields.
struct wide_layout {
    const px_cube& cube;
    const row_options& rows;
    wide_shape shape;
    std::vector<shown_column> columns;
    std::vector<field_table> fields;  // one per row dimension; none without dimension columns
    // A row of one field, whose empty value would leave a blank line.
    bool lone_field;

    wide_layout(const px_cube& table, const row_options& chosen)
        : cube(table),
          rows(chosen),
          shape(wide_shape_of(cube.dimensions)),
          columns(row_columns(cube, rows, shape)),
          fields(dimension_fields(cube, columns, rows, shape.row_dimensions)),
          lone_field(fields.empty() && shape.row_cells == 1 && !rows.symbols) {}

    static std::vector<shown_column> row_columns(const px_cube& cube, const row_options& rows,
                                                 const wide_shape& shape) {
        auto columns = shown_columns(cube.dimensions, rows, time_days(cube.meaning));
        columns.erase(std::remove_if(columns.begin(), columns.end(),
                                     [&](const shown_column& c) { return c.dimension >= shape.row_dimensions; }),
                      columns.end());
        return columns;
    }
};

void write_header(const wide_layout& layout, block_output& out) {
    out.append(header_fields(layout.columns));
    value_column_names names(layout.cube, layout.shape, layout.rows);
    for (std::uint64_t c = 0; c < layout.shape.row_cells; ++c) {
        const auto& name = names.next();
        if (c > 0) out.append(",");
        if (layout.lone_field && name.empty()) out.append("\"\"");
        else out.append_escaped(name);
        if (layout.rows.symbols) {
            out.append(",");
            out.append_escaped(symbol_column_name(name, layout.shape));
        }
    }
    out.append("\n");
}

// The state of the row being written that the loops keep in locals: stores
// through the output's char pointer could change any member, so members
// would be loaded again after every byte.
struct row_state {
    char* out;
    char* limit;
    std::uint64_t column;
    bool has_value;
};

// Writes the rows of the cells as their values come, from a row's first cell
// on. A row is written into the block as it comes. When it outgrows the
// block, it moves to a fresh one if other rows stand before it, so that a
// block holds whole lines; a row longer than a block goes out in pieces, or,
// while skip_empty has seen no value in it, is held apart until a value
// comes, and dropped if none does.
template <typename on_tick>
class wide_rows {
public:
    wide_rows(const wide_layout& shape, std::uint64_t first_cell, block_output& output, const on_tick& hook)
        : layout(shape),
          markers(shape.rows.markers),
          skip_empty(shape.rows.skip_empty),
          symbols(shape.rows.symbols),
          lone_field(shape.lone_field),
          row_cells(shape.shape.row_cells),
          cursor(shape.cube.dimensions, 0, shape.shape.row_dimensions),
          block(output),
          tick(hook),
          prefix(shape.fields) {
        cursor.move_to(first_cell / row_cells);
        if (!layout.fields.empty()) prefix.rebuild(layout.fields, cursor.index, 0);
    }

    // The values of `source`, at most `left` of them. False once `left` is
    // done or the cube's last row is past.
    bool take_values(value_scanner& source, std::uint64_t& left) {
        auto scanner = source;
        auto cells = left;
        auto done = cells_done;
        auto state = load();
        bool more = true;
        std::string_view value;
        bool quoted = false;
        while (more && cells > 0 && scanner.next(value, quoted)) {
            --cells;
            more = put_cell(value, quoted, scanner.readable_from(value.data()), state);
            if (++done % progress_count::interval == 0) {
                store(state);
                cells_done = done;
                count_cells();
                tick(done);
                state = load();
            }
        }
        store(state);
        cells_done = done;
        source = scanner;
        left = cells;
        return more && cells > 0;
    }

    // `count` zeros, at most `left` of them.
    bool take_zeros(std::uint64_t count, std::uint64_t& left) {
        auto state = load();
        bool more = true;
        for (; more && count > 0 && left > 0; --count) {
            --left;
            more = put_cell(std::string_view(padded_zero, 1), false, 16, state);
            if (++cells_done % progress_count::interval == 0) {
                store(state);
                count_cells();
                tick(cells_done);
                state = load();
            }
        }
        store(state);
        return more && left > 0;
    }

    // A row that the end of the data has cut short gets its missing cells.
    void finish() {
        auto state = load();
        while (state.column > 0) put_cell({}, false, 0, state, true);
        store(state);
        count_cells();
    }

private:
    row_state load() { return {block.next_byte(), block.limit(), column, has_value}; }
    void store(const row_state& state) {
        block.commit(state.out);
        column = state.column;
        has_value = state.has_value;
    }

    // Hands the block its count of cells since the last one.
    void count_cells() {
        block.count_cells(cells_done - reported);
        reported = cells_done;
    }

    // Writes one cell's value and what follows it; false once the cube's
    // last row is done. An `absent` cell is one the data did not hold.
    __attribute__((always_inline)) bool put_cell(std::string_view value, bool quoted, std::size_t readable,
                                                 row_state& state, bool absent = false) {
        if (state.column == 0) {
            store(state);
            start_row();
            state = load();
        }
        if (symbols) {
            store(state);
            write_with_symbol(value, absent);
            state = load();
        } else {
            const bool missing = absent || shown_missing(value, quoted, markers);
            if (!missing && !state.has_value) {
                state.has_value = true;
                if (!held.empty()) {
                    store(state);
                    release_held();
                    state = load();
                }
            }
            const auto bound =
                (quoted ? csv_escaped_size_bound(value.size()) : value.size()) + value_end_bytes + copy_slack;
            bool written = missing;
            if (state.out + bound > state.limit) {
                store(state);
                if (!make_room(bound)) {
                    block.append_escaped(value);
                    block.reserve(value_end_bytes + copy_slack);
                    written = true;
                }
                state = load();
            }
            if (!written)
                state.out = quoted ? write_csv_escaped(state.out, value) : copy_value(state.out, value, readable);
        }
        if (++state.column < row_cells) {
            *state.out++ = ',';
            return true;
        }
        if (lone_field && !state.has_value) {
            *state.out++ = '"';
            *state.out++ = '"';
        }
        *state.out++ = '\n';
        store(state);
        const bool more = end_row();
        state = load();
        return more;
    }

    // Room for `bound` bytes of the row; false when even an empty block has
    // too little, and the row goes on in pieces.
    bool make_room(std::size_t bound) {
        if (block.next_byte() + bound <= block.limit()) return true;
        if (!in_pieces && row_begin != block.first_byte()) {
            move_row_to_new_block();
            if (block.next_byte() + bound <= block.limit()) return true;
        }
        // A value larger than a block is never missing: the row has one.
        if (skip_empty && !has_value) hold_apart();
        else break_row();
        return bound <= block.capacity();
    }

    // The row so far goes to a fresh block, the rows before it out.
    void move_row_to_new_block() {
        moving.assign(row_begin, static_cast<std::size_t>(block.next_byte() - row_begin));
        block.commit(row_begin);
        block.flush();
        row_begin = block.next_byte();
        std::memcpy(row_begin, moving.data(), moving.size());
        block.commit(row_begin + moving.size());
    }

    // What the block holds goes out, though the row goes on.
    void break_row() {
        block.flush();
        in_pieces = true;
        row_begin = block.next_byte();
    }

    // A row without a value yet, longer than a block, waits outside it.
    void hold_apart() {
        held.append(row_begin, static_cast<std::size_t>(block.next_byte() - row_begin));
        block.commit(row_begin);
    }

    // The held row has a value after all: it goes out before the rest of it.
    void release_held() {
        if (held.empty()) return;
        held.append(row_begin, static_cast<std::size_t>(block.next_byte() - row_begin));
        block.commit(row_begin);
        block.append(held);
        held.clear();
        held.shrink_to_fit();
        in_pieces = true;
        row_begin = block.next_byte();
    }

    // The fields of the row's dimensions.
    void start_row() {
        has_value = false;
        in_pieces = false;
        std::size_t field_size = 0;
        const char* field = nullptr;
        if (!layout.fields.empty()) {
            const auto& last = layout.fields.back();
            field = last.at(cursor.index.back());
            field_size = last.size_at(cursor.index.back());
        }
        const auto bound = prefix.size + field_size + copy_slack;
        if (block.next_byte() + bound > block.limit()) {
            if (bound > block.capacity()) return start_long_row(field, field_size);
            block.flush();
        }
        row_begin = block.next_byte();
        char* out = copy_padded(row_begin, prefix.bytes.data(), prefix.size);
        if (field_size > 0) out = copy_padded(out, field, field_size);
        block.commit(out);
    }

    // Dimension fields larger than a block: in pieces, or held apart.
    void start_long_row(const char* field, std::size_t field_size) {
        row_begin = block.next_byte();
        const auto fields = std::string(prefix.bytes.data(), prefix.size) + std::string(field, field_size);
        if (skip_empty) {
            held = fields;
            return;
        }
        block.append(fields);
        in_pieces = true;
        row_begin = block.next_byte();
    }

    // The row is done: dropped when skip_empty found no value in it. The
    // walk moves on to the next row; false past the last.
    bool end_row() {
        if (skip_empty && !has_value) {
            block.commit(row_begin);
            held.clear();
        }
        column = 0;
        const auto changed = cursor.step();
        if (changed == cell_cursor::past_end) return false;
        if (!layout.fields.empty()) prefix.rebuild(layout.fields, cursor.index, changed);
        return true;
    }

    // The value and its symbol: the symbols route, away from the hot loop,
    // as it reads every value as a number.
    void write_with_symbol(std::string_view raw, bool absent) {
        std::string_view shown = raw;
        bool quoted = false;
        const bool missing = absent || shown_missing(shown, quoted, markers);
        if (!missing && !has_value) {
            has_value = true;
            release_held();
        }
        const auto split = absent ? value_and_symbol{{}, {}, false} : split_symbol(raw);
        const auto bound =
            split.value.size() + 1 + csv_escaped_size_bound(split.symbol.size()) + value_end_bytes + copy_slack;
        if (!make_room(bound)) {
            block.append(split.value);
            block.append(",");
            block.append_escaped(split.symbol);
            block.reserve(value_end_bytes + copy_slack);
            return;
        }
        char* out = copy_bytes(block.next_byte(), split.value);
        *out++ = ',';
        block.commit(write_csv_escaped(out, split.symbol));
    }

    const wide_layout& layout;
    const marker_mode markers;
    const bool skip_empty;
    const bool symbols;
    const bool lone_field;
    const std::uint64_t row_cells;
    cell_cursor cursor;  // over the row dimensions
    block_output& block;
    const on_tick& tick;
    row_prefix prefix;
    std::uint64_t cells_done = 0;
    std::uint64_t reported = 0;
    std::uint64_t column = 0;  // of the next cell in its row
    bool has_value = false;    // of the row being written
    bool in_pieces = false;    // part of the row has gone out
    char* row_begin = nullptr;
    std::string held;    // the start of a row held apart
    std::string moving;  // a row on its way to a fresh block
};

}  // namespace

void write_wide_csv(const px_cube& cube, const csv_options& options, std::ostream& output,
                    const progress_hook& progress) {
    const wide_layout layout(cube, options.rows);
    double field_bytes = 0;
    for (const auto& fields : layout.fields) field_bytes += fields.average_size();
    const auto row_cells = layout.shape.row_cells;
    write_pieces(
        csv_pieces(cube, options, field_bytes / static_cast<double>(row_cells), row_cells), options, output, progress,
        [&](block_output& out) { write_header(layout, out); },
        [&](const value_piece& piece, block_output& out, const std::function<void(std::uint64_t)>& tick) {
            wide_rows<std::function<void(std::uint64_t)>> rows(layout, piece.first_cell, out, tick);
            walk_piece(cube, piece, rows);
            rows.finish();
        });
}

}  // namespace tabvane
