// The table's meaning as Python objects: notes, time, contents, symbols.
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>

#include "engine/table/table.h"

namespace tabvane {

// Python texts of a file's bytes: under encoding="keep" a byte that is not
// UTF-8 shows as U+FFFD.
pybind11::str text(std::string_view bytes);

// What a dimension tells beyond its lists.
struct dimension_meaning_view {
    pybind11::object time;         // a time_info, or None
    pybind11::object notes;        // [note]
    pybind11::object value_notes;  // {label: [note]}
    pybind11::object elimination;  // the label that stands for all, True for YES, or None
    pybind11::object variable_type;
    pybind11::object domain;
    pybind11::object map;
    pybind11::object hierarchy;  // {label: parent label}
    pybind11::object precision;  // {label: decimals}
};

dimension_meaning_view dimension_meaning_of(const px_cube& cube, std::size_t index);

// What the table tells beyond its grid.
pybind11::object content_dimension_of(const px_cube& cube);  // its name, or None
pybind11::object contents_of(const px_cube& cube);           // {label: {keyword: text}}
pybind11::object units_of(const px_cube& cube);
pybind11::object symbols_of(const px_cube& cube);     // {stored symbol: text}
pybind11::object notes_of(const px_cube& cube);       // [note]
pybind11::object cell_notes_of(const px_cube& cube);  // [cell_note]
pybind11::object optional_number(const std::optional<int>& number);
pybind11::object optional_text(const std::optional<std::string>& value);

// Adds the note, time_info and cell_note classes to the module.
void define_meaning(pybind11::module_& m);

}  // namespace tabvane
