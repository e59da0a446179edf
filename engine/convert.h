// The conversion engine: a PX (PC-Axis) text stream in, one CSV row per cell out.
//
// Everything is bytes: nothing is decoded, keywords and names compare byte for
// byte, and UTF-8 passes through unchanged. The engine knows nothing of Python.
#pragma once

#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace tabvane {

// What the header statements say about the cube, owned by one conversion.
// A KEYS statement: the data lines begin with this dimension's keys, which are
// its codes or its value labels.
struct key_statement {
    std::string name;
    bool by_codes;
};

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
};

// Converts the PX file held in `input` (from its current position to its end)
// and writes the CSV to `output`: a header row, then one row per cell in
// row-major order, the last dimension varying fastest. Each dimension gives a
// code column, a label column, both or neither, as the flags ask; the last
// column is `value`, left empty for a missing value ("." or a quoted full
// stop), whose row `skip_empty` leaves out. Every line ends with one LF.
//
// Throws std::runtime_error with
//   "DATA= section not found in PX file" when no line begins with DATA= outside
//   double quotes, and
//   "VALUES and CODES count mismatch for dimension '<name>': <n> values vs <m> codes"
//   when a dimension's two lists differ in length;
// in both cases before anything is written. A file with KEYS statements has
// one data line per listed combination of keys; combinations it leaves out
// are cells of value 0. Such a file fails, also before anything is written,
// when its keyed dimensions are not the leading ones, a key is not in its
// dimension, a combination is listed twice or a line has the wrong number of
// values. Malformed statements, surplus
// values and missing trailing values are passed over without a report. The
// output stream's state is never examined and it is never flushed.
void convert_stream(std::istream& input, std::ostream& output, bool include_codes,
                    bool include_labels, bool skip_empty);

}  // namespace tabvane
