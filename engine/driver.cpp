#include "engine/driver.h"

#include <algorithm>
#include <unordered_map>

#include "engine/cube.h"
#include "engine/errors.h"
#include "engine/header.h"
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

std::size_t read_header(std::string_view text, px_header& header, px_header* translated,
                        std::string_view language) {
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
            if (translated) handle_statement(statement.text(), *translated, language);
            statement.clear();
        }
    }
    fail_no_data_section();
}

namespace {

using list_map = std::map<std::string, std::vector<std::string>, std::less<>>;

// The list that `language` gives the dimension, or else the default
// language's list for the dimension at the same position.
void take_list(list_map& merged, const std::string& name, const list_map& own, const list_map& fallback,
               const std::string* fallback_name) {
    if (const auto found = own.find(name); found != own.end()) merged.try_emplace(name, found->second);
    else if (fallback_name == nullptr) return;
    else if (const auto other = fallback.find(trim_px(*fallback_name)); other != fallback.end())
        merged.try_emplace(name, other->second);
}

px_header merge_language(const px_header& base, const px_header& translated) {
    px_header merged;
    merged.dimensions = translated.dimensions.empty() ? base.dimensions : translated.dimensions;
    for (std::size_t d = 0; d < merged.dimensions.size(); ++d) {
        const std::string name(trim_px(merged.dimensions[d]));
        const auto* base_name = d < base.dimensions.size() ? &base.dimensions[d] : nullptr;
        take_list(merged.values, name, translated.values, base.values, base_name);
        take_list(merged.codes, name, translated.codes, base.codes, base_name);
    }
    if (!translated.keys.empty()) {
        merged.keys = translated.keys;
        merged.key_names = translated.key_names;
        return merged;
    }
    // The default KEYS statements, each moved to the name at its dimension's
    // position. Two of them may meet on one name there: the first counts, as
    // for the statements of one language.
    std::unordered_map<std::string_view, std::size_t> position;
    for (std::size_t d = base.dimensions.size(); d-- > 0;) position[base.dimensions[d]] = d;
    for (const auto& key : base.keys) {
        const auto found = position.find(key.name);
        const bool moved = found != position.end() && found->second < merged.dimensions.size();
        auto name = moved ? merged.dimensions[found->second] : key.name;
        if (merged.key_names.insert(name).second) merged.keys.push_back({std::move(name), key.by_codes});
    }
    return merged;
}

void check_language(const px_header& header, const std::string& language) {
    if (std::find(header.languages.begin(), header.languages.end(), language) != header.languages.end()) return;
    std::string available = header.language;
    for (const auto& other : header.languages)
        if (other != header.language) available += (available.empty() ? "" : ", ") + other;
    fail_unknown_language(language, available.empty() ? "none" : available);
}

}  // namespace

header_and_data read_in_language(std::string_view text, std::string_view language, bool keep_other_statements) {
    text = without_byte_order_mark(text);
    header_and_data read;
    read.header.keep_other_statements = keep_other_statements;
    if (language.empty()) {
        read.data = text.substr(read_header(text, read.header));
        return read;
    }
    px_header translated;
    read.data = text.substr(read_header(text, read.header, &translated, language));
    // The file's own default language reads as without the option.
    if (language == read.header.language) return read;
    check_language(read.header, std::string(language));
    auto merged = merge_language(read.header, translated);
    merged.language = read.header.language;
    merged.languages = std::move(read.header.languages);
    merged.other_statements = std::move(read.header.other_statements);
    read.header = std::move(merged);
    return read;
}

void convert_text(std::string_view text, std::ostream& output, const convert_options& options) {
    auto read = read_in_language(text, options.language, false);
    write_cube(read.header, read.data, output, options);
}

void convert_stream(std::istream& input, std::ostream& output, bool include_codes,
                    bool include_labels, bool skip_empty) {
    convert_text(read_all(input), output, flag_options(include_codes, include_labels, skip_empty));
}

}  // namespace tabvane
