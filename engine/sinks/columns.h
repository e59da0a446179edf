// A cube as columns rather than CSV rows: for each shown dimension its
// dictionary (the distinct labels or codes) and one index into it per row,
// and the values, as numbers with a validity mask or as text. What an Arrow
// table is made of, without Arrow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cells/rows.h"
#include "engine/progress.h"
#include "engine/table/table.h"
#include "engine/text.h"

namespace tabvane {

// Strings side by side: item i is data[offsets[i], offsets[i + 1]).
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
// every position.
struct dictionary_column {
    std::string name;
    string_column dictionary;
    std::size_t dimension = 0;
    // For each position in the dimension, its item's place in `dictionary`.
    std::vector<std::uint32_t> place;
    int width = 1;
    std::string indices;
};

struct table_columns {
    std::uint64_t rows = 0;
    std::vector<dictionary_column> dimensions;
    bool text_values = false;
    // Numbers: every token that reads as a decimal number; others are null.
    std::vector<double> numbers;
    // Text: the tokens as the markers mode shows them; a missing value is null.
    string_column texts;
    // One bit per row, least significant first: set where the value is valid.
    std::vector<std::uint8_t> validity;
    std::uint64_t null_count = 0;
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
};

// The columns of `cube`: the rows of the CSV that write_csv writes for the
// same row options, one column per shown column and the values.
table_columns collect_columns(const px_cube& cube, const column_options& options, const progress_hook& progress = {});

}  // namespace tabvane
