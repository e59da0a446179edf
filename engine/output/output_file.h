// Opening an output file, writing a sink into it, and closing it: for the
// surfaces that write by path.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "engine/source/files.h"

namespace tabvane {

// An output descriptor; one opened by open_output is closed with the object.
struct output_file {
    int fd = -1;
    // An existing file with content, to be cut when the first byte is written.
    bool truncate_first = false;
    bool owned = false;

    output_file() = default;
    output_file(int descriptor, bool truncate, bool owns) : fd(descriptor), truncate_first(truncate), owned(owns) {}
    output_file(output_file&& other) noexcept : fd(other.fd), truncate_first(other.truncate_first), owned(other.owned) {
        other.owned = false;
    }
    output_file& operator=(output_file&&) = delete;
    ~output_file();
};

// Opens `path` for writing, creating it when absent but not yet truncating
// it. Refuses, touching nothing, a path that names the file `input` came from.
output_file open_output(const std::string& path, const file_identity& input);

// Runs `write` on a stream into the output's descriptor and flushes it.
// Throws write_error at the first write that fails.
void write_into(const output_file& output, const std::function<void(std::ostream&)>& write);

// Closes an owned descriptor; throws write_error when closing reports a failure.
void close_output(output_file& output);

}  // namespace tabvane
