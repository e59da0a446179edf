#include "python/path_mode.h"

#include <pybind11/pybind11.h>

#include "engine/errors.h"
#include "engine/files.h"
#include "python/interrupts.h"

namespace py = pybind11;

namespace tabvane {

namespace {

input_file read_input(const std::string& path) {
    try {
        return read_file(path);
    } catch (const file_error& e) {
        // A directory or a file that cannot be read is an input that cannot be opened.
        fail_open_input(e.error);
    }
}

}  // namespace

void convert_paths(const std::string& input_path, const std::string& output_path,
                   bool include_codes, bool include_labels, bool skip_empty) {
    convert_options options;
    options.include_codes = include_codes;
    options.include_labels = include_labels;
    options.skip_empty = skip_empty;
    options.on_progress = interrupt_check_unlocked();
    // The engine touches no Python object: other threads run, and a FIFO
    // input fed by one of them does not deadlock.
    const py::gil_scoped_release unlocked;
    const auto input = read_input(input_path);
    auto output = open_output(output_path, input);
    try {
        convert_into(input.text, output, options);
        close_output(output);
    } catch (const write_error&) {
        fail_write_output();
    }
}

}  // namespace tabvane
