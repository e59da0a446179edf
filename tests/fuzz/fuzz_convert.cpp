// libFuzzer target over convert_text. The first byte picks the options, the
// rest is the PX text. Every output is checked against invariants that hold
// for any input; a broken one aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.h"
#include "engine/sinks/csv_writer.h"
#include "engine/table/table.h"
#include "engine/text.h"

namespace {

[[noreturn]] void broken(const char* invariant, std::string_view detail = {}) {
    std::fprintf(stderr, "invariant broken: %s\n%.*s\n", invariant, static_cast<int>(detail.size()),
                 detail.data());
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
};

tabvane::px_cube read_text(std::string_view px, const std::string& language) {
    tabvane::read_options reading;
    reading.language = language;
    return tabvane::read_cube(tabvane::source_as_it_is({tabvane::byte_buffer::borrow(px), {}}), reading);
}

outcome convert(std::string_view px, const fuzz_options& options) {
    bounded_buffer buffer;
    std::ostream output(&buffer);
    output.exceptions(std::ios::badbit);  // lets output_too_large through
    try {
        tabvane::write_csv(read_text(px, options.language), {options.rows, 1}, output);
        return {buffer.text, {}};
    } catch (const output_too_large&) {
        return {{}, {}, true};
    } catch (const std::runtime_error& e) {
        if (!buffer.text.empty()) broken("a failure leaves the output empty", e.what());
        return {{}, e.what()};
    }
}

bool known_failure(std::string_view message) {
    namespace start = tabvane::message_start;
    for (const auto prefix : {start::no_data_section, start::count_mismatch, start::keys, start::language})
        if (message.substr(0, prefix.size()) == prefix) return true;
    return false;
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
bounds count_bounds(std::string_view text, const std::string& language) {
    const auto cube = read_text(text, language);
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

void check_csv(std::string_view px, const std::string& csv, const fuzz_options& options) {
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
    const auto limits = count_bounds(px, options.language);
    if (rows > limits.cells) broken("no more rows than cells", csv);
    if (!limits.keyed && rows > limits.tokens) broken("no more rows than value tokens", csv);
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
    // The first byte picks the options: three flags, the markers mode, a language.
    fuzz_options options;
    options.rows.include_codes = data[0] & 1;
    options.rows.include_labels = data[0] & 2;
    options.rows.skip_empty = data[0] & 4;
    const int markers = (data[0] >> 3) & 3;
    options.rows.markers = markers == 1 ? tabvane::marker_mode::bare
                      : markers == 2 ? tabvane::marker_mode::empty
                                     : tabvane::marker_mode::keep;
    if (data[0] & 32) options.language = "en";
    const std::string_view px(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto result = convert(px, options);
    if (result.too_large) return 0;
    if (result.error.empty()) check_csv(px, result.csv, options);
    else if (!known_failure(result.error)) broken("a failure is one of the system's messages", result.error);

    // CR LF and lone CR mean what LF means, where the input has no CR of its own.
    if (px.find('\r') == std::string_view::npos) {
        for (const char* line_end : {"\r\n", "\r"}) {
            const auto again = convert(with_line_ends(px, line_end), options);
            if (again.csv != result.csv || again.error != result.error || again.too_large)
                broken("line ends do not change the output", line_end);
        }
    }
    return 0;
}
