// Test-only: writes to the process's std::cout, from the calling thread or
// from a thread of its own that never takes the interpreter lock, and reports
// which buffer std::cout has.
#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <iostream>
#include <string>
#include <thread>

namespace {

std::atomic<bool> writing{false};
std::thread writer;

void start_writer() {
    writing = true;
    writer = std::thread([] {
        while (writing) std::cout << "from another thread\n" << std::flush;
    });
}

void stop_writer() {
    writing = false;
    if (writer.joinable()) writer.join();
}

}  // namespace

PYBIND11_MODULE(tabvane_cout_probe, m) {
    m.def("write", [](const std::string& text) { std::cout << text << std::flush; });
    m.def("buffer_id", [] { return reinterpret_cast<std::uintptr_t>(std::cout.rdbuf()); });
    m.def("start_writer", &start_writer);
    m.def("stop_writer", &stop_writer, pybind11::call_guard<pybind11::gil_scoped_release>());
}
