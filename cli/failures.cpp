#include "cli/failures.h"

#include <cstring>
#include <stdexcept>

namespace tabvane::cli {

void fail_naming(const file_error& e, const std::string& path) {
    throw std::runtime_error(std::string(e.what()) + " '" + path + "': " + std::strerror(e.error));
}

void fail_create_folder(int error) { throw file_error("Failed to create output folder", error); }

}  // namespace tabvane::cli
