#include "cli/convert_file.h"

#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "engine/sinks/csv_writer.h"
#include "engine/source/source.h"

namespace tabvane::cli {

void fail_naming(const file_error& e, const std::string& path) {
    throw std::runtime_error(std::string(e.what()) + " '" + path + "': " + std::strerror(e.error));
}

px_cube read_input(const std::string& path, const options& chosen, const progress_hook& progress) {
    input_bytes input;
    try {
        input = path == "-" ? read_descriptor(STDIN_FILENO, progress) : read_file(path, progress);
    } catch (const file_error& e) {
        fail_naming(e, path);
    }
    return read_cube(make_source(std::move(input), chosen.decoding, progress), chosen.reading);
}

void write_output(const px_cube& cube, const output_file& output, const options& chosen,
                  const progress_hook& progress) {
    write_into(output, [&](std::ostream& stream) { write_csv(cube, {chosen.rows, 1}, stream, progress); });
}

}  // namespace tabvane::cli
