#include "engine/cells/rows.h"

#include "engine/cells/numbers.h"

namespace tabvane {

std::optional<marker_mode> marker_mode_named(std::string_view name) {
    if (name == "keep") return marker_mode::keep;
    if (name == "bare") return marker_mode::bare;
    if (name == "empty") return marker_mode::empty;
    return std::nullopt;
}

std::optional<table_layout> table_layout_named(std::string_view name) {
    if (name == "long") return table_layout::long_rows;
    if (name == "wide") return table_layout::wide_rows;
    return std::nullopt;
}

std::vector<shown_column> shown_columns(const std::vector<cube_dimension>& dimensions, const row_options& rows,
                                        const std::vector<const std::vector<std::int32_t>*>& time_days) {
    std::vector<shown_column> columns;
    const bool both = rows.include_codes && rows.include_labels;
    for (std::size_t d = 0; d < dimensions.size(); ++d) {
        const auto& name = dimensions[d].name;
        const bool dated = rows.time_dates && d < time_days.size() && time_days[d] != nullptr && !time_days[d]->empty();
        if (dated && (rows.include_codes || rows.include_labels)) {
            columns.push_back({d, column_items::dates, name});
            continue;
        }
        if (rows.include_codes) columns.push_back({d, column_items::codes, both ? name + "_code" : name});
        if (rows.include_labels) columns.push_back({d, column_items::labels, both ? name + "_label" : name});
    }
    return columns;
}

value_and_symbol split_symbol(std::string_view token) {
    double number = 0;
    if (parse_number(token, number)) return {token, {}, true};
    const auto bare = is_wholly_quoted(token) ? token.substr(1, token.size() - 2) : token;
    if (bare == "-") return {"0", bare, true};
    return {{}, bare, false};
}

}  // namespace tabvane
