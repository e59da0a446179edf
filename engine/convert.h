// The conversion engine: a PX (PC-Axis) text in, one CSV row per cell out.
//
// Everything is bytes: nothing is decoded, keywords and names compare byte for
// byte, and UTF-8 passes through unchanged. The engine knows nothing of Python.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tabvane {

// A KEYS statement: the data lines begin with this dimension's keys, which are
// its codes or its value labels.
struct key_statement {
    std::string name;
    bool by_codes;
};

// What the header statements say about the cube, owned by one conversion.
struct px_header {
    // Names from every STUB and HEADING statement, in the order the statements occur.
    std::vector<std::string> dimensions;
    // Value labels and codes by dimension name. The first statement for a name
    // makes its entry, also with an empty list; later ones are ignored.
    std::map<std::string, std::vector<std::string>, std::less<>> values;
    std::map<std::string, std::vector<std::string>, std::less<>> codes;
    // KEYS statements in the order they occur, at most one per name. When
    // there are any, each data line holds one combination of keys and its values.
    std::vector<key_statement> keys;
    std::unordered_set<std::string> key_names;
    // LANGUAGE and LANGUAGES: the default language and all that the file has.
    std::string language;
    std::vector<std::string> languages;
    // Every other statement, keyword as written (NOTE[en], TIMEVAL("time"))
    // and value text, in file order; kept only when asked for.
    bool keep_other_statements = false;
    std::vector<std::pair<std::string, std::string>> other_statements;
};

// How the value column shows the tokens of the data section.
enum class marker_mode {
    keep,   // every token as it stands, quotes included
    bare,   // a token wholly in double quotes without them: ".." becomes ..
    empty,  // bare, and the missing symbols, one to six full stops, empty and missing
};

// The mode that "keep", "bare" or "empty" names; none for any other name.
std::optional<marker_mode> marker_mode_named(std::string_view name);

struct convert_options {
    bool include_codes = false;
    bool include_labels = true;
    bool skip_empty = false;
    marker_mode markers = marker_mode::keep;
    // Read the statements of this language (STUB[xx], VALUES[xx](...), ...)
    // in place of the default ones; empty, or the file's own LANGUAGE, reads
    // the default statements.
    std::string language;
    // Called every few thousand cells with the number of cells done, from the
    // converting thread. It may throw to stop the conversion (an interrupt);
    // the exception passes out of convert_text unchanged.
    std::function<void(std::uint64_t cells_done)> on_progress;
};

// The three flags of convert; every other option at its default.
inline convert_options flag_options(bool include_codes, bool include_labels, bool skip_empty) {
    convert_options options;
    options.include_codes = include_codes;
    options.include_labels = include_labels;
    options.skip_empty = skip_empty;
    return options;
}

// Converts the PX file `text` and writes the CSV to `output`: a header row,
// then one row per cell in row-major order, the last dimension varying
// fastest. Each dimension gives a code column, a label column, both or
// neither, as the options ask; the last column is `value`, left empty for a
// missing value ("." or a quoted full stop), whose row `skip_empty` leaves
// out. Every line ends with one LF. LF, CR LF and a lone CR all end a line,
// and a UTF-8 byte-order mark at the start is passed over.
//
// What `output` receives: blocks of up to a few hundred KiB that hold whole
// lines, each ending with its LF; a line longer than a block comes in pieces,
// of which only the last ends with the LF. No LF stands anywhere but at a
// line's end. The output is not flushed.
//
// Throws std::runtime_error, before anything is written, with the messages of
// engine/errors.h: no DATA= line outside double quotes, a dimension whose
// VALUES and CODES differ in length, and for a file with KEYS statements
// (one data line per listed combination of keys; combinations it leaves out
// are cells of value 0) keyed dimensions that are not the leading ones, a key
// not in its dimension, a combination listed twice, a line with the wrong
// number of values, or a cube whose cells cannot be counted, and a language
// that the file does not have. Throws
// output_error at the first write that the output refuses, and stops there.
// Malformed statements, surplus values and missing trailing values are passed
// over without a report.
void convert_text(std::string_view text, std::ostream& output, const convert_options& options);

// convert_text over everything left in `input`, with the three flags.
void convert_stream(std::istream& input, std::ostream& output, bool include_codes,
                    bool include_labels, bool skip_empty);

}  // namespace tabvane
