#include "engine/cube_writer.h"

#include <cstring>

#include "engine/csv.h"
#include "engine/errors.h"
#include "engine/text.h"

namespace tabvane {

namespace {

// Every dimension is checked before anything is written, so a mismatch in the
// last one still leaves the output untouched.
void check_counts(const px_header& header) {
    for (const auto& entry : header.dimensions) {
        const auto name = trim_px(entry);
        const auto values = header.values.find(name);
        const auto codes = header.codes.find(name);
        if (values == header.values.end() || codes == header.codes.end()) continue;
        if (values->second.size() != codes->second.size())
            fail_count_mismatch(name, values->second.size(), codes->second.size());
    }
}

// A dimension without VALUES gets its own name as its only label; one without
// CODES shows its labels as codes.
dimension_lists settle_lists(px_header& header, std::string_view entry) {
    std::string name(trim_px(entry));
    const auto codes = header.codes.find(name);
    const auto& labels = header.values.try_emplace(name, item_list{name}).first->second;
    return {std::move(name), &labels, codes == header.codes.end() ? &labels : &codes->second};
}

// A dimension whose list is empty still walks like one of length 1, and shows
// an empty field where its item would be.
std::string_view item_at(const item_list& items, std::uint64_t p) {
    return p < items.size() ? std::string_view(items[p]) : std::string_view();
}

bool is_missing(std::string_view token) { return token == "." || token == "\".\""; }

bool is_wholly_quoted(std::string_view token) {
    return token.size() >= 2 && token.front() == '"' && token.back() == '"';
}

// The PX missing symbols: one to six full stops.
bool is_dots(std::string_view token) {
    return !token.empty() && token.size() <= 6 && token.find_first_not_of('.') == std::string_view::npos;
}

struct shown_value {
    std::string_view text;
    bool missing;
};

shown_value show(std::string_view token, marker_mode markers) {
    if (markers == marker_mode::keep) return {token, is_missing(token)};
    const auto bare = is_wholly_quoted(token) ? token.substr(1, token.size() - 2) : token;
    return {bare, bare == "." || (markers == marker_mode::empty && is_dots(bare))};
}

}  // namespace

cube_writer::cube_writer(px_header& header, std::ostream& output, const convert_options& chosen)
    : options(chosen), block(output) {
    check_counts(header);
    for (const auto& entry : header.dimensions) lists.push_back(settle_lists(header, entry));

    for (const auto& dimension : lists) {
        lengths.push_back(walk_length(dimension.labels->size()));
        if (options.include_codes || options.include_labels) row_fields.push_back(escape_fields(dimension));
    }
    cell_index.assign(lists.size(), 0);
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

bool cube_writer::write_value(std::string_view raw_token) {
    const auto [token, missing] = show(raw_token, options.markers);
    // A suppressed missing value still takes its cell.
    if (missing && options.skip_empty) return advance();

    const std::string_view field =
        row_fields.empty() ? std::string_view(",") : row_fields.back().at(cell_index.back());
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

bool cube_writer::write_values(std::string_view text) {
    std::size_t pos = 0;
    for (auto token = next_token(text, pos); !token.empty(); token = next_token(text, pos))
        if (write_value(token)) return true;
    return false;
}

// The last dimension has wrapped: it starts again, and the ones before it
// move on as an odometer's wheels do.
bool cube_writer::carry() {
    if (cell_index.empty()) return true;
    cell_index.back() = 0;
    for (auto l = cell_index.size() - 1; l-- > 0;) {
        if (++cell_index[l] < lengths[l]) {
            rebuild_prefix();
            return false;
        }
        cell_index[l] = 0;
    }
    return true;
}

void cube_writer::rebuild_prefix() {
    prefix.clear();
    for (std::size_t l = 0; l + 1 < row_fields.size(); ++l) prefix += row_fields[l].at(cell_index[l]);
}

}  // namespace tabvane
