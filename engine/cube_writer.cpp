#include "engine/cube_writer.h"

#include "engine/csv.h"

namespace tabvane {

cube_writer::cube_writer(const std::vector<dimension_lists>& dimensions, std::ostream& output,
                         const convert_options& chosen)
    : lists(dimensions), options(chosen), cursor(dimensions), block(output) {
    if (options.include_codes || options.include_labels)
        for (const auto& dimension : lists) row_fields.push_back(escape_fields(dimension));
    rebuild_prefix();
}

// Every label and code is escaped once, here, before the first row.
field_table cube_writer::escape_fields(const dimension_lists& dimension) const {
    field_table fields;
    const auto positions = walk_length(dimension.labels->size());
    fields.ends.reserve(positions);
    for (std::uint64_t p = 0; p < positions; ++p) {
        if (options.include_codes) {
            append_csv_escaped(fields.text, item_at(*dimension.codes, p));
            fields.text.push_back(',');
        }
        if (options.include_labels) {
            append_csv_escaped(fields.text, item_at(*dimension.labels, p));
            fields.text.push_back(',');
        }
        fields.ends.push_back(fields.text.size());
    }
    return fields;
}

void cube_writer::write_header_row() {
    std::string row;
    for (const auto& dimension : lists) {
        if (!options.include_codes && !options.include_labels) break;
        if (!row.empty()) row += ',';
        if (options.include_codes && options.include_labels)
            row += csv_escape(dimension.name + "_code") + ',' + csv_escape(dimension.name + "_label");
        else
            row += csv_escape(dimension.name);
    }
    row += ",value\n";
    block.append(row);
}

bool cube_writer::take_value(std::string_view raw_token) {
    const auto [token, missing] = show_value(raw_token, options.markers);
    // A suppressed missing value still takes its cell.
    if (missing && options.skip_empty) return advance();

    const std::string_view field =
        row_fields.empty() ? std::string_view(",") : row_fields.back().at(cursor.index.back());
    const auto bound = prefix.size() + field.size() + csv_escaped_size_bound(token.size()) + 1;
    if (bound > block.capacity()) {
        write_row_in_pieces(field, token, missing);
        return advance();
    }
    char* end = copy_bytes(copy_bytes(block.reserve(bound), prefix), field);
    if (!missing) end = write_csv_escaped(end, token);
    *end++ = '\n';
    block.commit(end);
    return advance();
}

// A row larger than the block goes out in pieces rather than being gathered
// whole: memory stays bounded whatever one value or label holds.
void cube_writer::write_row_in_pieces(std::string_view field, std::string_view token, bool missing) {
    block.append(prefix);
    block.append(field);
    if (!missing) block.append_escaped(token);
    block.append("\n");
}

void cube_writer::rebuild_prefix() {
    prefix.clear();
    for (std::size_t l = 0; l + 1 < row_fields.size(); ++l) prefix += row_fields[l].at(cursor.index[l]);
}

}  // namespace tabvane
