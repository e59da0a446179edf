// Rows gathered into large blocks, handed on in few writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace tabvane {

// A block's bytes. They are written before they are read, so a new block is
// not cleared: clearing would touch every page of it for nothing.
using block_bytes = std::unique_ptr<char[]>;

// Takes each full block: its first `used` bytes, and how many cells the rows
// in it stand for. It may swap the block for another of the same size.
using block_delivery = std::function<void(block_bytes& block, std::size_t used, std::uint64_t cells)>;

// What the delivery receives: blocks that hold whole lines, each ending with
// its LF, except a line longer than the block, which comes in pieces of which
// only the last ends with the LF. No LF stands anywhere but at a line's end.
class block_output {
public:
    static constexpr std::size_t default_capacity = std::size_t{256} << 10;
    // Bytes past the capacity that a fixed-size copy may write over.
    static constexpr std::size_t slack = 64;

    explicit block_output(block_delivery deliver, std::size_t capacity = default_capacity);

    // Hands each block to `output`, throwing output_error once the output has
    // failed, so that nothing more is written; an output that has exceptions
    // enabled throws its own exception instead.
    static block_delivery to_stream(std::ostream& output);

    std::size_t capacity() const { return size; }

    // Room for `bytes` bytes (at most capacity()) at the end of the block,
    // made by delivering it when it has too little; commit() then says how
    // far the bytes written there go.
    char* reserve(std::size_t bytes) {
        if (size - used < bytes) flush();
        return block.get() + used;
    }
    void commit(const char* end) { used = static_cast<std::size_t>(end - block.get()); }
    // Where the next byte goes, and how far the block goes (slack aside):
    // for a writer that fills the block through a pointer of its own and
    // then commits.
    char* next_byte() { return block.get() + used; }
    char* limit() { return block.get() + size; }
    // The block's first byte: what the next delivery starts with.
    char* first_byte() { return block.get(); }
    // The cells that the rows written since the last delivery stand for.
    void count_cells(std::uint64_t cells) { counted += cells; }

    // Any number of bytes, in pieces when they do not fit the block.
    void append(std::string_view bytes);
    // The CSV field of `field`, of any size.
    void append_escaped(std::string_view field);

    // Delivers what the block holds.
    void flush();

private:
    block_delivery deliver;
    std::size_t size;
    block_bytes block;
    std::size_t used = 0;
    std::uint64_t counted = 0;
};

}  // namespace tabvane
