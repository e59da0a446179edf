#include "engine/output/block_output.h"

#include <algorithm>
#include <cstring>

#include "engine/sinks/csv.h"
#include "engine/errors.h"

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

block_output::block_output(std::ostream& out, std::size_t capacity) : output(out), block(capacity, '\0') {}

void block_output::append(std::string_view bytes) {
    while (!bytes.empty()) {
        if (used == block.size()) flush();
        const auto piece = std::min(bytes.size(), block.size() - used);
        std::memcpy(block.data() + used, bytes.data(), piece);
        used += piece;
        bytes.remove_prefix(piece);
    }
}

void block_output::append_escaped(std::string_view field) {
    const auto bound = csv_escaped_size_bound(field.size());
    if (bound <= block.size()) {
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
    const auto piece_size = block.size() / 2;
    for (std::size_t at = 0; at < field.size(); at += piece_size) {
        const auto piece = field.substr(at, piece_size);
        commit(write_csv_doubled_quotes(reserve(2 * piece.size()), piece));
    }
    append("\"");
}

void block_output::flush() {
    if (used == 0) return;
    if (output.good()) write_block(output, block.data(), used);
    used = 0;
    if (!output.good()) fail_write_output();
}

}  // namespace tabvane
