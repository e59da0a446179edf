#include "engine/driver.h"

#include <algorithm>

#include "engine/cube.h"
#include "engine/errors.h"
#include "engine/header.h"
#include "engine/keyed.h"
#include "engine/text.h"

namespace tabvane {

std::string read_all(std::istream& input) {
    std::string text;
    auto* source = input.rdbuf();
    if (source == nullptr) return text;
    // A file reports what it has left, so the text is usually read in one go
    // into a string of the right size; the extra byte shows the end at once.
    const auto reported = source->in_avail();
    std::size_t capacity = reported > 0 ? static_cast<std::size_t>(reported) + 1 : 65536;
    std::size_t size = 0;
    for (;;) {
        text.resize(capacity);
        size += static_cast<std::size_t>(
            source->sgetn(text.data() + size, static_cast<std::streamsize>(capacity - size)));
        if (size < capacity) break;  // a short read is the end of the stream
        capacity *= 2;
    }
    text.resize(size);
    return text;
}

bool statement_ends(std::string_view line, bool starts_inside_quotes) {
    bool quoted = starts_inside_quotes;
    for (const char c : line) {
        if (c == '"') quoted = !quoted;
        else if (c == ';' && !quoted) return true;
    }
    return false;
}

namespace {

bool odd_quote_count(std::string_view line) { return std::count(line.begin(), line.end(), '"') % 2 != 0; }

constexpr std::string_view data_keyword = "DATA=";

// The statement being read: a view of its one line, or its lines joined by
// single spaces in `joined` once it runs over more than one.
struct statement_text {
    std::string_view first_line;
    std::string joined;
    bool open = false;
    bool spans_lines = false;

    void add(std::string_view line) {
        if (!open) {
            first_line = line;
            open = true;
        } else {
            if (!spans_lines) joined.assign(first_line);
            spans_lines = true;
            joined += ' ';
            joined += line;
        }
    }
    std::string_view text() const { return spans_lines ? std::string_view(joined) : first_line; }
    void clear() {
        open = spans_lines = false;
        joined.clear();  // keeps its storage for the next statement
    }
};

}  // namespace

std::size_t read_header(std::string_view text, px_header& header) {
    statement_text statement;
    bool quoted = false;  // the parity of the double quotes in every header line so far
    for (std::size_t pos = 0; pos < text.size();) {
        const auto line_start = pos;
        const auto line = next_line(text, pos);

        // Inside a quoted string, a line that begins with DATA= is statement text.
        if (!quoted && line.substr(0, data_keyword.size()) == data_keyword)
            return line_start + data_keyword.size();

        // An empty line before a statement starts nothing; inside one it adds a space.
        if (statement.open || !line.empty()) statement.add(line);
        const bool started_inside = quoted;
        if (odd_quote_count(line)) quoted = !quoted;
        if (!quoted && statement.open && statement_ends(line, started_inside)) {
            handle_statement(statement.text(), header);
            statement.clear();
        }
    }
    fail_no_data_section();
}

void convert_text(std::string_view text, std::ostream& output, const convert_options& options) {
    text = without_byte_order_mark(text);
    px_header header;
    const auto data = text.substr(read_header(text, header));
    if (header.keys.empty()) write_cube(header, data, output, options);
    else write_keyed_cube(header, data, output, options);
}

void convert_stream(std::istream& input, std::ostream& output, bool include_codes,
                    bool include_labels, bool skip_empty) {
    convert_options options;
    options.include_codes = include_codes;
    options.include_labels = include_labels;
    options.skip_empty = skip_empty;
    convert_text(read_all(input), output, options);
}

}  // namespace tabvane
