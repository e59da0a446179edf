#include "engine/sinks/csv_fields.h"

#include <algorithm>

namespace tabvane {

namespace {

field_table escape_fields(const cube_dimension& dimension, const std::vector<shown_column>& columns,
                          const std::vector<day_number>* days) {
    field_table fields;
    const auto positions = dimension.length();
    fields.starts.reserve(positions + 1);
    for (std::uint64_t p = 0; p < positions; ++p) {
        for (const auto& column : columns) {
            if (column.items == column_items::dates) fields.text += iso_date((*days)[p]);
            else
                append_csv_escaped(
                    fields.text,
                    item_at(column.items == column_items::codes ? dimension.shown_codes() : dimension.labels, p));
            fields.text.push_back(',');
        }
        fields.longest = std::max(fields.longest, fields.text.size() - fields.starts.back());
        fields.starts.push_back(fields.text.size());
    }
    fields.text.append(copy_slack, '\0');
    return fields;
}

}  // namespace

std::vector<field_table> dimension_fields(const px_cube& cube, const std::vector<shown_column>& columns,
                                          const row_options& rows, std::size_t count) {
    std::vector<field_table> fields;
    if (!rows.include_codes && !rows.include_labels) return fields;
    const auto days = time_days(cube.meaning);
    // The columns come in the order of their dimensions.
    auto column = columns.begin();
    for (std::size_t d = 0; d < count; ++d) {
        std::vector<shown_column> own;
        for (; column != columns.end() && column->dimension == d; ++column) own.push_back(*column);
        fields.push_back(escape_fields(cube.dimensions[d], own, d < days.size() ? days[d] : nullptr));
    }
    return fields;
}

std::string header_fields(const std::vector<shown_column>& columns) {
    std::string fields;
    for (const auto& column : columns) {
        append_csv_escaped(fields, column.name);
        fields += ',';
    }
    return fields;
}

row_prefix::row_prefix(const std::vector<field_table>& fields) {
    std::size_t longest = 0;
    for (const auto& table : fields) longest += table.longest;
    bytes.assign(longest + copy_slack, '\0');
    ends.assign(fields.size(), 0);
}

void row_prefix::rebuild(const std::vector<field_table>& fields, const std::vector<std::uint64_t>& index,
                         std::size_t from) {
    std::size_t at = from == 0 ? 0 : ends[from - 1];
    for (std::size_t d = from; d + 1 < fields.size(); ++d) {
        const auto& table = fields[d];
        const auto field_size = table.size_at(index[d]);
        std::memcpy(bytes.data() + at, table.at(index[d]), field_size);
        at += field_size;
        ends[d] = at;
    }
    size = at;
}

}  // namespace tabvane
