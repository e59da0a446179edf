#include "engine/driver.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/cube.h"
#include "engine/header.h"
#include "engine/keyed.h"
#include "engine/text_streambuf.h"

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

void normalize_line_ends(std::string& text) {
    char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t read = text.find('\r');
    if (read == std::string::npos) return;
    std::size_t write = read;
    while (read < size) {
        // `read` stands on a CR; a CR LF pair counts as one line end.
        data[write++] = '\n';
        ++read;
        if (read < size && data[read] == '\n') ++read;
        const void* next_cr = std::memchr(data + read, '\r', size - read);
        const std::size_t next = next_cr ? static_cast<std::size_t>(static_cast<const char*>(next_cr) - data) : size;
        std::memmove(data + write, data + read, next - read);
        write += next - read;
        read = next;
    }
    text.resize(write);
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

}  // namespace

std::size_t read_header(std::string& text, px_header& header) {
    constexpr auto none = std::string::npos;
    // A statement is its lines joined by single spaces: the stretch of text
    // from its first line on, with the line feeds in it made spaces, so it is
    // read in place.
    std::size_t statement_start = none;
    bool quoted = false;  // the parity of the double quotes in every header line so far
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto line_start = pos;
        const auto line_end = std::min(text.find('\n', pos), text.size());
        const auto line = std::string_view(text).substr(line_start, line_end - line_start);
        pos = line_end + 1;

        // Inside a quoted string, a line that begins with DATA= is statement text.
        if (!quoted && line.substr(0, data_keyword.size()) == data_keyword)
            return line_start + data_keyword.size();

        if (statement_start != none) text[line_start - 1] = ' ';
        else if (!line.empty()) statement_start = line_start;
        const bool started_inside = quoted;
        if (odd_quote_count(line)) quoted = !quoted;
        if (!quoted && statement_start != none && statement_ends(line, started_inside)) {
            handle_statement(std::string_view(text).substr(statement_start, line_end - statement_start),
                             header);
            statement_start = none;
        }
    }
    throw std::runtime_error("DATA= section not found in PX file");
}

void convert_stream(std::istream& input, std::ostream& output, bool include_codes,
                    bool include_labels, bool skip_empty) {
    std::string text = read_all(input);
    normalize_line_ends(text);
    px_header header;
    const auto data = std::string_view(text).substr(read_header(text, header));
    if (!header.keys.empty()) {
        write_keyed_cube(header, data, output, include_codes, include_labels, skip_empty);
        return;
    }
    text_streambuf data_buffer(data);
    std::istream lines(&data_buffer);
    write_cube(header, lines, output, include_codes, include_labels, skip_empty);
}

}  // namespace tabvane
