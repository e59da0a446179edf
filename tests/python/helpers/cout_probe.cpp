// Test-only: writes to the process's std::cout and reports which buffer it has,
// so the tests can see where std::cout points during and after a conversion.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <iostream>
#include <string>

PYBIND11_MODULE(tabvane_cout_probe, m) {
    m.def("write", [](const std::string& text) { std::cout << text << std::flush; });
    m.def("buffer_id", [] { return reinterpret_cast<std::uintptr_t>(std::cout.rdbuf()); });
}
