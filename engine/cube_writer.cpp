#include "engine/cube_writer.h"

#include <stdexcept>

#include "engine/csv.h"
#include "engine/text.h"

namespace tabvane {

namespace {

[[noreturn]] void throw_count_mismatch(std::string_view name, std::size_t values, std::size_t codes) {
    throw std::runtime_error("VALUES and CODES count mismatch for dimension '" + std::string(name) +
                             "': " + std::to_string(values) + " values vs " + std::to_string(codes) +
                             " codes");
}

// Every dimension is checked before anything is written, so a mismatch in the
// last one still leaves the output untouched.
void check_counts(const px_header& header) {
    for (const auto& entry : header.dimensions) {
        const auto name = trim_px(entry);
        const auto values = header.values.find(name);
        const auto codes = header.codes.find(name);
        if (values == header.values.end() || codes == header.codes.end()) continue;
        if (values->second.size() != codes->second.size())
            throw_count_mismatch(name, values->second.size(), codes->second.size());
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

item_list escape_items(const item_list& items) {
    item_list escaped;
    escaped.reserve(items.size());
    for (const auto& item : items) escaped.push_back(csv_escape(item));
    return escaped;
}

// A dimension whose list is empty still walks like one of length 1, and shows
// an empty field where its item would be.
std::string_view item_at(const item_list& items, std::uint64_t p) {
    return p < items.size() ? std::string_view(items[p]) : std::string_view();
}

bool is_missing(std::string_view token) { return token == "." || token == "\".\""; }

}  // namespace

cube_writer::cube_writer(px_header& header, std::ostream& output, bool include_codes,
                         bool include_labels, bool skip_empty)
    : output(output), include_codes(include_codes), include_labels(include_labels),
      skip_empty(skip_empty) {
    check_counts(header);
    for (const auto& entry : header.dimensions) lists.push_back(settle_lists(header, entry));

    for (const auto& dimension : lists) {
        const auto escaped_labels = escape_items(*dimension.labels);
        const auto escaped_codes = escape_items(*dimension.codes);
        lengths.push_back(dimension.labels->size());
        if (!include_codes && !include_labels) continue;
        auto& fields = row_fields.emplace_back();
        for (std::uint64_t p = 0; p < std::max<std::uint64_t>(lengths.back(), 1); ++p) {
            std::string field;
            if (include_codes) field.append(item_at(escaped_codes, p)).push_back(',');
            if (include_labels) field.append(item_at(escaped_labels, p)).push_back(',');
            fields.push_back(std::move(field));
        }
    }
    cell_index.assign(lists.size(), 0);
    row_buffer.reserve(1024);
    rebuild_prefix();
}

void cube_writer::write_header_row() {
    bool first = true;
    for (const auto& dimension : lists) {
        if (!include_codes && !include_labels) break;
        if (!first) output << ',';
        first = false;
        if (include_codes && include_labels)
            output << csv_escape(dimension.name + "_code") << ',' << csv_escape(dimension.name + "_label");
        else
            output << csv_escape(dimension.name);
    }
    output << ',' << "value" << "\n";
}

bool cube_writer::write_value(std::string_view token) {
    const bool missing = is_missing(token);
    // A suppressed missing value still takes its cell.
    if (!(missing && skip_empty)) {
        row_buffer.assign(prefix);
        if (row_fields.empty())
            row_buffer.push_back(',');
        else
            row_buffer.append(row_fields.back()[cell_index.back()]);
        if (!missing) append_csv_escaped(row_buffer, token);
        row_buffer.push_back('\n');
        output.write(row_buffer.data(), static_cast<std::streamsize>(row_buffer.size()));
    }
    return advance();
}

bool cube_writer::advance() {
    // A dimension of length 0 carries at once, like one of length 1.
    for (auto l = cell_index.size(); l-- > 0;) {
        if (++cell_index[l] < lengths[l]) {
            if (l + 1 < cell_index.size()) rebuild_prefix();
            return false;
        }
        cell_index[l] = 0;
    }
    return true;
}

void cube_writer::rebuild_prefix() {
    prefix.clear();
    if (row_fields.empty()) return;
    for (std::size_t l = 0; l + 1 < row_fields.size(); ++l) prefix.append(row_fields[l][cell_index[l]]);
}

}  // namespace tabvane
