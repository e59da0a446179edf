// The tool's own failures of files: every message that names a file is made
// here, from the engine's message, the path and the system's reason.
#pragma once

#include <string>

#include "engine/errors.h"

namespace tabvane::cli {

// The failure of a file, with its path and the system's reason:
// "Failed to open output file 'out/a.csv': Permission denied".
[[noreturn]] void fail_naming(const file_error& e, const std::string& path);

// Runs `step`; a file_error it throws comes out through fail_naming for `path`.
template <typename step_type>
auto naming_file_errors(const std::string& path, step_type&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const file_error& e) {
        fail_naming(e, path);
    }
}

// The output folder of -d, or one of its parents, cannot be created.
[[noreturn]] void fail_create_folder(int error);

}  // namespace tabvane::cli
