#include "python/errors.h"

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace py = pybind11;

namespace tabvane {

namespace {

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_sequence_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto lead = byte(0);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    // Overlong forms, surrogates and code points past U+10FFFF are not characters.
    if (length == 3 && ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0))) return 0;
    if (length == 4 && ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90))) return 0;
    return length;
}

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
