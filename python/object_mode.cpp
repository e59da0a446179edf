#include "python/object_mode.h"

#include <pybind11/iostream.h>

#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "engine/convert.h"
#include "engine/text_streambuf.h"
#include "python/pyostreambuf.h"

namespace py = pybind11;

namespace tabvane {

namespace {

// std::cout belongs to the whole process, and calls overlap whenever Python
// code in read() or write() releases the interpreter lock: each call taking
// and restoring the buffer by itself would, when they finish out of order,
// leave std::cout on a buffer already released. So overlapping calls share
// one redirect: the first to start sets it up, the last to finish undoes it,
// and std::cout ends with the buffer it had before the first one began. Every
// call still looks up sys.stdout and its write and flush itself, and fails as
// a lone call would. The count is only touched with the interpreter lock held.
class shared_stdout_redirect {
public:
    shared_stdout_redirect() {
        if (active_calls == 0) {
            redirect = std::make_unique<py::scoped_ostream_redirect>();
        } else {
            const auto out = py::module_::import("sys").attr("stdout");
            out.attr("write");
            out.attr("flush");
        }
        ++active_calls;
    }

    shared_stdout_redirect(const shared_stdout_redirect&) = delete;
    shared_stdout_redirect& operator=(const shared_stdout_redirect&) = delete;

    ~shared_stdout_redirect() {
        if (--active_calls == 0) redirect.reset();
    }

private:
    static inline int active_calls = 0;
    static inline std::unique_ptr<py::scoped_ostream_redirect> redirect;
};

std::string_view bytes_view(const py::object& data) {
    if (!PyBytes_Check(data.ptr()))
        throw py::type_error("Object of type '" + std::string(Py_TYPE(data.ptr())->tp_name) +
                             "' is not an instance of 'bytes'");
    return {PyBytes_AS_STRING(data.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr()))};
}

}  // namespace

void convert_objects(const py::object& input, const py::object& output, bool include_codes,
                     bool include_labels, bool skip_empty) {
    std::exception_ptr write_failure;
    {
        // Declared in the order of setting up: torn down in reverse, the
        // redirect last.
        const shared_stdout_redirect redirect;
        const py::object read = input.attr("read");
        const py::object data = read();
        // bytes are immutable and `data` holds them: the engine reads them in place.
        text_streambuf input_buffer(bytes_view(data));
        std::istream input_stream(&input_buffer);
        pyostreambuf output_buffer(output.attr("write"), write_failure);
        std::ostream output_stream(&output_buffer);
        convert_stream(input_stream, output_stream, include_codes, include_labels, skip_empty);
    }
    if (write_failure) std::rethrow_exception(write_failure);
}

}  // namespace tabvane
