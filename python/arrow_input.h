// Tables that Python hands over as an Arrow C stream (pyarrow, polars,
// DuckDB, pandas), read in C++: no pyarrow is needed to read them.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "python/arrow_abi.h"

namespace tabvane {

// One column: its format (for a dictionary, its indices' format and its
// items'), and its array in each batch.
struct arrow_column {
    std::string name;
    std::string format;
    std::string dictionary_format;  // empty when it is not a dictionary
    bool ordered = false;           // a dictionary whose order is the values'
    std::vector<const ArrowArray*> chunks;
};

// The whole stream, read at once; its schema and batches are released with it.
class arrow_table {
public:
    // Reads the stream that `capsule` (an "arrow_array_stream" PyCapsule)
    // holds; a stream that fails says why, in a RuntimeError.
    explicit arrow_table(const pybind11::object& capsule);
    arrow_table(const arrow_table&) = delete;
    arrow_table& operator=(const arrow_table&) = delete;
    ~arrow_table();

    std::vector<arrow_column> columns;
    // The first row of each batch, then the number of rows.
    std::vector<std::uint64_t> starts;

    std::uint64_t rows() const { return starts.back(); }
    // The batch that holds `row`, and the row's place in it.
    std::size_t batch_of(std::uint64_t row) const;
    // The column named `name`, or null.
    const arrow_column* find(const std::string& name) const;
    // The columns' names, joined by ", ", for a message.
    std::string names() const;

private:
    ArrowSchema schema{};
    std::vector<ArrowArray> batches;
};

// How a cell of a column reads: the null test, and the text of a value of a
// column whose values have a text form (strings, integers, floats, dates:
// YYYY-MM-DD, or with a time unit the code of the period, 2024M01).
bool is_null(const arrow_column& column, std::size_t batch, std::uint64_t row);
void append_text(const arrow_column& column, std::size_t batch, std::uint64_t row, char time_unit, std::string& out);

// A dictionary column's items: how many a batch has, the item a row takes
// (by its index), and the item's text.
std::int64_t dictionary_length(const arrow_column& column, std::size_t batch);
std::int64_t dictionary_index(const arrow_column& column, std::size_t batch, std::uint64_t row);
void append_dictionary_item(const arrow_column& column, std::size_t batch, std::int64_t index, char time_unit,
                            std::string& out);

// What a column's values are: with a text form (strings, integers, floats,
// dates), numbers (integers, floats, decimals), strings (or a dictionary
// of them).
bool has_text_form(const arrow_column& column);
bool holds_numbers(const arrow_column& column);
bool holds_strings(const arrow_column& column);

// The value column's token at a row (`table_row` in the whole table, for
// messages): integers as their digits, floats as the shortest text that
// reads back to the same number (a float32 as the shortest for a float32),
// decimals with their scale, texts as numbers where they are and symbols
// (".." or "-") in quotes, any other text refused; a NaN or an empty text
// "..". The caller tests for nulls.
void append_value_token(const arrow_column& column, std::size_t batch, std::uint64_t row, std::string& out,
                        std::uint64_t table_row);

// A name for a column's Arrow type in a message: "bool", "timestamp", ...
std::string type_name(const arrow_column& column);

}  // namespace tabvane
