// The wide table as columns, for Arrow: the columns of the row dimensions,
// then one value column per combination of the HEADING dimensions, as the
// wide CSV has them (wide_csv.h).
#pragma once

#include <string>
#include <vector>

#include "engine/progress.h"
#include "engine/sinks/columns.h"
#include "engine/table/table.h"

namespace tabvane {

struct wide_table_columns {
    std::uint64_t rows = 0;
    std::vector<dictionary_column> dimensions;  // of the row dimensions, an index a wide row
    std::vector<std::string> names;             // of the value columns, as value_column_names gives them
    // For each value column, its values a wide row, and with symbols its
    // symbol column, named "NAME symbol", as the one extra.
    std::vector<table_columns> values;
};

// The columns of the wide CSV for the same row options: the long columns
// of every cell, one row per cell, regrouped so that a wide row's cells sit
// side by side, a cell that the data does not hold null. `rows.skip_empty`
// leaves out a row whose every value is missing. Units and notes belong to
// single cells: `options.units` and `options.notes` are not asked for.
wide_table_columns collect_wide_columns(const px_cube& cube, const column_options& options,
                                        const progress_hook& progress = {});

}  // namespace tabvane
