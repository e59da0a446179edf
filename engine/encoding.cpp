/*
 * Turns a file's raw bytes into UTF-8 text and inflates gzip input. to_utf8 first settles the
 * encoding, from the caller's choice or, for "auto", from a validity test and then the header's
 * own keywords. Bytes that are kept or already UTF-8 come back as a view of the caller's memory,
 * which must outlive the result; other code pages go through transcode into new memory. gunzip
 * stands apart: to_utf8 does not call it, so compressed bytes must be inflated beforehand.
 */
#include "engine/encoding.h"

#include <iconv.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "engine/errors.h"
#include "engine/text.h"

namespace tabvane {

namespace {

// The sizes are compared first because std::equal reads as many characters of `b` as `a` has. The
// casts keep negative char values away from tolower, where they are undefined.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The value of a header keyword such as CODEPAGE="iso-8859-1"; empty when the
// header has none. Only lines before the data section are looked at.
std::string_view header_value(std::string_view text, std::string_view keyword) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto line = next_line(text, pos);
        if (line.substr(0, 5) == "DATA=") break;
        // A matching keyword proves that the line is long enough for the second substr, which
        // throws past the end. The "=" keeps a longer keyword with the same beginning from
        // matching.
        if (line.substr(0, keyword.size()) == keyword && line.substr(keyword.size(), 1) == "=")
            return trim_px(line.substr(keyword.size() + 1));
    }
    return {};
}

bool holds_c1_controls(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 && byte <= 0x9F;
    });
}

// The code page of an 8-bit file, by its own keywords.
std::string declared_code_page(std::string_view text) {
    const auto code_page = header_value(text, "CODEPAGE");
    if (!code_page.empty()) {
        // Bytes 0x80-0x9F are control codes in ISO-8859: such a file was written on Windows.
        const bool latin = same_name(code_page, "iso-8859-1") || same_name(code_page, "iso-8859-15");
        // With CODEPAGE="iso-8859-1", one byte 0x96 anywhere in the text gives windows-1252;
        // iso-8859-2 is returned as declared, whatever the bytes.
        return latin && holds_c1_controls(text) ? "windows-1252" : std::string(code_page);
    }
    if (same_name(header_value(text, "CHARSET"), "ANSI")) return "windows-1252";
    return "cp850";
}

struct iconv_handle {
    iconv_t handle;
    ~iconv_handle() { iconv_close(handle); }
};

std::string transcode(std::string_view raw, const std::string& code_page) {
    const iconv_handle converter{iconv_open("UTF-8", code_page.c_str())};
    if (converter.handle == reinterpret_cast<iconv_t>(-1)) fail_unknown_encoding(code_page);
    // A first guess, with room for characters that grow in UTF-8: 1000 bytes get 1000 + 250 + 16 =
    // 1266.
    std::string out(raw.size() + raw.size() / 4 + 16, '\0');
    auto* in = const_cast<char*>(raw.data());  // iconv's interface; it only reads
    std::size_t in_left = raw.size();
    std::size_t used = 0;
    while (in_left > 0) {
        // Worked out anew on each pass, since the resize below may move the buffer.
        char* out_at = out.data() + used;
        std::size_t out_left = out.size() - used;
        const auto result = iconv(converter.handle, &in, &in_left, &out_at, &out_left);
        used = out.size() - out_left;
        if (result != static_cast<std::size_t>(-1)) break;
        // Only a full buffer is retried, and iconv goes on from where `in` stopped. An invalid or
        // cut-off sequence fails, and raw.size() - in_left is then the offset of its first byte.
        if (errno == E2BIG) out.resize(out.size() * 2);
        else fail_undecodable(code_page, raw.size() - in_left);
    }
    out.resize(used);
    return out;
}

}  // namespace

decoded_text to_utf8(std::string_view raw, std::string_view choice) {
    decoded_text decoded;
    if (same_name(choice, "keep")) {
        decoded.text = raw;
        decoded.encoding = "keep";
        return decoded;
    }
    const auto body = without_byte_order_mark(raw);
    const bool is_auto = same_name(choice, "auto");
    // Validity outranks the keywords: a pure ASCII file that declares iso-8859-1 is reported as
    // utf-8.
    if (is_auto && first_invalid_utf8(body) == body.size()) {
        decoded.text = raw;
        decoded.encoding = "utf-8";
        return decoded;
    }
    decoded.encoding = is_auto ? declared_code_page(body) : std::string(choice);
    if (same_name(decoded.encoding, "utf-8") || same_name(decoded.encoding, "utf8")) {
        // UTF-8 asked for by name or declared in the file still has to be valid. The offset counts
        // from the start of `raw`: with a 3-byte mark, byte 10 of `body` is reported as 13.
        if (const auto bad = first_invalid_utf8(body); bad != body.size())
            fail_undecodable(decoded.encoding, bad + (raw.size() - body.size()));
        decoded.text = raw;
        return decoded;
    }
    decoded.owned = transcode(raw, decoded.encoding);
    decoded.text = decoded.owned;
    return decoded;
}

bool is_gzip(std::string_view raw) { return raw.size() >= 2 && raw[0] == '\x1f' && raw[1] == '\x8b'; }

std::string gunzip(std::string_view raw) {
    z_stream stream{};
    // 15 window bits, +16: a gzip wrapper.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) fail_bad_gzip("cannot start zlib");
    std::string out(std::max<std::size_t>(raw.size() * 4, 1 << 16), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(raw.size(), UINT32_MAX));
    std::size_t used = 0;
    for (;;) {
        // inflate needs free space to make progress, so a full buffer is doubled before the call.
        // next_out is set again afterwards because the resize may move the bytes.
        if (used == out.size()) out.resize(out.size() * 2);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - used, UINT32_MAX));
        const auto status = inflate(&stream, Z_NO_FLUSH);
        used = static_cast<std::size_t>(reinterpret_cast<char*>(stream.next_out) - out.data());
        if (status == Z_STREAM_END) {
            // Another member may follow, as `cat a.gz b.gz` makes.
            if (stream.avail_in == 0 || !is_gzip({reinterpret_cast<char*>(stream.next_in), stream.avail_in})) break;
            // Readies zlib for a new gzip header but leaves next_in and avail_in alone, so the
            // next member's output is appended at `used`. Trailing bytes without the magic number
            // end the loop instead.
            inflateReset(&stream);
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            const std::string reason = stream.msg ? stream.msg : "corrupt data";
            // Nothing else frees the zlib state, so it is released before the call that throws.
            inflateEnd(&stream);
            fail_bad_gzip(reason);
        } else if (status == Z_BUF_ERROR && stream.avail_in == 0) {
            inflateEnd(&stream);
            fail_bad_gzip("unexpected end of file");
        }
    }
    inflateEnd(&stream);
    out.resize(used);
    return out;
}

}  // namespace tabvane
