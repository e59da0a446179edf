#include "cli/convert_file.h"

#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "engine/encoding.h"
#include "engine/errors.h"

namespace tabvane::cli {

namespace {

marker_mode markers_named(const std::string& name) {
    if (name == "bare") return marker_mode::bare;
    if (name == "empty") return marker_mode::empty;
    return marker_mode::keep;
}

}  // namespace

input_file read_input(const std::string& path) {
    try {
        return path == "-" ? read_descriptor(STDIN_FILENO) : read_file(path);
    } catch (const file_error& e) {
        throw std::runtime_error(std::string(e.what()) + " '" + path + "': " + std::strerror(e.error));
    }
}

decoded_text decode_input(input_file& input, const options& chosen) {
    if (is_gzip(input.text)) input.text = gunzip(input.text);
    return to_utf8(input.text, chosen.encoding);
}

void convert_decoded(std::string_view text, const output_file& output, const options& chosen,
                     std::function<void(std::uint64_t)> on_progress) {
    convert_options engine_options;
    engine_options.include_codes = chosen.include_codes;
    engine_options.include_labels = chosen.include_labels;
    engine_options.skip_empty = chosen.skip_empty;
    engine_options.markers = markers_named(chosen.markers);
    engine_options.language = chosen.language;
    engine_options.on_progress = std::move(on_progress);
    convert_into(text, output, engine_options);
}

}  // namespace tabvane::cli
