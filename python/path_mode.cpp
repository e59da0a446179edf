#include "python/path_mode.h"

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include "engine/convert.h"

namespace tabvane {

namespace {

// Rows are small; a large buffer turns them into few large writes.
constexpr std::size_t output_buffer_size = 1 << 20;

// Device and inode identify a file whatever path or link names it.
bool same_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

void convert_paths(const std::string& input_path, const std::string& output_path,
                   bool include_codes, bool include_labels, bool skip_empty) {
    std::ifstream input(input_path, std::ios::in | std::ios::binary);
    if (!input) throw std::runtime_error("Failed to open input file");
    // Opening the output truncates it, which would destroy the input first.
    if (same_file(input_path, output_path))
        throw std::runtime_error("Input and output are the same file");

    const auto buffer = std::make_unique<char[]>(output_buffer_size);
    std::ofstream output;
    output.rdbuf()->pubsetbuf(buffer.get(), output_buffer_size);
    output.open(output_path, std::ios::out);
    if (!output) throw std::runtime_error("Failed to open output file");

    convert_stream(input, output, include_codes, include_labels, skip_empty);
    // A full disk shows only when the last rows are flushed.
    output.close();
    if (!output) throw std::runtime_error("Failed to write output file");
}

}  // namespace tabvane
