/*
 * Reads a whole input into memory and opens and fills the output, on POSIX descriptors. The
 * input's device and inode are noted while reading, so read_descriptor or read_file has to run
 * before open_output, which compares them with the target. write_into then puts a stream over the
 * output, and close_output ends it with the result of close checked.
 */
#include "engine/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <ostream>

#include "engine/errors.h"
#include "engine/fd_output.h"

namespace tabvane {

namespace {

// Closes the descriptor on every way out.
struct descriptor {
    int fd;
    ~descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

void read_to_end(int fd, std::string& text, std::size_t expected) {
    // A regular file says its size, so it is read into a string of that size;
    // the extra byte shows the end at once.
    std::size_t capacity = expected > 0 ? expected + 1 : std::size_t{1} << 16;
    // `capacity` must stay above `size`, as a read of 0 bytes looks like the end. A 100-byte file
    // gets 101: one read fills 100, the next returns 0. A file that has grown fills the spare byte
    // and doubles the buffer.
    std::size_t size = 0;
    for (;;) {
        text.resize(capacity);
        const auto got = ::read(fd, text.data() + size, capacity - size);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail_read_input(errno);
        }
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
        if (size == capacity) capacity *= 2;
    }
    text.resize(size);
}

}  // namespace

input_file read_descriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail_read_input(errno);
    // Opening a directory for reading succeeds, so it is turned away here.
    if (S_ISDIR(info.st_mode)) fail_open_input(EISDIR);
    input_file input;
    input.device = info.st_dev;
    input.inode = info.st_ino;
    read_to_end(fd, input.text, S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0);
    return input;
}

input_file read_file(const std::string& path) {
    const descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) fail_open_input(errno);
    return read_descriptor(file.fd);
}

output_file open_output(const std::string& path, const input_file& input) {
    // Device and inode identify a file whatever path or link names it.
    struct stat existing {};
    // Tested before the open below, so that a refused output is neither created nor changed.
    if (::stat(path.c_str(), &existing) == 0 && existing.st_dev == input.device &&
        existing.st_ino == input.inode)
        fail_same_file();
    // Without O_TRUNC, opening leaves the old content in place; has_content passes on whether
    // there is any.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fail_open_output(errno);
    struct stat opened {};
    const bool has_content = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size > 0;
    return output_file(fd, has_content, true);
}

void write_into(const output_file& output, const std::function<void(std::ostream&)>& write) {
    fd_streambuf buffer(output.fd, output.truncate_first);
    std::ostream stream(&buffer);
    // Without this the stream would swallow an exception thrown by the buffer and only set a flag.
    stream.exceptions(std::ios::badbit);
    write(stream);
    // Flushed here so that a failure of the last bytes still reaches the caller.
    stream.flush();
}

void convert_into(std::string_view text, const output_file& output, const convert_options& options) {
    write_into(output, [&](std::ostream& stream) { convert_text(text, stream, options); });
}

output_file::~output_file() {
    if (owned) ::close(fd);
}

void close_output(output_file& output) {
    if (!output.owned) return;
    // Cleared before close, so that the destructor does not close the descriptor again when this
    // throws.
    output.owned = false;
    if (::close(output.fd) != 0) throw write_error(errno);
}

}  // namespace tabvane
