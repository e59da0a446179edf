// convert() with two paths: the engine between two files.
#pragma once

#include <string>

namespace tabvane {

// Converts the file at `input_path` into the file at `output_path`. Throws
// std::runtime_error "Failed to open input file", "Input and output are the
// same file" (before the output is touched), "Failed to open output file" or
// "Failed to write output file", and whatever the engine throws.
void convert_paths(const std::string& input_path, const std::string& output_path,
                   bool include_codes, bool include_labels, bool skip_empty);

}  // namespace tabvane
