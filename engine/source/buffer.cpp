#include "engine/source/buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/errors.h"

namespace tabvane {

byte_buffer byte_buffer::map_file(int fd, std::size_t size) {
    byte_buffer buffer;
    if (size == 0) return buffer;
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return buffer;  // the caller reads the file instead
    ::madvise(mapped, size, MADV_SEQUENTIAL);
    buffer.bytes = static_cast<char*>(mapped);
    buffer.length = buffer.capacity = size;
    buffer.owner = kind::mapped;
    return buffer;
}

byte_buffer byte_buffer::borrow(std::string_view bytes) {
    byte_buffer buffer;
    buffer.bytes = const_cast<char*>(bytes.data());  // never written through
    buffer.length = buffer.capacity = bytes.size();
    buffer.owner = kind::borrowed;
    return buffer;
}

byte_buffer byte_buffer::copy_of(std::string_view bytes) {
    byte_buffer buffer;
    buffer.reserve(bytes.size(), "copying the input");
    if (!bytes.empty()) std::memcpy(buffer.end(), bytes.data(), bytes.size());
    buffer.add(bytes.size());
    return buffer;
}

byte_buffer::byte_buffer(byte_buffer&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr)),
      length(std::exchange(other.length, 0)),
      capacity(std::exchange(other.capacity, 0)),
      owner(std::exchange(other.owner, kind::empty)) {}

byte_buffer& byte_buffer::operator=(byte_buffer&& other) noexcept {
    if (this != &other) {
        release();
        bytes = std::exchange(other.bytes, nullptr);
        length = std::exchange(other.length, 0);
        capacity = std::exchange(other.capacity, 0);
        owner = std::exchange(other.owner, kind::empty);
    }
    return *this;
}

byte_buffer::~byte_buffer() { release(); }

void byte_buffer::release() {
    if (owner == kind::allocated) std::free(bytes);
    else if (owner == kind::mapped) ::munmap(bytes, capacity);
    bytes = nullptr;
    length = capacity = 0;
    owner = kind::empty;
}

// realloc moves a large block by remapping its pages rather than copying
// them, so growing never holds the bytes twice.
void byte_buffer::reserve(std::size_t wanted, const char* doing) {
    if (wanted <= capacity) return;
    if (owner != kind::allocated && owner != kind::empty) {
        auto grown = copy_of(view());
        grown.reserve(wanted, doing);
        *this = std::move(grown);
        return;
    }
    void* moved = std::realloc(bytes, wanted == 0 ? 1 : wanted);
    if (moved == nullptr) throw out_of_memory(doing, wanted);
    bytes = static_cast<char*>(moved);
    capacity = wanted;
    owner = kind::allocated;
}

}  // namespace tabvane
