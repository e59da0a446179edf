// The wide layout, the table as published: the STUB dimensions down, the
// HEADING ones across. Since the cells run with the last dimension fastest,
// each wide row is a run of consecutive cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cells/rows.h"
#include "engine/cells/walk.h"
#include "engine/table/table.h"

namespace tabvane {

struct wide_shape {
    // The leading dimensions, which the rows go through: all up to the last
    // STUB one. A HEADING dimension before a STUB one stays among them, as its
    // cells are not consecutive.
    std::size_t row_dimensions = 0;
    // The cells of a row, one per value column: the product of the lengths of
    // the HEADING dimensions after the last STUB one.
    std::uint64_t row_cells = 1;
    std::size_t dimension_count = 0;

    // Whether any HEADING dimension runs across: without one, the row's one
    // value column is `value`, as in the long layout.
    bool has_heading() const { return row_dimensions < dimension_count; }
};

// Throws when the value columns cannot be counted in 64 bits.
wide_shape wide_shape_of(const std::vector<cube_dimension>& dimensions);

// The names of the value columns, in order: each combination of the HEADING
// dimensions' labels joined by a space, their codes with codes and no
// labels, a period's first day as YYYY-MM-DD under time_dates; `value`
// without HEADING dimensions.
class value_column_names {
public:
    value_column_names(const px_cube& cube, const wide_shape& shape, const row_options& rows);

    // The next column's name, valid until the next call.
    const std::string& next();

private:
    std::vector<std::vector<std::string>> items;  // per HEADING dimension, the item of each position
    cell_cursor cursor;
    std::string name;
    bool started = false;
};

// A value column's symbol column: "NAME symbol", and "symbol" beside `value`.
std::string symbol_column_name(const std::string& value_name, const wide_shape& shape);

}  // namespace tabvane
