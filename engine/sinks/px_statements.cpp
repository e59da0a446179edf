/*
 * Builds the text of PX statements, ranks their keywords for their place in a file, and wraps a
 * statement into lines. make_statement and written_statement yield a px_statement, whose keyword
 * and has_subkeys suit keyword_rank and whose text suits append_wrapped. There atom_scanner cuts
 * the text into atoms, stretches that stay unbroken, and line_filler places them in turn, counting
 * the bytes on the current line. An atom longer than a line is split inside its string only if the
 * caller allows it and its item is quoted strings alone.
 */
#include "engine/sinks/px_statements.h"

#include <algorithm>

#include "engine/table/statements.h"
#include "engine/text.h"

namespace tabvane {

namespace {

// The format's order of keywords. Keywords on one line share a place.
constexpr std::string_view keyword_order[] = {"CHARSET",
                                              "AXIS-VERSION",
                                              "CODEPAGE",
                                              "LANGUAGE",
                                              "LANGUAGES",
                                              "CREATION-DATE",
                                              "NEXT-UPDATE",
                                              "PX-SERVER",
                                              "DIRECTORY-PATH",
                                              "UPDATE-FREQUENCY",
                                              "TABLEID",
                                              "SYNONYMS",
                                              "DEFAULT-GRAPH",
                                              "DECIMALS",
                                              "SHOWDECIMALS",
                                              "ROUNDING",
                                              "MATRIX",
                                              "AGGREGALLOWED",
                                              "AUTOPEN",
                                              "SUBJECT-CODE",
                                              "SUBJECT-AREA",
                                              "CONFIDENTIAL",
                                              "COPYRIGHT",
                                              "DESCRIPTION",
                                              "TITLE",
                                              "DESCRIPTIONDEFAULT",
                                              "CONTENTS",
                                              "UNITS",
                                              "STUB HEADING",
                                              "CONTVARIABLE",
                                              "VALUES",
                                              "TIMEVAL",
                                              "CODES",
                                              "DOUBLECOLUMN",
                                              "PRESTEXT",
                                              "DOMAIN",
                                              "VARIABLE-TYPE",
                                              "VARIABLECODE",
                                              "HIERARCHIES",
                                              "HIERARCHYLEVELS",
                                              "HIERARCHYLEVELSOPEN",
                                              "HIERARCHYNAMES",
                                              "MAP",
                                              "PARTITIONED",
                                              "ELIMINATION",
                                              "PRECISION",
                                              "UNITS()",  // a content's unit, after CONTVARIABLE
                                              "LAST-UPDATED",
                                              "STOCKFA",
                                              "CFPRICES",
                                              "DAYADJ",
                                              "SEASADJ",
                                              "CONTACT",
                                              "REFPERIOD",
                                              "BASEPERIOD",
                                              "DATABASE",
                                              "SOURCE",
                                              "SURVEY",
                                              "LINK",
                                              "INFOFILE",
                                              "FIRST-PUBLISHED",
                                              "META-ID",
                                              "OFFICIAL-STATISTICS",
                                              "INFO",
                                              "NOTEX NOTE",
                                              "VALUENOTEX VALUENOTE",
                                              "CELLNOTEX CELLNOTE DATANOTECELL",
                                              "DATASYMBOL1",
                                              "DATASYMBOL2",
                                              "DATASYMBOL3",
                                              "DATASYMBOL4",
                                              "DATASYMBOL5",
                                              "DATASYMBOL6",
                                              "DATASYMBOLSUM",
                                              "DATASYMBOLNIL",
                                              "DATANOTESUM",
                                              "DATANOTE",
                                              "KEYS",
                                              "ATTRIBUTE-ID",
                                              "ATTRIBUTE-TEXT",
                                              "ATTRIBUTES"};

// Compares whole words, so NOTE matches the second word of "NOTEX NOTE" and not the start of the
// first. At the last word find gives npos, which min turns into the end of the place.
bool names(std::string_view place, std::string_view keyword) {
    for (std::size_t start = 0; start <= place.size();) {
        const auto end = std::min(place.find(' ', start), place.size());
        if (place.substr(start, end - start) == keyword) return true;
        start = end + 1;
    }
    return false;
}

// A stretch of a statement that stays on one line.
struct atom {
    // Offsets into the scanned text, end exclusive; an atom means nothing without that text.
    std::size_t begin = 0;
    std::size_t end = 0;
    bool after_space = false;      // a space stood before it: a line break takes its place
    std::size_t strings = 0;       // quoted strings of the value that it holds
    std::size_t string_begin = 0;  // the last of them, quotes included
    std::size_t string_end = 0;
    bool plain_piece = false;  // its item is made of quoted strings alone
};

// The atoms of a statement: breaks come after a comma between items and at
// a space between two quoted strings of the value. Parentheses in a value
// (TLIST(A1,"2001"-"2011")) hold one item, as the reader takes them.
class atom_scanner {
public:
    explicit atom_scanner(std::string_view statement) : text(statement) {}

    // Works once per scanner, since the atoms are moved out. After a semicolon end_piece does
    // nothing and close_atom stores the last atom; without one, the last item is judged here.
    // `VALUES("a")="x","y";` gives the atoms `VALUES("a")="x",` and `"y";`.
    std::vector<atom> scan() {
        for (std::size_t i = 0; i < text.size(); ++i) step(i);
        end_piece(text.size());
        close_atom(text.size(), false);
        return std::move(atoms);
    }

private:
    void step(std::size_t i) {
        const char c = text[i];
        if (c == '"') {
            quote(i);
            return;
        }
        if (quoted) return;
        if (c == '(') ++depth;
        else if (c == ')' && depth > 0) --depth;
        // Depth is counted before the value too, so an equals sign or comma among the sub-keys
        // separates nothing.
        if (depth > 0) return;
        if (!in_value) {
            if (c == '=') {
                in_value = true;
                piece_begin = i + 1;
                piece_first = atoms.size();
            }
        } else if (c == ',') {
            // end_piece must come first: it marks the open atom, which close_atom then stores and
            // resets. The item ends before the comma, but the atom includes it, so the comma stays
            // at the end of its line.
            end_piece(i);
            close_atom(i + 1, false);
            piece_begin = i + 1;
            piece_first = atoms.size();
        } else if (c == ';') {
            end_piece(i);
            // The atom stays open, which keeps the semicolon on the last item's line.
            in_value = false;
        } else if (c == ' ' && i > 0 && text[i - 1] == '"' && next_is_quote(i + 1)) {
            close_atom(i, true);
        }
    }

    // Spaces, then a quoted string: the spaces after the first stay before it.
    bool next_is_quote(std::size_t i) const {
        while (i < text.size() && text[i] == ' ') ++i;
        return i < text.size() && text[i] == '"';
    }

    void quote(std::size_t i) {
        quoted = !quoted;
        // Sub-keys and strings in parentheses are not counted, so they are not taken for text that
        // may be split.
        if (!in_value || depth > 0) return;
        if (quoted) {
            open.string_begin = i;
        } else {
            open.string_end = i + 1;
            ++open.strings;
        }
    }

    void close_atom(std::size_t end, bool space_follows) {
        open.end = end;
        if (open.end > open.begin) atoms.push_back(open);
        open = atom{};
        open.begin = space_follows ? end + 1 : end;
        open.after_space = space_follows;
    }

    // An item of the value ends: its atoms learn whether it is quoted
    // strings alone, which a reader joins into one text.
    void end_piece(std::size_t end) {
        if (!in_value) return;
        // `"a" "b"` is plain; `"2001"-"2011"` is not, because of the hyphen outside the quotes,
        // nor is an item whose last quote stays open.
        const auto piece = trim_spaces_and_tabs(text.substr(piece_begin, end - piece_begin));
        bool inside = false;
        bool plain = !piece.empty() && piece.front() == '"';
        for (const char c : piece) {
            if (c == '"') inside = !inside;
            else if (!inside && c != ' ' && c != '\t') plain = false;
        }
        plain = plain && !inside;
        // Atoms closed at a space within this item were stored before its end was known, so they
        // are marked now, from piece_first on.
        for (auto a = piece_first; a < atoms.size(); ++a) atoms[a].plain_piece = plain;
        open.plain_piece = plain;
    }

    std::string_view text;
    std::vector<atom> atoms;
    atom open;
    bool quoted = false;
    bool in_value = false;
    int depth = 0;
    std::size_t piece_begin = 0;
    std::size_t piece_first = 0;
};

// The longest start of `text` of at most `room` bytes that ends between
// characters, after a space where one stands in its second half.
std::size_t cut_at(std::string_view text, std::size_t room) {
    if (text.size() <= room) return text.size();
    // The byte at `cut` would begin the next piece, so the cut moves back while that is a UTF-8
    // continuation byte. A text longer than the room always yields at least 1, without which the
    // loop in split_string would not end.
    auto cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // A character wider than the room goes whole.
    if (cut == 0) return std::max<std::size_t>(1, utf8_sequence_length(text));
    // The space stays with the first piece, as the pieces are joined without a gap. With a cut of
    // 16, a space at index 10 gives 11; one at index 5 would give 6, not above 8, so the cut stays
    // at 16.
    const auto space = text.rfind(' ', cut - 1);
    if (space != std::string_view::npos && space + 1 > cut / 2) return space + 1;
    return cut;
}

// Keeps `used` equal to the bytes on the current line, which is why text goes through put. The
// output must outlive the filler; atoms come in text order, then finish once.
class line_filler {
public:
    line_filler(std::string& output, std::size_t line_width) : out(output), width(line_width) {}

    void add(std::string_view text, const atom& a, bool may_split) {
        const auto piece = text.substr(a.begin, a.end - a.begin);
        // With 250 of 256 bytes used, an atom of 6 bytes fits, but not if a space has to precede
        // it.
        const bool fits = used + (a.after_space ? 1 : 0) + piece.size() <= width;
        if (used > 0 && !fits) new_line();
        else if (a.after_space) put(" ");
        if (!may_split || used + piece.size() <= width) {
            put(piece);
            return;
        }
        // Relies on the atom holding exactly one string, whose offsets include its quotes. For a
        // long title this writes `TITLE=`, then the pieces, then the semicolon behind the last
        // one.
        put(text.substr(a.begin, a.string_begin - a.begin));
        split_string(text.substr(a.string_begin + 1, a.string_end - a.string_begin - 2));
        put(text.substr(a.string_end, a.end - a.string_end));
    }

    void finish() { out += '\n'; }

private:
    // Each piece a quoted string; the reader joins them back without a gap.
    void split_string(std::string_view content) {
        constexpr std::size_t least = 16;
        do {
            // The 2 stands for the quotes. At width 256 a piece may start after at most 238 used
            // bytes, since 238 + 2 + 16 = 256.
            if (used > 0 && used + 2 + least > width) new_line();
            // min keeps the unsigned subtraction from wrapping on a full line. After `TITLE=` the
            // room is 256 - 8 = 248; at widths below 18, `least` still allows 16 bytes.
            const auto room = width - std::min(width, used + 2);
            const auto cut = cut_at(content, std::max(room, least));
            put("\"");
            put(content.substr(0, cut));
            put("\"");
            content.remove_prefix(cut);
            if (!content.empty()) new_line();
        } while (!content.empty());
    }

    // Expects text without a newline, since `used` is reset in new_line alone.
    void put(std::string_view text) {
        out += text;
        used += text.size();
    }
    void new_line() {
        out += '\n';
        used = 0;
    }

    std::string& out;
    std::size_t width;
    std::size_t used = 0;
};

}  // namespace

px_statement make_statement(std::string_view keyword, std::string_view language,
                            const std::vector<std::string>& subkeys, const std::vector<px_item>& items) {
    // UNITS with language en, sub-key A and a quoted item kg becomes `UNITS[en]("A")="kg";`. An
    // empty item list leaves nothing between the equals sign and the semicolon.
    px_statement statement{std::string(keyword), !subkeys.empty(), std::string(keyword)};
    auto& text = statement.text;
    if (!language.empty()) text.append("[").append(language).append("]");
    for (std::size_t s = 0; s < subkeys.size(); ++s)
        text.append(s == 0 ? "(\"" : ",\"").append(subkeys[s]).append("\"");
    if (!subkeys.empty()) text += ')';
    text += '=';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ',';
        if (items[i].quoted) text.append("\"").append(items[i].text).append("\"");
        else text += items[i].text;
    }
    text += ';';
    return statement;
}

// Only the copy used to read the head is trimmed; the stored text keeps its bytes. If nothing
// follows the keyword, substr gives an empty view and has_subkeys is false.
px_statement written_statement(std::string_view text) {
    const auto head = read_key_head(trim_spaces_and_tabs(text));
    return {std::string(trim_px(head.keyword)), trim_spaces_and_tabs(head.rest).substr(0, 1) == "(", std::string(text)};
}

// The rank is an index into keyword_order, so moving an entry moves statements in the file.
// CODEPAGE has rank 2, and ordered_lines puts lower ranks ahead of its own CODEPAGE line. An
// unknown keyword gets the number of entries, one past the last rank.
std::size_t keyword_rank(std::string_view keyword, bool has_subkeys) {
    const std::size_t known = std::size(keyword_order);
    if (keyword == "UNITS" && has_subkeys) keyword = "UNITS()";
    for (std::size_t rank = 0; rank < known; ++rank)
        if (names(keyword_order[rank], keyword)) return rank;
    return known;
}

void append_wrapped(std::string_view text, bool split_strings, std::string& out, std::size_t width) {
    line_filler lines(out, width);
    // An atom records the offsets of its last string only, so one with several is kept whole:
    // `"a""b"` has no space to break at and counts two.
    for (const auto& a : atom_scanner(text).scan())
        lines.add(text, a, split_strings && a.strings == 1 && a.plain_piece);
    lines.finish();
}

}  // namespace tabvane
