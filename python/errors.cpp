#include "python/errors.h"

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/text.h"

namespace py = pybind11;

namespace tabvane {

namespace {

std::string with_replacement_characters(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    while (!text.empty()) {
        const auto length = utf8_sequence_length(text);
        if (length == 0) {
            valid += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            valid.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return valid;
}

void raise_runtime_error(const char* message) {
    const auto text = with_replacement_characters(message);
    // As pybind11 does: an error already pending becomes the cause.
    if (PyErr_Occurred()) py::raise_from(PyExc_RuntimeError, text.c_str());
    else py::set_error(PyExc_RuntimeError, text.c_str());
}

}  // namespace

void register_error_translation() {
    py::register_local_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure) std::rethrow_exception(failure);
        } catch (const py::builtin_exception&) {
            throw;  // TypeError, ValueError and the like keep pybind11's translation
        } catch (const std::runtime_error& e) {
            raise_runtime_error(e.what());
        }
    });
}

}  // namespace tabvane
