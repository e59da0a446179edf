#include "engine/source/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/errors.h"

namespace tabvane {

namespace {

// Closes the descriptor on every way out.
struct descriptor {
    int fd;
    ~descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Below this a file is read: a mapping costs more than the copy it saves.
constexpr std::size_t map_threshold = std::size_t{1} << 20;
constexpr std::size_t read_piece = std::size_t{1} << 20;

// Only a regular file can be overwritten by an output; a device or a pipe
// named twice is no danger.
file_identity identity_from(const struct stat& info) { return {info.st_dev, info.st_ino, S_ISREG(info.st_mode)}; }

// A pipe, a terminal or a socket may deliver nothing for a long time: it is
// waited on in short spells, the progress hook heard between them, so that
// an interrupt stops the read.
constexpr int wait_spell_ms = 100;

void wait_for_data(int fd, const progress_hook& progress, std::uint64_t done) {
    pollfd waiting{fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&waiting, 1, wait_spell_ms);
        // Readable, at its end, or an error that read() then reports.
        if (ready > 0 || (ready < 0 && errno != EINTR)) return;
        if (progress) progress(done);
    }
}

// A file of known size is read into a buffer of that size; the extra byte
// shows the end at once. Other inputs grow by half as they come.
void read_to_end(int fd, byte_buffer& buffer, std::size_t expected, bool may_wait, const progress_hook& progress) {
    buffer.reserve(expected > 0 ? expected + 1 : read_piece, "reading the input");
    std::uint64_t reported = 0;
    for (;;) {
        if (buffer.room() == 0) buffer.reserve(buffer.size() + buffer.size() / 2 + read_piece, "reading the input");
        if (may_wait) wait_for_data(fd, progress, buffer.size());
        const auto got = ::read(fd, buffer.end(), buffer.room());
        if (got < 0) {
            if (errno == EINTR) {
                if (progress) progress(buffer.size());
                continue;
            }
            fail_read_input(errno);
        }
        if (got == 0) break;
        buffer.add(static_cast<std::size_t>(got));
        if (progress && buffer.size() - reported >= read_piece) progress(reported = buffer.size());
    }
}

}  // namespace

file_identity identity_of(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? identity_from(info) : file_identity{};
}

file_identity identity_of(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? identity_from(info) : file_identity{};
}

input_bytes read_descriptor(int fd, const progress_hook& progress, large_files how) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail_read_input(errno);
    if (S_ISDIR(info.st_mode)) fail_open_input(EISDIR);
    input_bytes input;
    input.identity = identity_from(info);
    const auto size = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
    // Only a file read from its start can be mapped whole.
    if (how == large_files::mapped && size >= map_threshold && ::lseek(fd, 0, SEEK_CUR) == 0)
        input.bytes = byte_buffer::map_file(fd, size);
    if (input.bytes.size() == 0) read_to_end(fd, input.bytes, size, !S_ISREG(info.st_mode), progress);
    return input;
}

input_bytes read_file(const std::string& path, const progress_hook& progress, large_files how) {
    const descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) fail_open_input(errno);
    return read_descriptor(file.fd, progress, how);
}

}  // namespace tabvane
