// Rows gathered into one large block, handed to the output in few writes.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace tabvane {

// What the output receives: blocks that hold whole lines, each ending with
// its LF, except a line longer than the block, which comes in pieces of which
// only the last ends with the LF. No LF stands anywhere but at a line's end.
class block_output {
public:
    static constexpr std::size_t default_capacity = std::size_t{256} << 10;

    explicit block_output(std::ostream& output, std::size_t capacity = default_capacity);

    std::size_t capacity() const { return block.size(); }

    // Room for `size` bytes (at most capacity()) at the end of the block,
    // made by flushing it when it has too little; commit() then says how far
    // the bytes written there go.
    char* reserve(std::size_t size) {
        if (block.size() - used < size) flush();
        return block.data() + used;
    }
    void commit(const char* end) { used = static_cast<std::size_t>(end - block.data()); }

    // Any number of bytes, in pieces when they do not fit the block.
    void append(std::string_view bytes);
    // The CSV field of `field`, of any size.
    void append_escaped(std::string_view field);

    // Hands what the block holds to the output. Throws output_error when the
    // output has failed, so that nothing more is written; an output that has
    // exceptions enabled throws its own exception instead.
    void flush();

private:
    std::ostream& output;
    std::string block;
    std::size_t used = 0;
};

}  // namespace tabvane
