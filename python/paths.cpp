#include "python/paths.h"

#include <cerrno>

namespace py = pybind11;

namespace tabvane {

std::string path_bytes(const py::handle& path) {
    const auto encoded = py::module_::import("os").attr("fsencode")(path);
    auto bytes = encoded.cast<std::string>();
    if (bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    return bytes;
}

std::optional<std::string> path_of(const py::handle& object) {
    if (!py::isinstance<py::str>(object) && !py::hasattr(object, "__fspath__")) return std::nullopt;
    return path_bytes(object);
}

file_identity identity_of_object(const py::handle& object) {
    if (!py::hasattr(object, "fileno")) return {};
    try {
        return identity_of(object.attr("fileno")().cast<int>());
    } catch (py::error_already_set&) {
        return {};  // io.BytesIO and the like have fileno() but no descriptor
    }
}

file_identity identity_of_output(const py::handle& output) {
    if (const auto path = path_of(output)) return identity_of(*path);
    return identity_of_object(output);
}

void raise_os_error(int error, const py::handle& path) {
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
    throw py::error_already_set();
}

}  // namespace tabvane
