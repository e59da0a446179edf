// libFuzzer target over the engine's two routes: convert (the bytes as they
// are, as CSV) and the reader (a source decoded in a code page, as CSV and as
// columns). The first byte picks the options, the rest is the PX text. Every
// output is checked against invariants that hold for any input; a broken one
// aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.h"
#include "engine/sinks/columns.h"
#include "engine/sinks/csv_writer.h"
#include "engine/sinks/wide_columns.h"
#include "engine/source/encoding.h"
#include "engine/source/gzip.h"
#include "engine/source/source.h"
#include "engine/table/table.h"
#include "engine/text.h"

namespace {

[[noreturn]] void broken(const char* invariant, std::string_view detail = {}) {
    std::fprintf(stderr, "invariant broken: %s\n%.*s\n", invariant, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

struct outcome {
    std::string csv;
    std::string error;
    bool too_large = false;
};

struct output_too_large {};

// Keeps what is written up to a limit. A KEYS file of a few hundred bytes can
// stand for millions of cells of 0; past the limit the input is passed over,
// so the fuzzer keeps its speed.
class bounded_buffer : public std::streambuf {
public:
    std::string text;

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) append(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        text.append(s, static_cast<std::size_t>(n));
        if (text.size() > limit) throw output_too_large{};
        return n;
    }

private:
    void append(char c) {
        text.push_back(c);
        if (text.size() > limit) throw output_too_large{};
    }
    static constexpr std::size_t limit = std::size_t{1} << 22;
};

struct fuzz_options {
    tabvane::row_options rows;
    std::string language;
    std::string encoding;  // the reader's
};

tabvane::px_cube read_text(std::string_view px, const std::string& language) {
    tabvane::read_options reading;
    reading.language = language;
    return tabvane::read_cube(tabvane::source_as_it_is({tabvane::byte_buffer::borrow(px), {}}), reading);
}

tabvane::px_cube read_source(std::string_view px, const fuzz_options& options) {
    tabvane::source_options decoding;
    decoding.encoding = options.encoding;
    tabvane::read_options reading;
    reading.language = options.language;
    return tabvane::read_cube(tabvane::make_source({tabvane::byte_buffer::borrow(px), {}}, decoding), reading);
}

// The CSV of the cube that `read` makes, or the failure of the file.
template <typename reader>
outcome write_csv_of(const reader& read, const fuzz_options& options) {
    bounded_buffer buffer;
    std::ostream output(&buffer);
    output.exceptions(std::ios::badbit);  // lets output_too_large through
    try {
        tabvane::write_csv(read(), {options.rows, 1}, output);
        return {buffer.text, {}};
    } catch (const output_too_large&) {
        return {{}, {}, true};
    } catch (const std::runtime_error& e) {
        if (!buffer.text.empty()) broken("a failure leaves the output empty", e.what());
        return {{}, e.what()};
    }
}

outcome convert(std::string_view px, const fuzz_options& options) {
    return write_csv_of([&] { return read_text(px, options.language); }, options);
}

bool known_failure(std::string_view message) {
    namespace start = tabvane::message_start;
    for (const auto prefix : {start::no_data_section, start::count_mismatch, start::keys, start::language})
        if (message.substr(0, prefix.size()) == prefix) return true;
    return false;
}

// The reader fails also for a file's CODEPAGE that iconv does not know, and
// for bytes that gzip or the code page cannot decode.
bool known_reader_failure(std::string_view message) {
    for (const std::string_view prefix : {"Unknown encoding '", "Input is not valid "})
        if (message.substr(0, prefix.size()) == prefix) return true;
    return known_failure(message);
}

// Splits one CSV record, undoing the quoting; false when it is not valid CSV.
bool parse_record(std::string_view line, std::vector<std::string>& fields) {
    fields.assign(1, {});
    std::size_t i = 0;
    while (i <= line.size()) {
        auto& field = fields.back();
        if (i < line.size() && line[i] == '"') {
            for (++i;; ++i) {
                if (i == line.size()) return false;
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field.push_back('"');
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    field.push_back(line[i]);
                }
            }
            if (i < line.size() && line[i] != ',') return false;
        } else {
            while (i < line.size() && line[i] != ',') {
                if (line[i] == '"') return false;
                field.push_back(line[i++]);
            }
        }
        if (i == line.size()) return true;
        ++i;
        fields.emplace_back();
    }
    return true;
}

std::uint64_t saturating_times(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

struct bounds {
    std::uint64_t cells = 1;
    std::uint64_t tokens = 0;
    bool keyed = false;
};

// The cube's size and the values after DATA=, as an independent count.
bounds count_bounds(const tabvane::px_cube& cube) {
    bounds b;
    b.keyed = cube.is_keyed();
    for (const auto& dimension : cube.dimensions) b.cells = saturating_times(b.cells, dimension.length());
    for (std::size_t pos = 0; pos < cube.data.size();) {
        const auto line = tabvane::before_first_semicolon(tabvane::next_line(cube.data, pos));
        std::size_t at = 0;
        while (!tabvane::next_token(line, at).empty()) ++b.tokens;
    }
    return b;
}

void check_csv(const std::string& csv, const fuzz_options& options, const bounds& limits) {
    const bool markers_kept = options.rows.markers == tabvane::marker_mode::keep;
    if (csv.empty() || csv.back() != '\n') broken("the output ends with an LF", csv);
    std::vector<std::string> fields;
    std::size_t header_fields = 0;
    std::uint64_t rows = 0;
    for (std::size_t pos = 0; pos < csv.size();) {
        const auto end = csv.find('\n', pos);
        const auto line = std::string_view(csv).substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') broken("no CR before a line's LF", line);
        if (!parse_record(line, fields)) broken("every line is a valid CSV record", line);
        if (pos == 0) {
            header_fields = fields.size();
            if (fields.back() != "value") broken("the header row ends with value", line);
        } else {
            ++rows;
            if (fields.size() != header_fields) broken("data rows have the header's fields", line);
            const auto& value = fields.back();
            if (value.find_first_of(" \t\r\n;") != std::string::npos || value == "." ||
                (markers_kept && value == "\".\""))
                broken("the last field is a value token or empty", line);
        }
        pos = end + 1;
    }
    if (rows > limits.cells) broken("no more rows than cells", csv);
    if (!limits.keyed && rows > limits.tokens) broken("no more rows than value tokens", csv);
}

struct columns_outcome {
    std::optional<tabvane::table_columns> table;
    bounds limits;
    std::string error;
};

// The columns of the reader's cube, values as text, with the cube's bounds.
columns_outcome collect(std::string_view px, const fuzz_options& options) {
    try {
        const auto cube = read_source(px, options);
        tabvane::column_options wanted;
        wanted.rows = options.rows;
        wanted.text_values = true;
        return {tabvane::collect_columns(cube, wanted), count_bounds(cube), {}};
    } catch (const std::runtime_error& e) {
        return {std::nullopt, {}, e.what()};
    }
}

std::string_view string_at(const tabvane::string_column& strings, std::uint64_t i) {
    const auto from = static_cast<std::size_t>(strings.offsets[i]);
    return std::string_view(strings.data).substr(from, static_cast<std::size_t>(strings.offsets[i + 1]) - from);
}

bool bit_at(const tabvane::column_bytes& mask, std::uint64_t row) {
    return (static_cast<unsigned char>(mask.data()[row / 8]) >> (row % 8)) & 1;
}

std::int64_t offset_at(const tabvane::table_columns& table, std::uint64_t row) {
    std::int64_t offset = 0;
    std::memcpy(&offset, table.text_offsets.data() + row * sizeof offset, sizeof offset);
    return offset;
}

std::string_view text_at(const tabvane::table_columns& table, std::uint64_t row) {
    const auto from = offset_at(table, row);
    return std::string_view(table.text_data.data() + from, static_cast<std::size_t>(offset_at(table, row + 1) - from));
}

std::uint32_t index_at(const tabvane::dictionary_column& column, std::uint64_t row) {
    const char* at = column.indices.data() + row * static_cast<std::uint64_t>(column.width);
    if (column.width == 1) return static_cast<unsigned char>(*at);
    if (column.width == 2) {
        std::uint16_t narrow = 0;
        std::memcpy(&narrow, at, 2);
        return narrow;
    }
    std::uint32_t wide = 0;
    std::memcpy(&wide, at, 4);
    return wide;
}

// The shown columns' names, or the one empty field that stands for none.
void check_column_names(const tabvane::table_columns& table, const std::vector<std::string>& fields,
                        std::string_view line) {
    const auto shown = table.dimensions.empty() ? 1 : table.dimensions.size();
    if (fields.size() != shown + 1) broken("the CSV has a field for each column", line);
    for (std::size_t c = 0; c < table.dimensions.size(); ++c)
        if (fields[c] != table.dimensions[c].name) broken("the columns are named as the CSV's header", line);
}

void check_column_row(const tabvane::table_columns& table, std::uint64_t row, const std::vector<std::string>& fields,
                      std::string_view line) {
    for (std::size_t c = 0; c < table.dimensions.size(); ++c) {
        const auto& column = table.dimensions[c];
        const auto index = index_at(column, row);
        if (index >= column.dictionary.size() || string_at(column.dictionary, index) != fields[c])
            broken("each row's dictionary item is the CSV's field", line);
    }
    const bool valid = bit_at(table.validity, row);
    const auto text = text_at(table, row);
    if (valid ? text != fields.back() : !(text.empty() && fields.back().empty()))
        broken("the text value is the value field, null where it is empty", line);
}

// The columns hold the CSV's data rows, no more and no fewer.
void check_columns(const tabvane::table_columns& table, const std::string& csv) {
    const auto rows = table.rows;
    for (const auto& column : table.dimensions)
        if (column.indices.size != rows * static_cast<std::uint64_t>(column.width))
            broken("each dimension column has an index a row", column.name);
    if (table.text_offsets.size != (rows + 1) * sizeof(std::int64_t) || table.validity.size < (rows + 7) / 8)
        broken("the values have a text and a bit a row");
    std::uint64_t nulls = 0;
    for (std::uint64_t r = 0; r < rows; ++r) nulls += !bit_at(table.validity, r);
    if (nulls != table.null_count) broken("the null count counts the null values");
    std::vector<std::string> fields;
    std::uint64_t row = 0;
    for (std::size_t pos = 0; pos < csv.size();) {
        const auto end = csv.find('\n', pos);
        const auto line = std::string_view(csv).substr(pos, end - pos);
        parse_record(line, fields);
        if (pos == 0) {
            check_column_names(table, fields, line);
        } else {
            if (row >= rows) broken("the columns hold as many rows as the CSV", line);
            check_column_row(table, row++, fields, line);
        }
        pos = end + 1;
    }
    if (row != rows) broken("the columns hold as many rows as the CSV", csv);
}

std::uint64_t line_count(const std::string& text) {
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

void check_extra(const tabvane::text_column& extra, std::uint64_t rows) {
    if (extra.indices.size != rows * 4) broken("an extra column has an index a row", extra.name);
    std::uint64_t nulls = 0;
    for (std::uint64_t r = 0; r < rows; ++r) {
        if (!bit_at(extra.validity, r)) {
            ++nulls;
            continue;
        }
        std::uint32_t index = 0;
        std::memcpy(&index, extra.indices.data() + r * 4, 4);
        if (index >= extra.dictionary.size()) broken("an extra column's index is in its dictionary", extra.name);
    }
    if (nulls != extra.null_count) broken("an extra column's null count counts its nulls", extra.name);
}

// The table's meaning never fails a file that reads: symbols, dates, units
// and notes give the rows of the plain table, each column whole.
void check_meaning(std::string_view px, const fuzz_options& options, const std::string& plain_csv) {
    auto with_meaning = options;
    with_meaning.rows.symbols = true;
    with_meaning.rows.time_dates = true;
    const auto csv = write_csv_of([&] { return read_source(px, with_meaning); }, with_meaning);
    if (csv.too_large) return;
    if (!csv.error.empty()) broken("symbols and dates fail no file that reads", csv.error);
    if (line_count(csv.csv) != line_count(plain_csv)) broken("symbols and dates keep every row", csv.csv);
    const auto cube = read_source(px, with_meaning);
    tabvane::column_options wanted;
    wanted.rows = with_meaning.rows;
    wanted.units = true;
    wanted.notes = true;
    const auto table = tabvane::collect_columns(cube, wanted);
    if (table.rows + 1 != line_count(csv.csv)) broken("the columns with meaning hold the CSV's rows");
    if (table.extras.size() != 3) broken("symbol, unit and note columns");
    for (const auto& extra : table.extras) check_extra(extra, table.rows);
    for (const auto& column : table.dimensions)
        if (column.dates && column.indices.size != table.rows * 4) broken("a date column has a day a row", column.name);
}

// The wide CSV of a file that reads: no more lines than the long one, the
// same bytes on several threads cut into small pieces, and its rows in the
// wide columns.
void check_wide(std::string_view px, const fuzz_options& options, const std::string& long_csv) {
    auto wide = options;
    wide.rows.layout = tabvane::table_layout::wide_rows;
    const auto one = write_csv_of([&] { return read_source(px, wide); }, wide);
    if (one.too_large) return;
    if (!one.error.empty()) {
        if (one.error != "HEADING has too many combinations for the wide layout")
            broken("the wide layout fails no file that reads", one.error);
        return;
    }
    if (line_count(one.csv) > line_count(long_csv)) broken("a wide row holds one cell or more", one.csv);
    bounded_buffer buffer;
    std::ostream output(&buffer);
    tabvane::csv_options threads{wide.rows, 3};
    threads.piece_bytes = 7;
    try {
        tabvane::write_csv(read_source(px, wide), threads, output);
    } catch (const output_too_large&) {
        return;
    }
    if (buffer.text != one.csv) broken("the wide CSV is the same on three threads", buffer.text);
    tabvane::column_options columns;
    columns.rows = wide.rows;
    const auto table = tabvane::collect_wide_columns(read_source(px, wide), columns);
    if (table.rows + 1 != line_count(one.csv)) broken("the wide columns hold the wide CSV's rows", one.csv);
    for (const auto& values : table.values)
        if (values.rows != table.rows) broken("every wide value column has a value a row", one.csv);
}

// Where the reader's text is the bytes as they are, it reads them as convert does.
bool reads_as_convert(std::string_view px, const std::string& encoding) {
    if (tabvane::is_gzip(px)) return false;
    return encoding == "keep" || ((encoding == "auto" || encoding == "utf-8") && tabvane::is_valid_utf8(px, {}));
}

// The reader: the source decoded, the cube read twice, once for the CSV and
// once for the columns, which must fail alike or agree.
void check_reader(std::string_view px, const fuzz_options& options, const outcome& converted) {
    const auto csv = write_csv_of([&] { return read_source(px, options); }, options);
    if (csv.too_large) return;
    if (reads_as_convert(px, options.encoding) && (csv.csv != converted.csv || csv.error != converted.error))
        broken("the reader gives the CSV of convert for the same text", csv.error);
    const auto columns = collect(px, options);
    if (csv.error != columns.error) broken("the CSV and the columns fail alike", csv.error + " | " + columns.error);
    if (!csv.error.empty()) {
        if (!known_reader_failure(csv.error)) broken("a failure is one of the system's messages", csv.error);
        return;
    }
    check_csv(csv.csv, options, columns.limits);
    if (options.encoding != "keep" && !tabvane::is_valid_utf8(csv.csv, {}))
        broken("a decoded source gives a UTF-8 CSV", csv.csv);
    check_columns(*columns.table, csv.csv);
    check_meaning(px, options, csv.csv);
    check_wide(px, options, csv.csv);
}

std::string with_line_ends(std::string_view text, std::string_view line_end) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out.append(line_end);
        else out.push_back(c);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the options: three flags, the markers mode, a
    // language; its top three bits, the language's among them, the reader's
    // encoding, so that windows-1252 comes only with the language and cp850
    // only without.
    static const char* const encodings[] = {"keep", "auto", "utf-8", "windows-1252", "cp850"};
    fuzz_options options;
    options.rows.include_codes = data[0] & 1;
    options.rows.include_labels = data[0] & 2;
    options.rows.skip_empty = data[0] & 4;
    const int markers = (data[0] >> 3) & 3;
    options.rows.markers = markers == 1   ? tabvane::marker_mode::bare
                           : markers == 2 ? tabvane::marker_mode::empty
                                          : tabvane::marker_mode::keep;
    if (data[0] & 32) options.language = "en";
    options.encoding = encodings[(data[0] >> 5) % 5];
    const std::string_view px(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto result = convert(px, options);
    if (result.too_large) return 0;
    if (result.error.empty()) check_csv(result.csv, options, count_bounds(read_text(px, options.language)));
    else if (!known_failure(result.error)) broken("a failure is one of the system's messages", result.error);

    // CR LF and lone CR mean what LF means, where the input has no CR of its own.
    if (px.find('\r') == std::string_view::npos) {
        for (const char* line_end : {"\r\n", "\r"}) {
            const auto again = convert(with_line_ends(px, line_end), options);
            if (again.csv != result.csv || again.error != result.error || again.too_large)
                broken("line ends do not change the output", line_end);
        }
    }
    check_reader(px, options, result);
    return 0;
}
