#include "engine/source/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/errors.h"
#include "engine/text.h"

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
    for (int i = 3; i >= 0; --i)
        size = (size << 8) | static_cast<unsigned char>(raw[raw.size() - 4 + static_cast<std::size_t>(i)]);
    return std::min<std::size_t>(size, raw.size() * 1032);
}

// What a stream of deflate data is wrapped in, and how its failures read.
struct deflate_format {
    int window_bits;  // 15 window bits; +16: a gzip wrapper, negative: none
    bool members;     // a gzip file may hold several, one after another
    void (*fail)(std::string_view reason);
};

constexpr deflate_format gzip_format{15 + 16, true, fail_bad_gzip};

struct inflater {
    z_stream stream{};
    explicit inflater(const deflate_format& format) {
        if (inflateInit2(&stream, format.window_bits) != Z_OK) format.fail("cannot start zlib");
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

// The inflated content of `raw`. The buffer is first sized by what a gzip
// trailer gives and grows without copying.
byte_buffer inflate_all(std::string_view raw, const deflate_format& format, const progress_hook& progress) {
    inflater zlib(format);
    auto& stream = zlib.stream;
    byte_buffer out;
    out.reserve(std::max(format.members ? trailer_size(raw) : 0, raw.size()) + 1, inflating);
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
            if (!format.members || !is_gzip(next)) break;
            inflateReset(&stream);
            stream.avail_in = 0;
            rest = next;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            format.fail(stream.msg ? stream.msg : "corrupt data");
        } else if (status == Z_BUF_ERROR && stream.avail_in == 0 && rest.empty()) {
            format.fail("unexpected end of file");
        }
    }
    return out;
}

// Servers that send "deflate" mostly mean zlib data, whose two first bytes
// are a multiple of 31 with method 8; some send the bare deflate stream.
bool has_zlib_header(std::string_view raw) {
    if (raw.size() < 2) return false;
    const auto first = static_cast<unsigned char>(raw[0]);
    const auto second = static_cast<unsigned char>(raw[1]);
    return (first & 0x0f) == 8 && (first >> 4) <= 7 && (first * 256 + second) % 31 == 0;
}

}  // namespace

bool is_gzip(std::string_view raw) { return raw.size() >= 2 && raw[0] == '\x1f' && raw[1] == '\x8b'; }

byte_buffer gunzip(std::string_view raw, const progress_hook& progress) {
    return inflate_all(raw, gzip_format, progress);
}

byte_buffer decode_content(byte_buffer body, std::string_view coding, const progress_hook& progress) {
    const auto name = trim_spaces_and_tabs(coding);
    if (name.empty() || same_in_any_case(name, "identity")) return body;
    if (same_in_any_case(name, "gzip") || same_in_any_case(name, "x-gzip")) return gunzip(body.view(), progress);
    if (!same_in_any_case(name, "deflate")) fail_unknown_content_encoding(name);
    const deflate_format format{has_zlib_header(body.view()) ? 15 : -15, false, fail_bad_deflate};
    return inflate_all(body.view(), format, progress);
}

}  // namespace tabvane
