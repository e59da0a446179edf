// Buffered output to a file descriptor that reports every failed write.
#pragma once

#include <cstddef>
#include <memory>
#include <streambuf>
#include <string_view>

namespace tabvane {

// Writes every byte to `fd`, retrying short writes; throws write_error.
void write_fully(int fd, std::string_view bytes);

// Collects output in a large buffer and writes it in big blocks. A failed
// write throws write_error; a stream with badbit exceptions enabled passes it
// on to its caller, so the conversion stops at the first failure.
//
// With `truncate_first`, the file is cut to zero length just before the first
// byte is written: a conversion that fails before its first row leaves an
// existing file as it was.
class fd_streambuf : public std::streambuf {
public:
    explicit fd_streambuf(int fd, bool truncate_first = false, std::size_t size = std::size_t{2} << 20);

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    static constexpr std::size_t direct_write_size = std::size_t{2} << 20;
    std::size_t room() const { return static_cast<std::size_t>(epptr() - pptr()); }
    void flush_buffer();
    void write_all(const char* data, std::size_t size);

    int fd;
    bool truncate_pending;
    // Written before it is read, so it is not cleared when made.
    std::unique_ptr<char[]> buffer;
    std::size_t capacity;
};

}  // namespace tabvane
