#include "python/threads.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

namespace py = pybind11;

namespace tabvane {

namespace {

// Set by set_threads; 0 while it has not been called (or was reset).
std::atomic<unsigned> chosen{0};

unsigned positive(const py::handle& value, const char* what) {
    if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value))
        throw py::type_error(std::string(what) + " must be None or a positive int");
    // Compared as Python ints, so that 2**70 is out of range rather than uncastable.
    const auto number = py::reinterpret_borrow<py::int_>(value);
    if (number < py::int_(1) || number > py::int_(4096))
        throw py::value_error(std::string(what) + " must be between 1 and 4096");
    return number.cast<unsigned>();
}

unsigned from_environment() {
    const char* value = std::getenv("TABVANE_THREADS");
    if (value == nullptr || *value == '\0') return 0;
    // Digits only: strtol would also take leading spaces and a sign.
    const std::string_view text(value);
    unsigned number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < 1 || number > 4096)
        throw py::value_error("TABVANE_THREADS must be a number from 1 to 4096, not '" + std::string(value) + "'");
    return number;
}

}  // namespace

unsigned threads_for(const py::object& threads) {
    if (!threads.is_none()) return positive(threads, "threads");
    if (const auto set = chosen.load()) return set;
    return from_environment();
}

void define_threads(py::module_& m) {
    m.def(
        "set_threads", [](const py::object& threads) { chosen = threads.is_none() ? 0 : positive(threads, "threads"); },
        py::arg("threads"),
        "Sets the threads that to_csv and table() use when they are not told: a positive int, or None for "
        "the TABVANE_THREADS environment variable, else every core the process may use.");
}

}  // namespace tabvane
