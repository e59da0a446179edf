#include "engine/source/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/errors.h"

namespace tabvane {

namespace {

constexpr const char* inflating = "inflating the input";
constexpr std::size_t step = std::size_t{1} << 22;

// The trailer's last four bytes hold the size of the last member, modulo
// 2^32: a good first guess for a file of one member under 4 GiB. Deflate
// gives at most 1032 bytes a byte, so a trailer that says more lies.
std::size_t trailer_size(std::string_view raw) {
    if (raw.size() < 18) return 0;
    std::uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(raw[raw.size() - 4 + static_cast<std::size_t>(i)]);
    return std::min<std::size_t>(size, raw.size() * 1032);
}

struct inflater {
    z_stream stream{};
    inflater() {
        // 15 window bits, +16: a gzip wrapper.
        if (inflateInit2(&stream, 15 + 16) != Z_OK) fail_bad_gzip("cannot start zlib");
    }
    ~inflater() { inflateEnd(&stream); }
    inflater(const inflater&) = delete;
    inflater& operator=(const inflater&) = delete;
};

// Hands zlib at most 4 GiB of input at a time, the most its counters hold.
void feed(z_stream& stream, std::string_view& rest) {
    if (stream.avail_in != 0 || rest.empty()) return;
    const auto piece = std::min<std::size_t>(rest.size(), UINT32_MAX);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));  // zlib only reads it
    stream.avail_in = static_cast<uInt>(piece);
    rest.remove_prefix(piece);
}

// What zlib has not read yet: the rest of the piece it holds, then the pieces
// not handed to it, which follow in memory.
std::string_view unread(const z_stream& stream, std::string_view rest) {
    if (stream.avail_in == 0) return rest;
    const auto* from = reinterpret_cast<const char*>(stream.next_in);
    return {from, static_cast<std::size_t>(rest.data() + rest.size() - from)};
}

}  // namespace

bool is_gzip(std::string_view raw) { return raw.size() >= 2 && raw[0] == '\x1f' && raw[1] == '\x8b'; }

byte_buffer gunzip(std::string_view raw, const progress_hook& progress) {
    inflater zlib;
    auto& stream = zlib.stream;
    byte_buffer out;
    out.reserve(std::max(trailer_size(raw), raw.size()) + 1, inflating);
    std::string_view rest = raw;
    std::uint64_t reported = 0;
    for (;;) {
        feed(stream, rest);
        if (out.room() == 0) out.reserve(out.size() + out.size() / 2 + step, inflating);
        stream.next_out = reinterpret_cast<Bytef*>(out.end());
        stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.room(), UINT32_MAX));
        const auto room_before = stream.avail_out;
        const auto status = inflate(&stream, Z_NO_FLUSH);
        out.add(room_before - stream.avail_out);
        if (progress && out.size() - reported >= step) progress(reported = out.size());
        if (status == Z_STREAM_END) {
            // Another member may follow, as `cat a.gz b.gz` makes.
            const auto next = unread(stream, rest);
            if (!is_gzip(next)) break;
            inflateReset(&stream);
            stream.avail_in = 0;
            rest = next;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            fail_bad_gzip(stream.msg ? stream.msg : "corrupt data");
        } else if (status == Z_BUF_ERROR && stream.avail_in == 0 && rest.empty()) {
            fail_bad_gzip("unexpected end of file");
        }
    }
    return out;
}

}  // namespace tabvane
