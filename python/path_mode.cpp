#include "python/path_mode.h"

#include <pybind11/pybind11.h>

#include "engine/convert.h"
#include "engine/errors.h"
#include "engine/output/output_file.h"
#include "python/interrupts.h"

namespace py = pybind11;

namespace tabvane {

namespace {

input_bytes read_input(const std::string& path) {
    try {
        return read_file(path);
    } catch (const file_error& e) {
        // A directory or a file that cannot be read is an input that cannot be opened.
        fail_open_input(e.error);
    }
}

}  // namespace

void write_to_path(const std::string& path, const file_identity& origin,
                   const std::function<void(std::ostream&)>& write) {
    auto output = open_output(path, origin);
    try {
        write_into(output, write);
        close_output(output);
    } catch (const write_error&) {
        fail_write_output();
    }
}

void convert_paths(const std::string& input_path, const std::string& output_path, bool include_codes,
                   bool include_labels, bool skip_empty) {
    const auto rows = flag_options(include_codes, include_labels, skip_empty);
    const auto progress = interrupt_check_unlocked();
    // The engine touches no Python object: other threads run, and a FIFO
    // input fed by one of them does not deadlock.
    const py::gil_scoped_release unlocked;
    const auto input = read_input(input_path);
    write_to_path(output_path, input.identity,
                  [&](std::ostream& stream) { convert_text(input.bytes.view(), stream, rows, progress); });
}

}  // namespace tabvane
