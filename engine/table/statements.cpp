#include "engine/table/statements.h"

#include <algorithm>

#include "engine/errors.h"
#include "engine/text.h"

namespace tabvane {

namespace {

// A statement that begins as PX statements do: an upper-case keyword (with
// digits, - _ or .), then [, ( or =.
bool looks_like_px(std::string_view statement) {
    const auto head = read_key_head(trim_spaces_and_tabs(statement));
    if (head.keyword.empty() || (head.rest.empty() && !head.has_language)) return false;
    return std::all_of(head.keyword.begin(), head.keyword.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    });
}

bool odd_quote_count(std::string_view line) { return std::count(line.begin(), line.end(), '"') % 2 != 0; }

constexpr std::string_view data_keyword = "DATA=";

// The statement being read: a view of its one line, or its lines joined by
// single spaces once it runs over more than one.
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
    void hand_over(header_statements& header) {
        if (spans_lines) header.statements.emplace_back(header.joined.emplace_back(std::move(joined)));
        else header.statements.push_back(first_line);
        open = spans_lines = false;
        joined.clear();
    }
};

}  // namespace

bool statement_ends(std::string_view line, bool starts_inside_quotes) {
    bool quoted = starts_inside_quotes;
    for (const char c : line) {
        if (c == '"') quoted = !quoted;
        else if (c == ';' && !quoted) return true;
    }
    return false;
}

header_statements split_header(std::string_view text) {
    header_statements header;
    statement_text statement;
    bool quoted = false;  // the parity of the double quotes in every header line so far
    for (std::size_t pos = 0; pos < text.size();) {
        const auto line_start = pos;
        const auto line = next_line(text, pos);

        // Inside a quoted string, a line that begins with DATA= is statement text.
        if (!quoted && line.substr(0, data_keyword.size()) == data_keyword) {
            header.data_start = line_start + data_keyword.size();
            return header;
        }
        // An empty line before a statement starts nothing; inside one it adds a space.
        if (statement.open || !line.empty()) statement.add(line);
        const bool started_inside = quoted;
        if (odd_quote_count(line)) quoted = !quoted;
        if (!quoted && statement.open && statement_ends(line, started_inside)) statement.hand_over(header);
    }
    fail_no_data_section(std::count_if(header.statements.begin(), header.statements.end(), looks_like_px));
}

key_head read_key_head(std::string_view text) {
    key_head head;
    const auto end = std::min(text.find_first_of("[(="), text.size());
    head.keyword = text.substr(0, end);
    head.rest = text.substr(end);
    if (end < text.size() && text[end] == '[') {
        const auto close = text.find(']', end);
        if (close != std::string_view::npos) {
            head.language = text.substr(end + 1, close - end - 1);
            head.has_language = true;
            head.rest = text.substr(close + 1);
        }
    }
    return head;
}

}  // namespace tabvane
