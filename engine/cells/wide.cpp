#include "engine/cells/wide.h"

#include "engine/errors.h"

namespace tabvane {

namespace {

// What a HEADING dimension puts into the names: its dates, codes or labels.
std::vector<std::string> name_items(const cube_dimension& dimension, const row_options& rows,
                                    const std::vector<day_number>* days) {
    std::vector<std::string> items;
    const auto positions = dimension.length();
    const bool dated = rows.time_dates && days != nullptr && !days->empty();
    const auto& list = rows.include_codes && !rows.include_labels ? dimension.shown_codes() : dimension.labels;
    for (std::uint64_t p = 0; p < positions; ++p) items.emplace_back(dated ? iso_date((*days)[p]) : item_at(list, p));
    return items;
}

}  // namespace

wide_shape wide_shape_of(const std::vector<cube_dimension>& dimensions) {
    wide_shape shape;
    shape.dimension_count = dimensions.size();
    for (std::size_t d = 0; d < dimensions.size(); ++d)
        if (!dimensions[d].heading) shape.row_dimensions = d + 1;
    for (auto d = shape.row_dimensions; d < dimensions.size(); ++d)
        if (__builtin_mul_overflow(shape.row_cells, dimensions[d].length(), &shape.row_cells)) fail_too_many_columns();
    return shape;
}

value_column_names::value_column_names(const px_cube& cube, const wide_shape& shape, const row_options& rows)
    : cursor(cube.dimensions, shape.row_dimensions, cube.dimensions.size()) {
    const auto days = time_days(cube.meaning);
    for (auto d = shape.row_dimensions; d < cube.dimensions.size(); ++d)
        items.push_back(name_items(cube.dimensions[d], rows, d < days.size() ? days[d] : nullptr));
    if (items.empty()) name = "value";
}

const std::string& value_column_names::next() {
    if (items.empty()) return name;
    if (started) cursor.step();
    started = true;
    name.clear();
    for (std::size_t h = 0; h < items.size(); ++h) {
        if (h > 0) name += ' ';
        name += items[h][cursor.index[h]];
    }
    return name;
}

std::string symbol_column_name(const std::string& value_name, const wide_shape& shape) {
    return shape.has_heading() ? value_name + " symbol" : std::string("symbol");
}

}  // namespace tabvane
