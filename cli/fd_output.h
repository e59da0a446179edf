// Buffered output to a file descriptor that reports every failed write.
#pragma once

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include <unistd.h>

namespace tabvane::cli {

class write_error : public std::runtime_error {
public:
    explicit write_error(int error)
        : std::runtime_error(std::string("write error: ") + std::strerror(error)), error(error) {}
    int error;
};

// Collects output in a large buffer and writes it in big blocks. A failed
// write throws write_error; a stream with badbit exceptions enabled passes it
// on to its caller, so the conversion stops at the first failure.
class fd_streambuf : public std::streambuf {
public:
    explicit fd_streambuf(int fd, std::size_t size = std::size_t{1} << 20) : fd(fd), buffer(size) {
        setp(buffer.data(), buffer.data() + buffer.size());
    }

protected:
    int_type overflow(int_type c) override {
        flush_buffer();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const auto count = static_cast<std::size_t>(n);
        if (count > room()) {
            flush_buffer();
            if (count >= buffer.size()) {
                write_all(s, count);
                return n;
            }
        }
        std::memcpy(pptr(), s, count);
        pbump(static_cast<int>(count));
        return n;
    }

    int sync() override {
        flush_buffer();
        return 0;
    }

private:
    std::size_t room() const { return static_cast<std::size_t>(epptr() - pptr()); }

    void flush_buffer() {
        const auto used = static_cast<std::size_t>(pptr() - pbase());
        setp(buffer.data(), buffer.data() + buffer.size());
        write_all(buffer.data(), used);
    }

    void write_all(const char* data, std::size_t size) {
        while (size > 0) {
            const auto written = ::write(fd, data, size);
            if (written < 0) {
                if (errno == EINTR) continue;
                throw write_error(errno);
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
    }

    int fd;
    std::vector<char> buffer;
};

}  // namespace tabvane::cli
