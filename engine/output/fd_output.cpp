#include "engine/output/fd_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/errors.h"

namespace tabvane {

void write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw write_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

fd_streambuf::fd_streambuf(int descriptor, bool truncate_first, std::size_t size)
    : fd(descriptor), truncate_pending(truncate_first), buffer(new char[size]), capacity(size) {
    setp(buffer.get(), buffer.get() + capacity);
}

fd_streambuf::int_type fd_streambuf::overflow(int_type c) {
    flush_buffer();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize fd_streambuf::xsputn(const char* s, std::streamsize n) {
    const auto count = static_cast<std::size_t>(n);
    // A large block goes straight to the file rather than through the buffer.
    if (count > room() || count >= direct_write_size) {
        flush_buffer();
        if (count >= direct_write_size) {
            write_all(s, count);
            return n;
        }
    }
    std::memcpy(pptr(), s, count);
    pbump(static_cast<int>(count));
    return n;
}

int fd_streambuf::sync() {
    flush_buffer();
    return 0;
}

void fd_streambuf::flush_buffer() {
    const auto used = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer.get(), buffer.get() + capacity);
    write_all(buffer.get(), used);
}

void fd_streambuf::write_all(const char* data, std::size_t size) {
    if (size > 0 && truncate_pending) {
        truncate_pending = false;
        if (::ftruncate(fd, 0) != 0) throw write_error(errno);
    }
    write_fully(fd, std::string_view(data, size));
}

}  // namespace tabvane
