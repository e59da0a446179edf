#include "python/interrupts.h"

#include <pybind11/pybind11.h>

#include <chrono>

namespace py = pybind11;

namespace tabvane {

namespace {

using clock = std::chrono::steady_clock;

// Often enough that Ctrl-C acts at once; seldom enough that taking the lock,
// perhaps waiting for another thread's turn, costs little.
constexpr auto check_interval = std::chrono::milliseconds(20);

void check_signals() {
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

}  // namespace

progress_hook interrupt_check_unlocked() {
    return [last = clock::now()](std::uint64_t) mutable {
        const auto now = clock::now();
        if (now - last < check_interval) return;
        last = now;
        const py::gil_scoped_acquire locked;
        check_signals();
    };
}

progress_hook interrupt_check_locked() {
    return [](std::uint64_t) { check_signals(); };
}

}  // namespace tabvane
