// Lets Ctrl-C stop the pipeline: a progress hook that runs Python's signal
// handlers now and then and stops the engine with their exception.
#pragma once

#include "engine/progress.h"

namespace tabvane {

// For a conversion that runs with the interpreter lock released: every few
// milliseconds the hook takes the lock briefly, so that a KeyboardInterrupt
// (or any exception a signal handler raises) passes out of the engine.
progress_hook interrupt_check_unlocked();

// The same for a conversion that holds the lock.
progress_hook interrupt_check_locked();

}  // namespace tabvane
