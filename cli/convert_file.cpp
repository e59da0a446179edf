#include "cli/convert_file.h"

#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "engine/encoding.h"
#include "engine/errors.h"

namespace tabvane::cli {

void fail_naming(const file_error& e, const std::string& path) {
    throw std::runtime_error(std::string(e.what()) + " '" + path + "': " + std::strerror(e.error));
}

input_file read_input(const std::string& path) {
    try {
        return path == "-" ? read_descriptor(STDIN_FILENO) : read_file(path);
    } catch (const file_error& e) {
        fail_naming(e, path);
    }
}

decoded_text decode_input(input_file& input, const options& chosen) {
    if (is_gzip(input.text)) input.text = gunzip(input.text);
    return to_utf8(input.text, chosen.encoding);
}

void convert_decoded(std::string_view text, const output_file& output, const options& chosen,
                     std::function<void(std::uint64_t)> on_progress) {
    auto engine_options = flag_options(chosen.include_codes, chosen.include_labels, chosen.skip_empty);
    engine_options.markers = chosen.markers;
    engine_options.language = chosen.language;
    engine_options.on_progress = std::move(on_progress);
    convert_into(text, output, engine_options);
}

}  // namespace tabvane::cli
