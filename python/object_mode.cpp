#include "python/object_mode.h"

#include <exception>
#include <string>
#include <string_view>

#include "engine/convert.h"
#include "engine/errors.h"
#include "python/interrupts.h"
#include "python/pyostreambuf.h"

namespace py = pybind11;

namespace tabvane {

namespace {

std::string_view bytes_view(const py::object& data) {
    if (!PyBytes_Check(data.ptr()))
        throw py::type_error("Object of type '" + std::string(Py_TYPE(data.ptr())->tp_name) +
                             "' is not an instance of 'bytes'");
    return {PyBytes_AS_STRING(data.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr()))};
}

}  // namespace

void write_to_object(const py::object& output, bool per_line, const std::function<void(std::ostream&)>& write) {
    std::exception_ptr write_failure;
    pyostreambuf buffer(output.attr("write"), write_failure, per_line);
    std::ostream stream(&buffer);
    try {
        write(stream);
    } catch (const output_error&) {
        // The output went bad only because write() raised: that is the error.
        if (write_failure) std::rethrow_exception(write_failure);
        throw;
    }
}

void convert_objects(const py::object& input, const py::object& output, bool include_codes, bool include_labels,
                     bool skip_empty) {
    const py::object read = input.attr("read");
    const py::object data = read();
    // bytes are immutable and `data` holds them: the engine reads them in place.
    const auto text = bytes_view(data);
    const auto rows = flag_options(include_codes, include_labels, skip_empty);
    const auto progress = interrupt_check_locked();
    write_to_object(output, true, [&](std::ostream& stream) { convert_text(text, stream, rows, progress); });
}

}  // namespace tabvane
