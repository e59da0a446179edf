// A cube as columns rather than CSV rows: for each shown dimension its
// dictionary (the distinct labels or codes) and one index into it per row,
// and the values, as numbers with a validity mask or as text. What an Arrow
// table is made of, without Arrow.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cells/rows.h"
#include "engine/progress.h"
#include "engine/table/table.h"
#include "engine/text.h"

namespace tabvane {

// The bytes of one column, made without being cleared: every byte is written
// before it is read, and clearing a column of millions of rows costs a pass.
struct column_bytes {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;

    void make(std::size_t count) {
        bytes.reset(new char[count == 0 ? 1 : count]);
        size = count;
    }
    char* data() const { return bytes.get(); }
};

// Strings side by side: item i is data[offsets[i], offsets[i + 1]). For the
// few strings of a dictionary.
struct string_column {
    std::vector<std::int64_t> offsets{0};
    std::string data;

    void push(std::string_view text, bool valid_utf8 = false) {
        if (valid_utf8) append_valid_utf8(data, text);
        else data.append(text);
        offsets.push_back(static_cast<std::int64_t>(data.size()));
    }
    std::size_t size() const { return offsets.size() - 1; }
};

// One dimension column: distinct items, and for each row the position of its
// item there, as a signed integer of `width` bytes, the narrowest that holds
// every position. A time dimension's items are in the order of their
// periods (`ordered`). A date column instead holds for each row a day
// (days since 1970-01-01, 4 bytes) and no dictionary.
struct dictionary_column {
    std::string name;
    string_column dictionary;
    std::size_t dimension = 0;
    // For each position in the dimension, its item's place in `dictionary`,
    // or for a date column its day.
    std::vector<std::uint32_t> place;
    int width = 1;
    bool ordered = false;
    bool dates = false;
    column_bytes indices;
};

// A column after the values: symbol, unit or note. Its dictionary holds the
// distinct texts, and each row a 4-byte index into it, or a null.
struct text_column {
    std::string name;
    string_column dictionary;
    column_bytes indices;
    column_bytes validity;  // one bit per row; none when no row is null
    std::uint64_t null_count = 0;
};

struct table_columns {
    std::uint64_t rows = 0;
    std::vector<dictionary_column> dimensions;
    bool text_values = false;
    // Numbers: a double per row; null where the token is not a number.
    column_bytes numbers;
    // Text: the tokens as the markers mode shows them, a 64-bit offset per
    // row and one more; null where the value is missing.
    column_bytes text_offsets;
    column_bytes text_data;
    // One bit per row, least significant first: set where the value is valid.
    column_bytes validity;
    std::uint64_t null_count = 0;
    // The symbol, unit and note columns asked for, in that order.
    std::vector<text_column> extras;
};

struct column_options {
    row_options rows;
    bool text_values = false;
    // Every string (names, dictionaries, text values) made valid UTF-8, each
    // byte that is not shown as U+FFFD: texts read under "keep" may hold any byte.
    bool valid_utf8 = false;
    // Threads that fill the columns: 1 the calling thread, 0 every core the
    // process may use. The columns are the same for any.
    unsigned threads = 1;
    // With several threads, the cells are shared out in pieces of about this
    // many bytes of the data section.
    std::size_t piece_bytes = std::size_t{256} << 10;
    // A unit column: each row's unit, from its content's UNITS or the table's.
    bool units = false;
    // A note column: the cell notes that pick each row, joined by " | ".
    bool notes = false;
};

// The columns of `cube`: the rows of the CSV that write_csv writes for the
// same row options, one column per shown column and the values; with
// `rows.symbols` a symbol column (a token that is not a number, without its
// quotes; null where the value is a number; "-" the value 0 and the symbol
// -), then the unit and note columns asked for. Each piece
// of the data is filled apart, into columns sized for all rows up front: a
// piece knows its first row from counting what comes before it. Without
// skip_empty, a dense cube's dimension columns follow from the row number
// alone. `progress` hears of the cells done, on the calling thread.
table_columns collect_columns(const px_cube& cube, const column_options& options, const progress_hook& progress = {});

}  // namespace tabvane
