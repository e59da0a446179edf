// How the module's failures reach Python.
#pragma once

namespace tabvane {

// Registers, for this module only, the translation of std::runtime_error into
// RuntimeError with its message decoded as UTF-8, a byte that is not UTF-8
// shown as U+FFFD: a message that quotes a file's bytes keeps its type.
void register_error_translation();

}  // namespace tabvane
