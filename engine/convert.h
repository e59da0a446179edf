// convert: the exact function. A PX text in UTF-8, byte for byte, to one CSV
// row per cell, through the same pipeline as every other surface.
#pragma once

#include <istream>
#include <ostream>
#include <string_view>

#include "engine/cells/rows.h"
#include "engine/progress.h"

namespace tabvane {

// The three flags of convert; every other row option at its default.
inline row_options flag_options(bool include_codes, bool include_labels, bool skip_empty) {
    row_options rows;
    rows.include_codes = include_codes;
    rows.include_labels = include_labels;
    rows.skip_empty = skip_empty;
    return rows;
}

// Reads the PX file `text` as it is (nothing is decoded, so UTF-8 passes
// through unchanged and names compare byte for byte) in its default
// language, then writes its CSV to `output` as write_csv does. Every failure
// of read_cube is thrown before anything is written; output_error at the
// first write that the output refuses. LF, CR LF and a lone CR all end a
// line, and a UTF-8 byte-order mark at the start is passed over.
void convert_text(std::string_view text, std::ostream& output, const row_options& rows,
                  const progress_hook& progress = {});

// convert_text over everything left in `input`, with the three flags.
void convert_stream(std::istream& input, std::ostream& output, bool include_codes, bool include_labels,
                    bool skip_empty);

}  // namespace tabvane
