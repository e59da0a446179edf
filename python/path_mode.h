// Path mode: convert reads one file and writes another; to_csv writes a
// table into a file.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "engine/source/files.h"

namespace tabvane {

// Converts the file at `input_path` into the file at `output_path` (both as
// path_bytes gives them). Called with the interpreter lock held; it releases
// the lock while it reads, converts and writes.
void convert_paths(const std::string& input_path, const std::string& output_path, bool include_codes,
                   bool include_labels, bool skip_empty);

// Runs `write` on a stream into the file at `path`, which must not be the
// file `origin` names; called with the interpreter lock released. An
// existing file is cut only when the first byte is written; a failed write
// or close is "Failed to write output file".
void write_to_path(const std::string& path, const file_identity& origin,
                   const std::function<void(std::ostream&)>& write);

}  // namespace tabvane
