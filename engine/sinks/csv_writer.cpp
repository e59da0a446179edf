#include "engine/sinks/csv_writer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cells/walk.h"
#include "engine/output/block_output.h"
#include "engine/sinks/csv.h"

namespace tabvane {

namespace {

// The columns of one dimension at each of its positions, as they stand in a
// row, each followed by a comma: the escaped code, label or both. All of
// them side by side in one text, so that a long list costs few allocations.
struct field_table {
    std::string text;
    std::vector<std::size_t> ends;

    std::string_view at(std::uint64_t p) const {
        const auto begin = p == 0 ? 0 : ends[p - 1];
        return std::string_view(text).substr(begin, ends[p] - begin);
    }
};

// Every label and code is escaped once, before the first row.
field_table escape_fields(const cube_dimension& dimension, const row_options& rows) {
    field_table fields;
    const auto positions = dimension.length();
    fields.ends.reserve(positions);
    for (std::uint64_t p = 0; p < positions; ++p) {
        if (rows.include_codes) {
            append_csv_escaped(fields.text, item_at(dimension.shown_codes(), p));
            fields.text.push_back(',');
        }
        if (rows.include_labels) {
            append_csv_escaped(fields.text, item_at(dimension.labels, p));
            fields.text.push_back(',');
        }
        fields.ends.push_back(fields.text.size());
    }
    return fields;
}

std::string header_row(const px_cube& cube, const row_options& rows) {
    std::string row;
    bool first = true;
    for (const auto& column : shown_columns(cube.dimensions, rows)) {
        if (!first) row += ',';
        row += csv_escape(column.name);
        first = false;
    }
    return row + ",value\n";
}

// Writes the row of each cell as its value comes, and moves on to the next.
class csv_rows {
public:
    csv_rows(const px_cube& cube, const row_options& chosen, std::ostream& output, const progress_hook& hook)
        : rows(chosen), progress(hook), cursor(cube.dimensions), block(output) {
        if (rows.include_codes || rows.include_labels)
            for (const auto& dimension : cube.dimensions) row_fields.push_back(escape_fields(dimension, rows));
        rebuild_prefix();
        block.append(header_row(cube, rows));
    }

    // Writes the row of the current cell for `raw_token` (none for a missing
    // value under skip_empty) and advances. True once past the last cell.
    bool take_value(std::string_view raw_token) {
        const auto [token, missing] = show_value(raw_token, rows.markers);
        // A suppressed missing value still takes its cell.
        if (missing && rows.skip_empty) return advance();

        const std::string_view field = row_fields.empty() ? std::string_view(",") : row_fields.back().at(cursor.index.back());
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

    // Hands the rows still in the block to the output.
    void finish() { block.flush(); }

private:
    // Moves to the next cell; true once past the last one. Inline: it runs once per cell.
    bool advance() {
        counted.tick(progress);
        const auto changed = cursor.step();
        if (changed == cell_cursor::past_end) return true;
        if (changed + 1 < cursor.index.size()) rebuild_prefix();
        return false;
    }

    // A row larger than the block goes out in pieces rather than being
    // gathered whole: memory stays bounded whatever one value or label holds.
    void write_row_in_pieces(std::string_view field, std::string_view token, bool missing) {
        block.append(prefix);
        block.append(field);
        if (!missing) block.append_escaped(token);
        block.append("\n");
    }

    void rebuild_prefix() {
        prefix.clear();
        for (std::size_t l = 0; l + 1 < row_fields.size(); ++l) prefix += row_fields[l].at(cursor.index[l]);
    }

    const row_options& rows;
    const progress_hook& progress;
    cell_cursor cursor;
    progress_count counted;
    // One table for each dimension; none when neither codes nor labels are shown.
    std::vector<field_table> row_fields;
    // The fields of every dimension but the last, which change only when the
    // walk carries past the last dimension.
    std::string prefix;
    block_output block;
};

}  // namespace

void write_csv(const px_cube& cube, const row_options& rows, std::ostream& output, const progress_hook& progress) {
    csv_rows writer(cube, rows, output, progress);
    walk_values(cube, writer);
    writer.finish();
}

}  // namespace tabvane
