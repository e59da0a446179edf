// A long table from Python (one column per dimension and one of values),
// read through the Arrow C stream into the rows the PX writer takes.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/sinks/px_from_rows.h"
#include "python/arrow_input.h"

namespace tabvane {

// What names the columns: dimensions (stub, heading; either may be left
// out), the values, the markers and each dimension's codes; and the time
// dimension with its unit, for date columns.
struct long_shape {
    std::optional<std::vector<std::string>> stub, heading;
    std::string value = "value";
    std::optional<std::string> symbol;
    std::map<std::string, std::string> codes;
    std::optional<std::pair<std::string, std::string>> time;
};

// The Arrow table and the rows made of it, which refer to it.
struct long_table {
    std::unique_ptr<arrow_table> arrow;
    row_table rows;
};

// Reads the dimensions of `arrow` as `shape` names them, and the way to
// each row's token (describe_rows makes every one before writing). Needs no
// interpreter lock.
void read_long_table(long_table& table, const long_shape& shape);

// The dimension whose values are the contents that units= names, one unit
// each; throws when no dimension has exactly those values.
std::string content_dimension_of(const row_table& rows, const std::vector<std::pair<std::string, std::string>>& units);

}  // namespace tabvane
