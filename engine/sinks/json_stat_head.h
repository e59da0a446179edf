// What a JSON-stat dataset says of a table besides its values: its label,
// source, update time and notes; its dimensions' ids, sizes and roles; each
// dimension's categories with their labels, notes and units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/table/table.h"

namespace tabvane {

// JSON-stat names each dimension and category by an id that must be unique,
// where a PX file may repeat a name, code or label: each item as valid UTF-8,
// the first of equal ones as it is and each later one with " (2)", " (3)",
// ... added, the first number that makes it unlike every other id. `count`
// items, as a walk takes them: an empty list gives one empty id.
std::vector<std::string> unique_ids(const item_list& items, std::uint64_t count);

// The dataset as JSON text, from its opening brace to the end of its
// "dimension" object, so that "value" follows after a comma: "version",
// "class", "label" (TITLE, else CONTENTS), "source", "updated" (LAST-UPDATED,
// else the latest of the contents', else CREATION-DATE, where it reads as a
// date), "note", "id" and "size" in the cube's order, "role" (time: the
// dimensions with TIMEVAL; metric: CONTVARIABLE's), and "dimension". A
// category's id is its code, or its label where the dimension has no codes.
std::string json_stat_head(const px_cube& cube);

}  // namespace tabvane
