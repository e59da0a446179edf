#include "engine/output/block_output.h"

#include <algorithm>
#include <cstring>

#include "engine/errors.h"
#include "engine/sinks/csv.h"

namespace tabvane {

namespace {

// What std::ostream::write does, without the sentry it builds for every call:
// a short write marks the stream bad, and an exception from its buffer is
// recorded, and passed on only to an owner who enabled exceptions on it.
void write_block(std::ostream& output, const char* data, std::size_t size) {
    const auto count = static_cast<std::streamsize>(size);
    try {
        if (output.rdbuf()->sputn(data, count) != count) output.setstate(std::ios::badbit);
    } catch (...) {
        if (output.exceptions() & std::ios::badbit) throw;
        output.setstate(std::ios::badbit);
    }
}

}  // namespace

block_output::block_output(block_delivery delivery, std::size_t capacity)
    : deliver(std::move(delivery)), size(capacity), block(new char[capacity + slack]) {}

block_delivery block_output::to_stream(std::ostream& output) {
    return [&output](block_bytes& block, std::size_t used, std::uint64_t) {
        if (output.good()) write_block(output, block.get(), used);
        if (!output.good()) fail_write_output();
    };
}

void block_output::append(std::string_view bytes) {
    while (!bytes.empty()) {
        if (used == size) flush();
        const auto piece = std::min(bytes.size(), size - used);
        std::memcpy(block.get() + used, bytes.data(), piece);
        used += piece;
        bytes.remove_prefix(piece);
    }
}

void block_output::append_escaped(std::string_view field) {
    const auto bound = csv_escaped_size_bound(field.size());
    if (bound <= size) {
        commit(write_csv_escaped(reserve(bound), field));
        return;
    }
    // A field larger than the block is escaped piece by piece, so that memory
    // stays bounded whatever one value holds.
    if (!csv_needs_quotes(field)) {
        append(field);
        return;
    }
    append("\"");
    const auto piece_size = size / 2;
    for (std::size_t at = 0; at < field.size(); at += piece_size) {
        const auto piece = field.substr(at, piece_size);
        commit(write_csv_doubled_quotes(reserve(2 * piece.size()), piece));
    }
    append("\"");
}

void block_output::flush() {
    if (used == 0 && counted == 0) return;
    const auto full = used;
    const auto cells = counted;
    used = 0;
    counted = 0;
    deliver(block, full, cells);
}

}  // namespace tabvane
