#include "engine/cube_writer.h"

#include <cstring>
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

// A dimension whose list is empty still walks like one of length 1, and shows
// an empty field where its item would be.
std::string_view item_at(const item_list& items, std::uint64_t p) {
    return p < items.size() ? std::string_view(items[p]) : std::string_view();
}

bool is_missing(std::string_view token) { return token == "." || token == "\".\""; }

// What std::ostream::write does, without the sentry it builds for every call:
// a stream that has failed takes nothing more, a short write marks it bad, and
// an exception from its buffer is recorded, and passed on only to an owner who
// enabled exceptions on it.
void write_block(std::ostream& output, const char* block, std::streamsize size) {
    if (!output.good()) return;
    try {
        if (output.rdbuf()->sputn(block, size) != size) output.setstate(std::ios::badbit);
    } catch (...) {
        if (output.exceptions() & std::ios::badbit) throw;
        output.setstate(std::ios::badbit);
    }
}

}  // namespace

cube_writer::cube_writer(px_header& header, std::ostream& output, bool include_codes,
                         bool include_labels, bool skip_empty)
    : output(output), include_codes(include_codes), include_labels(include_labels),
      skip_empty(skip_empty) {
    check_counts(header);
    for (const auto& entry : header.dimensions) lists.push_back(settle_lists(header, entry));

    for (const auto& dimension : lists) {
        lengths.push_back(dimension.labels->size());
        if (include_codes || include_labels) row_fields.push_back(escape_fields(dimension));
    }
    cell_index.assign(lists.size(), 0);
    row_buffer.resize(1024);
    rebuild_prefix();
}

// Every label and code is escaped once, here, before the first row.
field_table cube_writer::escape_fields(const dimension_lists& dimension) const {
    field_table fields;
    const auto positions = std::max<std::size_t>(dimension.labels->size(), 1);
    fields.ends.reserve(positions);
    for (std::uint64_t p = 0; p < positions; ++p) {
        if (include_codes) {
            append_csv_escaped(fields.text, item_at(*dimension.codes, p));
            fields.text.push_back(',');
        }
        if (include_labels) {
            append_csv_escaped(fields.text, item_at(*dimension.labels, p));
            fields.text.push_back(',');
        }
        fields.ends.push_back(fields.text.size());
    }
    return fields;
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
    if (missing && skip_empty) return advance();

    const std::string_view field =
        row_fields.empty() ? std::string_view(",") : row_fields.back().at(cell_index.back());
    const auto room = prefix_size + field.size() + csv_escaped_size_bound(token.size()) + 1;
    if (row_buffer.size() < room) row_buffer.resize(2 * room);
    char* const row = row_buffer.data();
    char* end = row + prefix_size;
    std::memcpy(end, field.data(), field.size());
    end += field.size();
    if (!missing) end = write_csv_escaped(end, token);
    *end++ = '\n';
    write_block(output, row, end - row);
    return advance();
}

bool cube_writer::write_values(std::string_view text) {
    std::size_t pos = 0;
    for (auto token = next_token(text, pos); !token.empty(); token = next_token(text, pos))
        if (write_value(token)) return true;
    return false;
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
    prefix_size = 0;
    for (std::size_t l = 0; l + 1 < row_fields.size(); ++l) prefix_size += row_fields[l].at(cell_index[l]).size();
    if (row_buffer.size() < prefix_size) row_buffer.resize(2 * prefix_size);
    char* end = row_buffer.data();
    for (std::size_t l = 0; l + 1 < row_fields.size(); ++l) {
        const auto field = row_fields[l].at(cell_index[l]);
        std::memcpy(end, field.data(), field.size());
        end += field.size();
    }
}

}  // namespace tabvane
