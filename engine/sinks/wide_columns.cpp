/*
 * Turns the cells of a cube into a wide table, with one column per value column and one row per
 * run of row_cells cells. collect_columns first lists every cell, and from then on cell w *
 * row_cells + c belongs to wide row w and value column c. kept_rows picks the wide rows, and both
 * row_column and fill_value_column follow that one list, so all columns agree on their rows. The
 * last run may be short; its absent cells become nulls.
 */
#include "engine/sinks/wide_columns.h"

#include <cstring>

#include "engine/cells/wide.h"
#include "engine/text.h"

namespace tabvane {

namespace {

// Bits count from the lowest of each byte: row 10 is bit 2 of byte 1.
bool bit_at(const column_bytes& mask, std::uint64_t row) { return (mask.data()[row / 8] >> (row % 8)) & 1; }

void set_bit(column_bytes& mask, std::uint64_t row) {
    mask.data()[row / 8] = static_cast<char>(mask.data()[row / 8] | (1 << (row % 8)));
}

void make_mask(column_bytes& mask, std::uint64_t rows) {
    // One byte more than whole bytes need, so that 0 rows still get a byte. The zeroing matters,
    // because set_bit only ever turns bits on.
    mask.make(rows / 8 + 1);
    std::memset(mask.data(), 0, mask.size);
}

// Which cells hold a value that is not missing: in text, a missing value
// alone is null, while numbers are null also where a value is not one.
column_bytes text_validity(const px_cube& cube, const column_options& cells) {
    // The bits are later read by cell number, so `cells` must come with skip_empty off.
    auto as_text = cells;
    as_text.text_values = true;
    as_text.rows.symbols = false;
    return std::move(collect_columns(cube, as_text).validity);
}

// The wide rows kept: all, or under skip_empty those with a value.
std::vector<std::uint64_t> kept_rows(std::uint64_t wide_rows, std::uint64_t row_cells, std::uint64_t cells,
                                     const column_bytes* valid) {
    std::vector<std::uint64_t> kept;
    // With 4 cells to a row and 10 cells, the third row tests cells 8 and 9 only. Without a mask
    // every row is kept.
    for (std::uint64_t w = 0; w < wide_rows; ++w) {
        bool any = valid == nullptr;
        for (std::uint64_t c = 0; !any && c < row_cells && w * row_cells + c < cells; ++c)
            any = bit_at(*valid, w * row_cells + c);
        if (any) kept.push_back(w);
    }
    return kept;
}

// A row dimension's column, an index for each kept row: that of the row's first cell.
dictionary_column row_column(dictionary_column column, const std::vector<std::uint64_t>& kept,
                             std::uint64_t row_cells) {
    const auto width = static_cast<std::uint64_t>(column.width);
    // The old indices are moved aside before make sizes the buffer anew. With 4 cells to a row,
    // kept rows 0 and 2 take the indices of cells 0 and 8.
    const column_bytes cells = std::move(column.indices);
    column.indices.make(kept.size() * width);
    for (std::size_t k = 0; k < kept.size(); ++k)
        std::memcpy(column.indices.data() + k * width, cells.data() + kept[k] * row_cells * width, width);
    return column;
}

// The bytes of a cell's text; none for a cell the data does not hold.
std::int64_t text_size(const table_columns& cells, std::uint64_t cell) {
    // Offsets run one past the last cell, so cell + 1 can be read for every held cell.
    if (cell >= cells.rows) return 0;
    std::int64_t from = 0, to = 0;
    std::memcpy(&from, cells.text_offsets.data() + 8 * cell, 8);
    std::memcpy(&to, cells.text_offsets.data() + 8 * (cell + 1), 8);
    return to - from;
}

// The value, and the symbol, of cell `cell` of `cells` at row `k` of `out`.
void copy_cell(const table_columns& cells, std::uint64_t cell, table_columns& out, std::uint64_t k,
               std::int64_t& text_at) {
    // Rows must be filled in ascending k, as text_at carries the end of one text over as the start
    // of the next. A cell not held adds no bytes, and its validity bit stays clear.
    const bool held = cell < cells.rows;
    if (out.text_values) {
        std::memcpy(out.text_offsets.data() + 8 * k, &text_at, 8);
        if (held) {
            std::int64_t from = 0;
            std::memcpy(&from, cells.text_offsets.data() + 8 * cell, 8);
            const auto size = text_size(cells, cell);
            std::memcpy(out.text_data.data() + text_at, cells.text_data.data() + from, static_cast<std::size_t>(size));
            text_at += size;
        }
    } else {
        std::memset(out.numbers.data() + 8 * k, 0, 8);
        if (held) std::memcpy(out.numbers.data() + 8 * k, cells.numbers.data() + 8 * cell, 8);
    }
    if (held && bit_at(cells.validity, cell)) set_bit(out.validity, k);
    else ++out.null_count;
    if (out.extras.empty()) return;
    auto& symbol = out.extras.front();
    const auto& from = cells.extras.front();
    std::memset(symbol.indices.data() + 4 * k, 0, 4);
    if (held && bit_at(from.validity, cell)) {
        std::memcpy(symbol.indices.data() + 4 * k, from.indices.data() + 4 * cell, 4);
        set_bit(symbol.validity, k);
    } else {
        ++symbol.null_count;
    }
}

// Value column `c` of the kept rows, in buffers sized for them.
void fill_value_column(const table_columns& cells, const std::vector<std::uint64_t>& kept, std::uint64_t row_cells,
                       std::uint64_t c, table_columns& out) {
    if (out.text_values) {
        std::int64_t bytes = 0;
        // Sizes are summed first, because the text buffer is made once and copy_cell does not grow
        // it.
        for (const auto w : kept) bytes += text_size(cells, w * row_cells + c);
        out.text_offsets.make(8 * (out.rows + 1));
        out.text_data.make(static_cast<std::size_t>(bytes));
    } else {
        out.numbers.make(8 * out.rows);
    }
    make_mask(out.validity, out.rows);
    if (!out.extras.empty()) {
        out.extras.front().indices.make(4 * out.rows);
        make_mask(out.extras.front().validity, out.rows);
    }
    std::int64_t text_at = 0;
    for (std::uint64_t k = 0; k < kept.size(); ++k) copy_cell(cells, kept[k] * row_cells + c, out, k, text_at);
    // The closing offset, which gives the last row's text its end.
    if (out.text_values) std::memcpy(out.text_offsets.data() + 8 * out.rows, &text_at, 8);
}

}  // namespace

wide_table_columns collect_wide_columns(const px_cube& cube, const column_options& options,
                                        const progress_hook& progress) {
    auto each_cell = options;
    // Skipping single cells would break the numbering by runs; empty rows are dropped as a whole
    // in kept_rows.
    each_cell.rows.skip_empty = false;
    auto cells = collect_columns(cube, each_cell, progress);
    const auto shape = wide_shape_of(cube.dimensions);
    const auto row_cells = shape.row_cells;
    // Rounds up: 10 cells at 4 to a row make 3 wide rows.
    const auto wide_rows = (cells.rows + row_cells - 1) / row_cells;
    column_bytes own_validity;
    const column_bytes* valid = nullptr;
    // A text collection already has the mask needed. Otherwise own_validity holds a second one,
    // which has to live until kept_rows has read it.
    if (options.rows.skip_empty && cells.text_values) valid = &cells.validity;
    else if (options.rows.skip_empty) valid = &(own_validity = text_validity(cube, each_cell));
    const auto kept = kept_rows(wide_rows, row_cells, cells.rows, valid);

    wide_table_columns wide;
    wide.rows = kept.size();
    for (auto& column : cells.dimensions)
        if (column.dimension < shape.row_dimensions)
            wide.dimensions.push_back(row_column(std::move(column), kept, row_cells));
    value_column_names names(cube, shape, options.rows);
    // next is called exactly once per pass, in either branch, to keep the names in step with c.
    for (std::uint64_t c = 0; c < row_cells; ++c) {
        std::string name;
        if (options.valid_utf8) append_valid_utf8(name, names.next());
        else name = names.next();
        table_columns out;
        out.rows = wide.rows;
        out.text_values = cells.text_values;
        // Each symbol column starts with the dictionary of the cells, so copy_cell can take over
        // indices unchanged. The entry must exist before fill_value_column, which sizes its
        // buffers only if it is there.
        if (!cells.extras.empty())
            out.extras.push_back({symbol_column_name(name, shape), cells.extras.front().dictionary, {}, {}, 0});
        fill_value_column(cells, kept, row_cells, c, out);
        wide.names.push_back(std::move(name));
        wide.values.push_back(std::move(out));
    }
    return wide;
}

}  // namespace tabvane
