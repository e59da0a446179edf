// Reading a whole input file and opening an output file, for the surfaces
// that convert by path: the Python module and the tool.
#pragma once

#include <sys/types.h>

#include <string>
#include <functional>
#include <ostream>
#include <string_view>

#include "engine/convert.h"

namespace tabvane {

struct input_file {
    std::string text;
    // The file it came from, to tell when an output would overwrite it.
    dev_t device = 0;
    ino_t inode = 0;
};

// Everything in the file at `path`. Throws file_error: the open failure (also
// for a directory, EISDIR) before anything is read, or the read failure.
input_file read_file(const std::string& path);

// Everything that `fd` delivers to its end; the descriptor stays open.
input_file read_descriptor(int fd);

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
output_file open_output(const std::string& path, const input_file& input);

// Runs `write` on a stream into the output's descriptor and flushes it.
// Throws write_error at the first write that fails.
void write_into(const output_file& output, const std::function<void(std::ostream&)>& write);

// write_into with convert_text of `text`.
void convert_into(std::string_view text, const output_file& output, const convert_options& options);

// Closes an owned descriptor; throws write_error when closing reports a failure.
void close_output(output_file& output);

}  // namespace tabvane
