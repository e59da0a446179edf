// Path mode: convert reads one file and writes another.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "engine/files.h"

namespace tabvane {

// A path with a NUL in it would be cut there by the system: refused, as
// open() refuses it, before any file is touched.
void refuse_embedded_null(const std::string& path);

// Converts the file at `input_path` into the file at `output_path`. Takes the
// paths as UTF-8 text and is called with the interpreter lock held; it
// releases the lock while it reads, converts and writes.
void convert_paths(const std::string& input_path, const std::string& output_path,
                   bool include_codes, bool include_labels, bool skip_empty);

// Runs `write` on a stream into the file at `path`, which must not be the
// file `origin` came from; called with the interpreter lock released. An
// existing file is cut only when the first byte is written; a failed write
// or close is "Failed to write output file".
void write_to_path(const std::string& path, const input_file& origin,
                   const std::function<void(std::ostream&)>& write);

}  // namespace tabvane
