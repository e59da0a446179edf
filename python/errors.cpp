#include "python/errors.h"

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/errors.h"
#include "engine/text.h"

namespace py = pybind11;

namespace tabvane {

namespace {

void raise_runtime_error(const char* message) {
    std::string text;
    append_valid_utf8(text, message);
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
        } catch (const out_of_memory& e) {
            py::set_error(PyExc_MemoryError, e.what());
        } catch (const std::bad_alloc&) {
            py::set_error(PyExc_MemoryError, "out of memory");
        }
    });
}

}  // namespace tabvane
