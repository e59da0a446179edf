// The statements of a PX file as the writer puts them down: each one's
// text, its place among the others, and its lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tabvane {

// One item of a statement's value: a text, written in double quotes, or
// an item written as it stands (a number, YES, TLIST(A1)).
struct px_item {
    std::string text;
    bool quoted = true;
};

// One statement, whole, from its keyword to its semicolon, on one line;
// `keyword` and `has_subkeys` give it its place.
struct px_statement {
    std::string keyword;
    bool has_subkeys = false;
    std::string text;
};

// KEYWORD[language]("sub","keys")=item,item; the language and sub-keys
// left out when there are none. An item's text goes out as it is, quotes
// around a quoted one: PX has no escape for a double quote, so the caller
// decides what a text that holds one becomes.
px_statement make_statement(std::string_view keyword, std::string_view language,
                            const std::vector<std::string>& subkeys, const std::vector<px_item>& items);

// A statement as a file wrote it, from its keyword to its semicolon (and
// anything after it on its line), to be written as it stands.
px_statement written_statement(std::string_view text);

// The place of a statement in a file: the format's order of keywords, with
// UNITS of a content after CONTVARIABLE, and keywords the format does not
// know after all it knows. STUB and HEADING share a place, since the cells
// follow the order of their statements; so do the kinds of one note (NOTE
// and NOTEX, ...), which the table lists in file order.
std::size_t keyword_rank(std::string_view keyword, bool has_subkeys);

// The longest line the writer makes where it has a choice.
constexpr std::size_t px_line_width = 256;

// Appends `text`, one statement, as lines of at most `width` bytes, each
// ending with an LF. A line breaks after a comma between items, or in
// place of a space between two quoted strings; with `split_strings`, a
// quoted text too long for a line becomes several quoted strings on lines
// of their own, which a reader joins back into the one text. What a reader
// reads is the same: it joins a statement's lines with single spaces, and
// a space after a comma between items, or between quoted strings, changes
// no item. Where no break is allowed, a line is longer.
void append_wrapped(std::string_view text, bool split_strings, std::string& out, std::size_t width = px_line_width);

}  // namespace tabvane
