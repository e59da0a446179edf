#include "engine/sinks/csv_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cells/walk.h"
#include "engine/output/block_output.h"
#include "engine/sinks/csv_fields.h"
#include "engine/sinks/csv_pieces.h"
#include "engine/sinks/wide_csv.h"

namespace tabvane {

namespace {

// The field of a row without dimension columns: a comma, padded for copy_padded.
constexpr char lone_comma[copy_slack + 1] = ",";

// What every worker shares: the columns, and the escaped fields of each dimension.
struct csv_layout {
    const px_cube& cube;
    const row_options& rows;
    std::vector<shown_column> columns;
    std::vector<field_table> fields;  // one per dimension; none when neither codes nor labels are shown

    csv_layout(const px_cube& table, const row_options& chosen)
        : cube(table),
          rows(chosen),
          columns(shown_columns(cube.dimensions, rows, time_days(cube.meaning))),
          fields(dimension_fields(cube, columns, rows, cube.dimensions.size())) {}
};

// A row without dimension columns starts with an empty field, as convert's rows do.
std::string header_row(const csv_layout& layout) {
    const auto names = layout.columns.empty() ? std::string(",") : header_fields(layout.columns);
    return names + (layout.rows.symbols ? "value,symbol\n" : "value\n");
}

// Writes the row of each cell as its value comes, from a given cell on. The
// hot loop keeps its state in locals: a store through a char pointer could
// change any member, so members would be loaded again after every byte.
template <typename on_tick>
class csv_rows {
public:
    csv_rows(const csv_layout& shape, std::uint64_t first_cell, block_output& output, const on_tick& hook)
        : layout(shape),
          markers(shape.rows.markers),
          skip_empty(shape.rows.skip_empty),
          symbols(shape.rows.symbols),
          cursor(shape.cube.dimensions),
          block(output),
          tick(hook),
          prefix(shape.fields) {
        cursor.move_to(first_cell);
        rebuild_prefix(0);
    }

    // A row for each value of `source`, at most `left` of them. False once
    // `left` is done or the cube's last cell is past.
    //
    // The loop keeps its state in locals: stores through the output's char
    // pointer could change any member, so members would be loaded again after
    // every byte, but they cannot change a local whose address stays here.
    // The rare steps (a full block, a carry, a tick) store the state first.
    bool take_values(value_scanner& source, std::uint64_t& left) {
        auto scanner = source;
        auto cells = left;
        auto position = last_position;
        const auto length = last_length;
        const auto* const text = field_text;
        const auto* const starts = field_starts;
        auto done = cells_done;
        char* out = block.next_byte();
        char* limit = block.limit();
        bool more = true;
        std::string_view value;
        bool quoted = false;
        while (cells > 0 && scanner.next(value, quoted)) {
            --cells;
            if (symbols) {
                block.commit(out);
                write_row_with_symbol(value, position);
                out = block.next_byte();
                limit = block.limit();
            } else {
                const bool missing = shown_missing(value, quoted, markers);
                // A suppressed missing value still takes its cell.
                if (!(missing && skip_empty)) {
                    const char* field = lone_comma;
                    std::size_t field_size = 1;
                    if (text != nullptr) {
                        field = text + starts[position];
                        field_size = starts[position + 1] - starts[position];
                    }
                    const auto value_bound = quoted ? csv_escaped_size_bound(value.size()) : value.size();
                    const auto bound = prefix_size + field_size + value_bound + 1 + copy_slack;
                    bool in_pieces = false;
                    if (out + bound > limit) {
                        block.commit(out);
                        in_pieces = bound > block.capacity();
                        if (in_pieces) write_row_in_pieces(std::string_view(field, field_size), value, missing);
                        else block.flush();
                        out = block.next_byte();
                        limit = block.limit();
                    }
                    if (!in_pieces) {
                        out = copy_padded(out, prefix_data, prefix_size);
                        out = copy_padded(out, field, field_size);
                        if (!missing)
                            out = quoted ? write_csv_escaped(out, value)
                                         : copy_value(out, value, scanner.readable_from(value.data()));
                        *out++ = '\n';
                    }
                }
            }
            if (++done % progress_count::interval == 0) {
                block.commit(out);
                cells_done = done;
                count_cells();
                tick(done);
                out = block.next_byte();
                limit = block.limit();
            }
            if (++position == length) {
                block.commit(out);
                last_position = position;
                more = carry();
                position = last_position;
                out = block.next_byte();
                limit = block.limit();
                if (!more) break;
            }
        }
        block.commit(out);
        last_position = position;
        cells_done = done;
        source = scanner;
        left = cells;
        return more && cells > 0;
    }

    // A row for each of `count` zeros, at most `left` of them.
    bool take_zeros(std::uint64_t count, std::uint64_t& left) {
        if (symbols) {
            for (; count > 0 && left > 0; --count) {
                --left;
                write_row_with_symbol("0", last_position);
                if (!advance()) return false;
            }
            return left > 0;
        }
        bool more = true;
        for (; more && count > 0 && left > 0; --count) {
            --left;
            more = write_row("0", false);
        }
        return more && left > 0;
    }

    // Hands the block its count of cells since the last one.
    void count_cells() {
        block.count_cells(cells_done - reported);
        reported = cells_done;
    }

private:
    // Writes the row of the current cell and moves on; false once past the last cell.
    __attribute__((always_inline)) bool write_row(std::string_view value, bool quoted) {
        const bool missing = shown_missing(value, quoted, markers);
        // A suppressed missing value still takes its cell.
        if (!(missing && skip_empty)) {
            const char* field = lone_comma;
            std::size_t field_size = 1;
            if (field_text != nullptr) {
                field = field_text + field_starts[last_position];
                field_size = field_starts[last_position + 1] - field_starts[last_position];
            }
            const auto value_bound = quoted ? csv_escaped_size_bound(value.size()) : value.size();
            const auto bound = prefix_size + field_size + value_bound + 1 + copy_slack;
            char* out = block.next_byte();
            if (out + bound > block.limit()) {
                if (bound > block.capacity()) {
                    write_row_in_pieces(std::string_view(field, field_size), value, missing);
                    return advance();
                }
                block.flush();
                out = block.next_byte();
            }
            out = copy_padded(out, prefix_data, prefix_size);
            out = copy_padded(out, field, field_size);
            if (!missing) out = quoted ? write_csv_escaped(out, value) : copy_bytes(out, value);
            *out++ = '\n';
            block.commit(out);
        }
        return advance();
    }

    __attribute__((always_inline)) bool advance() {
        if (++cells_done % progress_count::interval == 0) {
            count_cells();
            tick(cells_done);
        }
        if (++last_position < last_length) return true;
        return carry();
    }

    // The last dimension has wrapped: the walk moves on, and the prefix with it.
    bool carry() {
        last_position = 0;
        // A cube without dimensions has one cell.
        if (cursor.index.empty()) return false;
        cursor.index.back() = last_length - 1;
        const auto changed = cursor.step();
        if (changed == cell_cursor::past_end) return false;
        rebuild_prefix(changed);
        return true;
    }

    // The row of a value and its symbol: the symbols route, away from the
    // hot loop, as it reads every value as a number.
    void write_row_with_symbol(std::string_view raw, std::uint64_t position) {
        std::string_view shown = raw;
        bool quoted = false;
        if (shown_missing(shown, quoted, markers) && skip_empty) return;
        const auto [number, symbol, is_number] = split_symbol(raw);
        block.append(std::string_view(prefix_data, prefix_size));
        if (field_text != nullptr)
            block.append(std::string_view(field_text + field_starts[position],
                                          field_starts[position + 1] - field_starts[position]));
        else block.append(",");
        block.append(number);
        block.append(",");
        block.append_escaped(symbol);
        block.append("\n");
    }

    // A row larger than the block goes out in pieces rather than being
    // gathered whole: memory stays bounded whatever one value or label holds.
    void write_row_in_pieces(std::string_view field, std::string_view value, bool missing) {
        block.append(std::string_view(prefix_data, prefix_size));
        block.append(field);
        if (!missing) block.append_escaped(value);
        block.append("\n");
    }

    // The fields of every dimension but the last, from dimension `from` on;
    // those before it have not changed.
    void rebuild_prefix(std::size_t from) {
        last_length = cursor.lengths.empty() ? 1 : cursor.lengths.back();
        last_position = cursor.index.empty() ? 0 : cursor.index.back();
        prefix_data = prefix.bytes.data();
        if (layout.fields.empty()) return;
        field_text = layout.fields.back().text.data();
        field_starts = layout.fields.back().starts.data();
        prefix.rebuild(layout.fields, cursor.index, from);
        prefix_size = prefix.size;
    }

    const csv_layout& layout;
    const marker_mode markers;
    const bool skip_empty;
    const bool symbols;
    cell_cursor cursor;
    block_output& block;
    const on_tick& tick;
    std::uint64_t cells_done = 0;
    std::uint64_t reported = 0;
    // The last dimension's position, length and fields, apart from the cursor
    // since they change at every cell.
    std::uint64_t last_position = 0;
    std::uint64_t last_length = 1;
    const char* field_text = nullptr;
    const std::size_t* field_starts = nullptr;
    const char* prefix_data = nullptr;
    row_prefix prefix;
    std::size_t prefix_size = 0;
};

template <typename on_tick>
void write_piece(const csv_layout& layout, const value_piece& piece, block_output& out, const on_tick& tick) {
    csv_rows<on_tick> rows(layout, piece.first_cell, out, tick);
    walk_piece(layout.cube, piece, rows);
    rows.count_cells();
}

}  // namespace

void write_csv(const px_cube& cube, const csv_options& options, std::ostream& output, const progress_hook& progress) {
    if (options.rows.layout == table_layout::wide_rows) return write_wide_csv(cube, options, output, progress);
    const csv_layout layout(cube, options.rows);
    double field_bytes = 0;
    for (const auto& fields : layout.fields) field_bytes += fields.average_size();
    const auto header = header_row(layout);
    write_pieces(
        csv_pieces(cube, options, field_bytes, 1), options, output, progress,
        [&](block_output& out) { out.append(header); },
        [&](const value_piece& piece, block_output& out, const std::function<void(std::uint64_t)>& tick) {
            write_piece(layout, piece, out, tick);
        });
}

}  // namespace tabvane
