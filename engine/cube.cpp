#include "engine/cube.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/csv.h"
#include "engine/text.h"

namespace tabvane {

namespace {

using item_list = std::vector<std::string>;
using escaped_table = std::vector<item_list>;

struct column_choice {
    bool codes;
    bool labels;
};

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

void write_header_row(const px_header& header, std::ostream& output, column_choice columns) {
    bool first = true;
    for (const auto& entry : header.dimensions) {
        if (!columns.codes && !columns.labels) break;
        const std::string name(trim_px(entry));
        if (!first) output << ',';
        first = false;
        if (columns.codes && columns.labels)
            output << csv_escape(name + "_code") << ',' << csv_escape(name + "_label");
        else
            output << csv_escape(name);
    }
    output << ',' << "value" << "\n";
}

// Escapes every item once. A dimension with an empty list still walks like
// one of length 1, so its table row gets one empty field to show.
item_list escape_items(const item_list& items) {
    item_list escaped;
    escaped.reserve(items.size());
    for (const auto& item : items) escaped.push_back(csv_escape(item));
    if (escaped.empty()) escaped.emplace_back();
    return escaped;
}

struct cube_tables {
    escaped_table escaped_labels;
    escaped_table escaped_codes;
    std::vector<std::uint64_t> lengths;
};

// A dimension without VALUES gets its own name as its only label; one without
// CODES shows its labels as codes.
cube_tables resolve_dimensions(px_header& header) {
    cube_tables tables;
    for (const auto& entry : header.dimensions) {
        const std::string name(trim_px(entry));
        const auto codes = header.codes.find(name);
        const auto& labels = header.values.try_emplace(name, item_list{name}).first->second;
        tables.escaped_labels.push_back(escape_items(labels));
        tables.escaped_codes.push_back(escape_items(codes == header.codes.end() ? labels : codes->second));
        tables.lengths.push_back(labels.size());
    }
    return tables;
}

// Advances to the next cell, the last dimension fastest. True once the walk
// has passed the last cell. A dimension of length 0 carries at once, like one
// of length 1.
bool advance(std::vector<std::uint64_t>& cell_index, const std::vector<std::uint64_t>& lengths) {
    for (auto l = cell_index.size(); l-- > 0;) {
        if (++cell_index[l] < lengths[l]) return false;
        cell_index[l] = 0;
    }
    return true;
}

bool is_missing(std::string_view token) { return token == "." || token == "\".\""; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class row_writer {
public:
    row_writer(const cube_tables& tables, std::ostream& output, column_choice columns)
        : tables_(tables), output_(output), columns_(columns) {
        row_buffer_.reserve(1024);
    }

    void write(const std::vector<std::uint64_t>& cell_index, std::string_view token) {
        row_buffer_.clear();
        bool first = true;
        for (std::size_t l = 0; l < cell_index.size(); ++l) {
            const auto p = cell_index[l];
            if (columns_.codes) append_field(first, tables_.escaped_codes[l][p]);
            if (columns_.labels) append_field(first, tables_.escaped_labels[l][p]);
        }
        row_buffer_.push_back(',');
        if (!is_missing(token)) append_csv_escaped(row_buffer_, token);
        row_buffer_.push_back('\n');
        output_.write(row_buffer_.data(), static_cast<std::streamsize>(row_buffer_.size()));
    }

private:
    void append_field(bool& first, const std::string& field) {
        if (!first) row_buffer_.push_back(',');
        first = false;
        row_buffer_.append(field);
    }

    const cube_tables& tables_;
    std::ostream& output_;
    column_choice columns_;
    std::string row_buffer_;
};

// The data of a line ends at its first semicolon; quotes play no part.
std::string_view data_of(std::string_view line) { return line.substr(0, line.find(';')); }

}  // namespace

void write_cube(px_header& header, std::istream& lines, std::ostream& output, bool include_codes,
                bool include_labels, bool skip_empty) {
    const column_choice columns{include_codes, include_labels};
    check_counts(header);
    write_header_row(header, output, columns);
    const auto tables = resolve_dimensions(header);

    std::vector<std::uint64_t> cell_index(tables.lengths.size(), 0);
    row_writer rows(tables, output, columns);
    std::string line;
    while (std::getline(lines, line)) {
        const auto data = data_of(line);
        std::size_t pos = 0;
        while (pos < data.size()) {
            if (is_blank(data[pos])) {
                ++pos;
                continue;
            }
            const auto start = pos;
            while (pos < data.size() && !is_blank(data[pos])) ++pos;
            const auto token = data.substr(start, pos - start);
            // A suppressed missing value still takes its cell.
            if (!(skip_empty && is_missing(token))) rows.write(cell_index, token);
            if (advance(cell_index, tables.lengths)) return;  // surplus values are ignored
        }
    }
}

}  // namespace tabvane
