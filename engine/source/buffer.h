// Bytes at an address that stays put: a read-only mapping of a file, memory
// that grows without being cleared first, or bytes that someone else owns. A
// move keeps the address, so views into the bytes survive a move of the
// buffer's owner.
#pragma once

#include <cstddef>
#include <string_view>

namespace tabvane {

class byte_buffer {
public:
    byte_buffer() = default;
    // `size` bytes of the open file `fd`, mapped read-only.
    static byte_buffer map_file(int fd, std::size_t size);
    // Bytes that the caller owns and keeps unchanged while the buffer is used.
    static byte_buffer borrow(std::string_view bytes);
    // A copy of `bytes`.
    static byte_buffer copy_of(std::string_view bytes);

    byte_buffer(byte_buffer&& other) noexcept;
    byte_buffer& operator=(byte_buffer&& other) noexcept;
    byte_buffer(const byte_buffer&) = delete;
    byte_buffer& operator=(const byte_buffer&) = delete;
    ~byte_buffer();

    std::string_view view() const { return {bytes, length}; }
    std::size_t size() const { return length; }

    // Growing an allocated buffer: room for `capacity` bytes in all (the
    // bytes may move while it grows; the new room is not cleared), the end
    // of what is written so far, and the count of bytes written there.
    // Throws out_of_memory, naming what `doing` says, when there is no room.
    void reserve(std::size_t capacity, const char* doing);
    std::size_t room() const { return capacity - length; }
    char* end() { return bytes + length; }
    void add(std::size_t count) { length += count; }

private:
    enum class kind { empty, allocated, mapped, borrowed };

    void release();

    char* bytes = nullptr;
    std::size_t length = 0;
    std::size_t capacity = 0;
    kind owner = kind::empty;
};

}  // namespace tabvane
