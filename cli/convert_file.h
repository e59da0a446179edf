// One conversion of the tool, by the options of its command line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cli/options.h"
#include "engine/encoding.h"
#include "engine/errors.h"
#include "engine/files.h"

namespace tabvane::cli {

// The failure of a file, with its path and the system's reason.
[[noreturn]] void fail_naming(const file_error& e, const std::string& path);

// The input, "-" for standard input; its open and read failures name the path.
input_file read_input(const std::string& path);

// The PX text of `input`: gzip inflated, decoded as --encoding asks.
decoded_text decode_input(input_file& input, const options& chosen);

// Converts the text into `output` with the command line's options;
// `on_progress` hears of the cells done.
void convert_decoded(std::string_view text, const output_file& output, const options& chosen,
                     std::function<void(std::uint64_t)> on_progress);

}  // namespace tabvane::cli
