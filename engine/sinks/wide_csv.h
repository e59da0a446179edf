// The wide CSV, the table as published: one row per combination of the row
// dimensions, one value column per combination of the HEADING ones.
#pragma once

#include <ostream>

#include "engine/progress.h"
#include "engine/sinks/csv_writer.h"
#include "engine/table/table.h"

namespace tabvane {

// Writes the wide CSV of `cube` (wide.h tells which dimensions go down and
// which across): a header row, with the columns of the row dimensions that
// `options.rows` asks for, named as in the long CSV, then the value columns,
// named by value_column_names; with `rows.symbols` each followed by its
// symbol column. Then each row: its dimensions' fields, and its cells'
// values, as the long CSV shows them. `rows.skip_empty` leaves out a row
// whose every value is missing. A row that the end of the data cuts short
// has its missing cells empty. A row of one field writes an empty one as
// "", so that no line of the CSV is blank.
//
// The output receives blocks as write_csv gives them, and fails and reports
// progress as it does. With several threads, the pieces start at rows'
// first cells, and the bytes are those of one thread.
void write_wide_csv(const px_cube& cube, const csv_options& options, std::ostream& output,
                    const progress_hook& progress = {});

}  // namespace tabvane
