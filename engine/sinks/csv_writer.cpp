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
#include "engine/output/ordered_blocks.h"
#include "engine/sinks/csv.h"

namespace tabvane {

namespace {

// Bytes that a fixed-size copy may read past the end of a field.
constexpr std::size_t copy_slack = 32;

// Copies `size` bytes from a text that has copy_slack readable bytes past
// them to a block with as much room: most row pieces are short, and one
// fixed-size move costs less than a copy that fits each size.
inline char* copy_padded(char* out, const char* in, std::size_t size) {
    if (size <= copy_slack)
        std::memcpy(out, in, copy_slack);
    else
        std::memcpy(out, in, size);
    return out + size;
}

// The field of a row without dimension columns: a comma, padded for copy_padded.
constexpr char lone_comma[copy_slack + 1] = ",";

// Copies a value of the data section: a short one as one 16-byte move where
// the text goes on that far.
inline char* copy_value(char* out, std::string_view value, const value_scanner& scanner) {
    if (value.size() <= 16 && scanner.readable_from(value.data()) >= 16) {
        std::memcpy(out, value.data(), 16);
        return out + value.size();
    }
    return copy_bytes(out, value);
}

// The columns of one dimension at each of its positions, as they stand in a
// row, each followed by a comma: the escaped code, label or both. All of
// them side by side in one text, padded for copy_padded.
struct field_table {
    std::string text;
    std::vector<std::size_t> starts{0};
    std::size_t longest = 0;

    std::size_t size_at(std::uint64_t p) const { return starts[p + 1] - starts[p]; }
    const char* at(std::uint64_t p) const { return text.data() + starts[p]; }
};

// Every label and code is escaped once, before the first row: the fields of
// the dimension's columns at each position, a date as YYYY-MM-DD.
field_table escape_fields(const cube_dimension& dimension, const std::vector<shown_column>& columns,
                          const std::vector<day_number>* days) {
    field_table fields;
    const auto positions = dimension.length();
    fields.starts.reserve(positions + 1);
    for (std::uint64_t p = 0; p < positions; ++p) {
        for (const auto& column : columns) {
            if (column.items == column_items::dates)
                fields.text += iso_date((*days)[p]);
            else
                append_csv_escaped(
                    fields.text,
                    item_at(column.items == column_items::codes ? dimension.shown_codes() : dimension.labels, p));
            fields.text.push_back(',');
        }
        fields.longest = std::max(fields.longest, fields.text.size() - fields.starts.back());
        fields.starts.push_back(fields.text.size());
    }
    fields.text.append(copy_slack, '\0');
    return fields;
}

// What every worker shares: the columns, and the escaped fields of each dimension.
struct csv_layout {
    const px_cube& cube;
    const row_options& rows;
    std::vector<shown_column> columns;
    std::vector<field_table> fields;  // one per dimension; none when neither codes nor labels are shown

    csv_layout(const px_cube& table, const row_options& chosen)
        : cube(table), rows(chosen), columns(shown_columns(cube.dimensions, rows, time_days(cube.meaning))) {
        if (!rows.include_codes && !rows.include_labels) return;
        const auto days = time_days(cube.meaning);
        // The columns come in the order of their dimensions.
        auto column = columns.begin();
        for (std::size_t d = 0; d < cube.dimensions.size(); ++d) {
            std::vector<shown_column> own;
            for (; column != columns.end() && column->dimension == d; ++column) own.push_back(*column);
            fields.push_back(escape_fields(cube.dimensions[d], own, d < days.size() ? days[d] : nullptr));
        }
    }
};

std::string header_row(const csv_layout& layout) {
    std::string row;
    bool first = true;
    for (const auto& column : layout.columns) {
        if (!first) row += ',';
        row += csv_escape(column.name);
        first = false;
    }
    return row + (layout.rows.symbols ? ",value,symbol\n" : ",value\n");
}

// Whether the value column shows `raw` as missing, and what it shows: inline
// and with the common mode first, as it runs once per cell.
inline bool shown_missing(std::string_view& value, bool& quoted, marker_mode markers) {
    if (markers == marker_mode::keep)
        return (value.size() == 1 && value[0] == '.') || (value.size() == 3 && value == "\".\"");
    const auto raw_size = value.size();
    const auto shown = show_value(value, markers);
    value = shown.text;
    if (value.size() != raw_size) quoted = csv_needs_quotes(value);
    return shown.missing;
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
          tick(hook) {
        cursor.move_to(first_cell);
        std::size_t longest = 0;
        for (const auto& fields : layout.fields) longest += fields.longest;
        prefix.assign(longest + copy_slack, '\0');
        prefix_ends.assign(layout.fields.size(), 0);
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
                        if (in_pieces)
                            write_row_in_pieces(std::string_view(field, field_size), value, missing);
                        else
                            block.flush();
                        out = block.next_byte();
                        limit = block.limit();
                    }
                    if (!in_pieces) {
                        out = copy_padded(out, prefix_data, prefix_size);
                        out = copy_padded(out, field, field_size);
                        if (!missing) out = quoted ? write_csv_escaped(out, value) : copy_value(out, value, scanner);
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
        else
            block.append(",");
        block.append(number);
        block.append(",");
        block.append_escaped(symbol);
        block.append("\n");
    }

    // A row larger than the block goes out in pieces rather than being
    // gathered whole: memory stays bounded whatever one value or label holds.
    void write_row_in_pieces(std::string_view field, std::string_view value, bool missing) {
        block.append(std::string_view(prefix.data(), prefix_size));
        block.append(field);
        if (!missing) block.append_escaped(value);
        block.append("\n");
    }

    // The fields of every dimension but the last, from dimension `from` on;
    // those before it have not changed.
    void rebuild_prefix(std::size_t from) {
        last_length = cursor.lengths.empty() ? 1 : cursor.lengths.back();
        last_position = cursor.index.empty() ? 0 : cursor.index.back();
        prefix_data = prefix.data();
        if (layout.fields.empty()) return;
        field_text = layout.fields.back().text.data();
        field_starts = layout.fields.back().starts.data();
        std::size_t at = from == 0 ? 0 : prefix_ends[from - 1];
        for (std::size_t d = from; d + 1 < layout.fields.size(); ++d) {
            const auto& fields = layout.fields[d];
            const auto size = fields.size_at(cursor.index[d]);
            std::memcpy(prefix.data() + at, fields.at(cursor.index[d]), size);
            at += size;
            prefix_ends[d] = at;
        }
        prefix_size = at;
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
    std::string prefix;
    std::size_t prefix_size = 0;
    std::vector<std::size_t> prefix_ends;
};

template <typename on_tick>
void write_piece(const csv_layout& layout, const value_piece& piece, block_output& out, const on_tick& tick) {
    csv_rows<on_tick> rows(layout, piece.first_cell, out, tick);
    walk_piece(layout.cube, piece, rows);
    rows.count_cells();
}

// Bytes of data whose rows take about `rows_bytes`: a value takes the data's
// bytes a cell, its row that and the fields of every dimension.
std::size_t piece_bytes_for(const csv_layout& layout, std::size_t rows_bytes) {
    const auto& cube = layout.cube;
    const double cells = static_cast<double>(std::max<std::uint64_t>(cube.cells.value_or(1), 1));
    const double value = std::max(1.0, static_cast<double>(cube.data.size()) / cells);
    double row = value + 1;
    for (const auto& fields : layout.fields)
        row += static_cast<double>(fields.text.size() - copy_slack) / static_cast<double>(fields.starts.size() - 1);
    const auto bytes = static_cast<double>(rows_bytes) * value / row;
    return static_cast<std::size_t>(std::clamp(bytes, 16384.0, 1048576.0));
}

// One thread: the rows go to the output as they are made.
void write_on_this_thread(const csv_layout& layout, std::ostream& output, const progress_hook& progress) {
    block_output out(block_output::to_stream(output));
    out.append(header_row(layout));
    const auto tick = [&](std::uint64_t cells_done) {
        if (progress) progress(cells_done);
    };
    write_piece(layout, whole_cube(layout.cube), out, tick);
    out.flush();
}

// Several threads: each formats pieces of the data section into blocks of
// its own, and this thread writes the blocks in the pieces' order. A piece
// knows its first cell, fixed by counting the values before it.
void write_on_threads(const csv_layout& layout, std::ostream& output, const csv_options& options,
                      const std::vector<value_piece>& pieces, const progress_hook& progress) {
    const auto to_output = block_output::to_stream(output);
    {
        block_output head(to_output);
        head.append(header_row(layout));
        head.flush();
    }
    std::uint64_t delivered = 0;
    const auto deliver = [&](block_bytes& block, std::size_t used, std::uint64_t cells) {
        to_output(block, used, cells);
        delivered += cells;
        if (progress) progress(delivered);
    };
    const auto waiting = [&] {
        if (progress) progress(delivered);
    };
    run_in_order(
        pieces.size(), thread_count(options.threads),
        [&](std::size_t piece, block_output& out, const std::function<void()>& keep_going) {
            write_piece(layout, pieces[piece], out, [&](std::uint64_t) { keep_going(); });
        },
        deliver, waiting, options.cores);
}

}  // namespace

void write_csv(const px_cube& cube, const csv_options& options, std::ostream& output, const progress_hook& progress) {
    const csv_layout layout(cube, options.rows);
    const auto threads = thread_count(options.threads);
    if (threads > 1) {
        const auto piece_bytes =
            options.piece_bytes > 0 ? options.piece_bytes : piece_bytes_for(layout, std::size_t{384} << 10);
        const auto pieces = split_values(cube, piece_bytes, threads);
        // A table of one piece is written as one thread writes it.
        if (pieces.size() > 1) return write_on_threads(layout, output, options, pieces, progress);
    }
    const holding_a_core core(options.cores);
    write_on_this_thread(layout, output, progress);
}

}  // namespace tabvane
