#include "cli/convert_file.h"

#include <unistd.h>

#include "cli/failures.h"
#include "engine/errors.h"
#include "engine/source/source.h"

namespace tabvane::cli {

px_cube read_input(const std::string& path, const options& chosen, std::string_view name, const progress_hook& progress,
                   large_files how) {
    auto input = naming_file_errors(path, [&] {
        return path == "-" ? read_descriptor(STDIN_FILENO, progress, how) : read_file(path, progress, how);
    });
    try {
        return read_cube(make_source(std::move(input), chosen.decoding, progress), chosen.reading);
    } catch (const missing_data_section& e) {
        fail_no_data_section_in(e, name);
    }
}

void write_output(const px_cube& cube, const output_file& output, const options& chosen, const progress_hook& progress,
                  core_share* cores) {
    write_into(output, [&](std::ostream& stream) { chosen.format->write(cube, chosen, stream, progress, cores); });
}

}  // namespace tabvane::cli
