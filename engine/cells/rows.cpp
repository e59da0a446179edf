#include "engine/cells/rows.h"

namespace tabvane {

std::optional<marker_mode> marker_mode_named(std::string_view name) {
    if (name == "keep") return marker_mode::keep;
    if (name == "bare") return marker_mode::bare;
    if (name == "empty") return marker_mode::empty;
    return std::nullopt;
}

std::vector<shown_column> shown_columns(const std::vector<cube_dimension>& dimensions, const row_options& rows) {
    std::vector<shown_column> columns;
    const bool both = rows.include_codes && rows.include_labels;
    for (std::size_t d = 0; d < dimensions.size(); ++d) {
        const auto& name = dimensions[d].name;
        if (rows.include_codes) columns.push_back({d, true, both ? name + "_code" : name});
        if (rows.include_labels) columns.push_back({d, false, both ? name + "_label" : name});
    }
    return columns;
}

}  // namespace tabvane
