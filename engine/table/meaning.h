// The table's meaning beyond its grid, read from the statements of the
// language read: notes on the table, its dimensions, their values and its
// cells; time as time; each content's unit and the rest; the texts of the
// data's symbols.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/table/dimension.h"
#include "engine/table/meta.h"
#include "engine/table/time.h"

namespace tabvane {

// A note; a mandatory one (NOTEX, VALUENOTEX, CELLNOTEX) must be shown.
struct px_note {
    std::string text;
    bool mandatory = false;
};

// A note on the cells that its selector picks: for each dimension a
// position, or none for any value.
struct cell_note {
    std::vector<std::optional<std::uint64_t>> positions;
    px_note note;
    bool by_codes = false;  // DATANOTECELL, whose selector names codes
};

// A time dimension: TIMEVAL's unit and the first day of each position's
// period, or why they cannot be read (then `first_days` is empty).
struct time_axis {
    char unit = 0;
    std::vector<day_number> first_days;
    std::string problem;
};

// ELIMINATION: the value that stands for all of a dimension, or YES (it may
// be summed away), or neither.
struct elimination {
    enum class kind { none, yes, value } how = kind::none;
    std::string value;
};

struct dimension_meaning {
    std::optional<time_axis> time;
    std::vector<px_note> notes;
    std::vector<std::pair<std::uint64_t, px_note>> value_notes;  // by position, in file order
    elimination eliminated;
    std::string variable_type;
    std::string domain;
    std::string map;
    // HIERARCHIES: for each position with a parent, the parent's position.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> parents;
    std::vector<std::pair<std::uint64_t, int>> precision;  // PRECISION by position
};

// What CONTVARIABLE's keywords say of one content: keyword (UNITS,
// REFPERIOD, ...) and text, in file order.
using content_fields = std::vector<std::pair<std::string, std::string>>;

struct table_meaning {
    std::vector<px_note> notes;
    std::vector<dimension_meaning> dimensions;  // one per dimension of the cube
    // CONTVARIABLE's dimension, and for each of its positions its fields.
    std::optional<std::size_t> content_dimension;
    std::vector<content_fields> contents;
    // The table's unit: its UNITS, or the one unit all its contents share.
    std::optional<std::string> units;
    // Each position's unit, where the contents have units of their own.
    std::vector<std::string> content_units;
    std::optional<int> decimals;
    std::optional<int> showdecimals;
    // The stored symbols (".", "..", ..., "-", ".......") and the texts shown for them.
    std::vector<std::pair<std::string, std::string>> symbols;
    std::vector<cell_note> cell_notes;
    std::optional<std::string> datanotesum;
};

// "LAST-UPDATED" as "last_updated": a keyword as the name of its field.
std::string field_name(std::string_view keyword);

// What one content says of itself: its fields by name (units, refperiod,
// ...), the table's decimals, and its precision where given.
struct content_description {
    std::vector<std::pair<std::string, std::string>> fields;
    std::optional<int> decimals;
    std::optional<int> precision;
};
content_description describe_content(const table_meaning& meaning, std::size_t position);

// What a cell note's selector names in dimension `d`: a code (DATANOTECELL)
// or a label; none for any value.
std::optional<std::string_view> selected_item(const cell_note& note, const std::vector<cube_dimension>& dimensions,
                                              std::size_t d);

// Each dimension's periods' first days; none where it is not time or they
// cannot be read.
std::vector<const std::vector<day_number>*> time_days(const table_meaning& meaning);

// The meaning of the shown statements of `meta`, for the cube's dimensions
// as the language read names them. What cannot be read is passed over: a
// malformed note, symbol or TIMEVAL never fails the file.
table_meaning read_meaning(const meta_table& meta, const std::vector<cube_dimension>& dimensions);

}  // namespace tabvane
