// A long table, one row per cell with a column per dimension and one of
// values, described for the PX writer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/sinks/px_writer.h"

namespace tabvane {

// The values of a column, each once, numbered in the order first met.
class value_index {
public:
    std::uint32_t add(std::string_view text);
    std::vector<std::string>& values() { return texts; }

private:
    std::unordered_map<std::string, std::uint32_t> numbers;
    std::vector<std::string> texts;
};

// One dimension: its values in order, each row's value by position, and
// the values' codes where a column gives them (one per value, or none).
struct row_dimension {
    std::string name;
    std::vector<std::string> labels;
    std::vector<std::string> codes;
    std::vector<std::uint32_t> positions;
};

struct row_table {
    std::vector<row_dimension> dimensions;  // the stub's, then the heading's
    std::size_t stub = 0;                   // how many of them the stub has
    std::uint64_t rows = 0;
    std::string value_name;
    // The data token of a row's value, as the data section writes it:
    // 12.5, ".." for a missing value, "x" for a symbol.
    std::function<void(std::uint64_t row, std::string& token)> token_of;
};

// A statement that meta= gives: KEYWORD or KEYWORD[lang], sub-keys, items.
struct meta_entry {
    std::string key;
    std::vector<std::string> subkeys;
    std::vector<std::string> items;
};

// What write()'s keywords say. Each text stands in place of the default
// that describe_rows states for it.
struct row_metadata {
    std::optional<std::string> title, contents, units, source, matrix, subject_area, subject_code, language;
    std::optional<int> decimals;
    // units= by content: each content (a value of `content_dimension`) and its unit.
    std::vector<std::pair<std::string, std::string>> content_units;
    std::optional<std::string> content_dimension;
    // time=: the time dimension and its unit (A, H, Q, M, W, D).
    std::optional<std::pair<std::string, std::string>> time;
    std::vector<meta_entry> meta;
};

// A text as PX can hold it: PX has no escape for a double quote, so each
// one becomes an apostrophe.
std::string px_text(std::string_view text);

// An item of meta=: YES, NO, TLIST(...) and the numbers of the keywords
// that hold numbers (DECIMALS, PRECISION, ...) go out bare, any other text
// in quotes.
px_item meta_item(std::string_view keyword, std::string_view text);

// The time unit that `unit` names: A, H, Q, M, W or D; throws for another.
char time_unit_of(std::string_view unit);

// The description of `table`, which must outlive it: its dimensions, its
// metadata with the defaults of what is not given (MATRIX "table",
// SUBJECT-CODE the matrix, CONTENTS the title or else the value column's
// name, SUBJECT-AREA the contents, TITLE "contents by a, b and c", UNITS
// "number", DECIMALS the most decimals any value has, up to 15), and its
// cells, each from the row that holds it; a combination that no row holds
// is missing (".."). Makes every token once, so that what token_of throws
// it throws here. Throws, naming it, for a combination that two rows hold,
// and for a time value that names no period of its unit.
px_description describe_rows(const row_table& table, const row_metadata& metadata);

}  // namespace tabvane
