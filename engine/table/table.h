// The table: a source read once in one of its languages, and checked. It is
// const once made, so that every sink and every thread can share it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/source/source.h"
#include "engine/table/dimension.h"
#include "engine/table/header.h"
#include "engine/table/keyed.h"
#include "engine/table/meaning.h"
#include "engine/table/meta.h"
#include "engine/table/statements.h"

namespace tabvane {

struct read_options {
    // One of the file's languages, matched without regard to case; empty
    // reads the default one.
    std::string language;
    // Keep every statement that does not describe the cube, for `meta`.
    bool keep_meta = true;
};

struct px_cube {
    px_source source;
    header_statements header;
    std::string_view data;  // the data section, from just past "DATA="
    // In the order of the STUB and HEADING statements, which is the cells'
    // order: the last one varies fastest.
    std::vector<cube_dimension> dimensions;
    // The STUB and HEADING statements that named the dimensions, in order.
    std::vector<dimension_part> parts;
    // KEYS statements in the language read; when there are any, `plan` holds
    // the keyed lines in cube order.
    std::vector<key_statement> keys;
    keyed_plan plan;
    // The product of the dimensions' lengths; none when it passes 2^64 - 1.
    std::optional<std::uint64_t> cells;
    std::string language;  // the language read, as the file spells it; empty when it names none
    std::vector<std::string> languages;
    meta_table meta;        // kept with `keep_meta`
    table_meaning meaning;  // read with `keep_meta`

    bool is_keyed() const { return !keys.empty(); }
};

// Reads the table of `source` in `options.language`, and checks it as a
// conversion would, so that every failure of the file comes here, before
// any sink runs: no DATA= line outside double quotes, a language the file
// does not have, a dimension whose VALUES and CODES differ in length, and
// for a file with KEYS statements keyed dimensions that are not the leading
// ones, a key not in its dimension, a combination listed twice, a line with
// the wrong number of values, or a cube whose cells cannot be counted.
// Malformed statements are passed over without a report. A UTF-8 byte-order
// mark at the start is passed over.
px_cube read_cube(px_source source, const read_options& options);

}  // namespace tabvane
