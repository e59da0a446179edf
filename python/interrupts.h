// Lets Ctrl-C stop a conversion: a progress hook that runs Python's signal
// handlers now and then and stops the engine with their exception.
#pragma once

#include <cstdint>
#include <functional>

namespace tabvane {

// For a conversion that runs with the interpreter lock released: every few
// milliseconds the hook takes the lock briefly, so that a KeyboardInterrupt
// (or any exception a signal handler raises) passes out of the engine.
std::function<void(std::uint64_t)> interrupt_check_unlocked();

// The same for a conversion that holds the lock.
std::function<void(std::uint64_t)> interrupt_check_locked();

}  // namespace tabvane
