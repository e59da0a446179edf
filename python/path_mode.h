// Path mode: convert reads one file and writes another.
#pragma once

#include <string>

namespace tabvane {

// Converts the file at `input_path` into the file at `output_path`. Takes the
// paths as UTF-8 text and is called with the interpreter lock held; it
// releases the lock while it reads, converts and writes.
void convert_paths(const std::string& input_path, const std::string& output_path,
                   bool include_codes, bool include_labels, bool skip_empty);

}  // namespace tabvane
