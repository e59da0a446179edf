// The module tabvane: convert, the exact function, and read with the px_table
// it returns, all over one engine pipeline.
#include <pybind11/pybind11.h>

#include <string>

#include "python/errors.h"
#include "python/object_mode.h"
#include "python/path_mode.h"
#include "python/paths.h"
#include "python/reader.h"
#include "python/threads.h"
#include "python/writer.h"

namespace py = pybind11;

namespace {

constexpr const char* convert_doc = R"(
        Convert a PX (PC-Axis) file to CSV.
        Args:
            input: Input file path (str) or file-like object (must have read()).
            output: Output file path (str) or file-like object (must have write()).
            include_codes: Include code columns (default: False)
            include_labels: Include label columns (default: True)
                        skip_empty: Skip rows whose value is missing (.) (default: False)
            # Input must be UTF-8. Only UTF-8 is supported.
        )";

// Two str objects are paths; anything else is read and written as file objects.
// Path mode releases the interpreter lock while it works; file-object mode
// holds it, as it calls into Python for every line.
void convert(const py::object& input, const py::object& output, bool include_codes, bool include_labels,
             bool skip_empty) {
    if (py::isinstance<py::str>(input) && py::isinstance<py::str>(output)) {
        const auto input_path = tabvane::path_bytes(input);
        const auto output_path = tabvane::path_bytes(output);
        tabvane::convert_paths(input_path, output_path, include_codes, include_labels, skip_empty);
    } else {
        tabvane::convert_objects(input, output, include_codes, include_labels, skip_empty);
    }
}

}  // namespace

PYBIND11_MODULE(tabvane, m) {
    tabvane::register_error_translation();
    m.attr("__version__") = TABVANE_VERSION;
    m.def("convert", &convert, py::arg("input"), py::arg("output"), py::arg("include_codes") = false,
          py::arg("include_labels") = true, py::arg("skip_empty") = false, convert_doc);
    tabvane::define_reader(m);
    tabvane::define_threads(m);
    tabvane::define_writer(m);
}
