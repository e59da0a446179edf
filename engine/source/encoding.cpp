#include "engine/source/encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "engine/errors.h"
#include "engine/text.h"

namespace tabvane {

namespace {

constexpr std::size_t piece_size = std::size_t{1} << 24;

// The value of a header keyword such as CODEPAGE="iso-8859-1"; empty when the
// header has none. Only lines before the data section are looked at.
std::string_view header_value(std::string_view text, std::string_view keyword) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto line = next_line(text, pos);
        if (line.substr(0, 5) == "DATA=") break;
        if (line.substr(0, keyword.size()) == keyword && line.substr(keyword.size(), 1) == "=")
            return trim_px(line.substr(keyword.size() + 1));
    }
    return {};
}

bool is_c1_control(unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; }

// The five bytes of 0x80-0x9F that Windows-1252 leaves undefined.
bool is_undefined_in_windows_1252(unsigned char byte) {
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

// Bytes 0x80-0x9F are control codes in ISO-8859: a file holding them was
// written on Windows, unless Windows-1252 cannot read them either.
bool written_on_windows(std::string_view text) {
    bool any = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_undefined_in_windows_1252(byte)) return false;
        any = any || is_c1_control(byte);
    }
    return any;
}

// The code page of an 8-bit file, by its own keywords.
std::string declared_code_page(std::string_view text) {
    const auto code_page = header_value(text, "CODEPAGE");
    if (!code_page.empty()) {
        const bool latin = same_in_any_case(code_page, "iso-8859-1") || same_in_any_case(code_page, "iso-8859-15");
        return latin && written_on_windows(text) ? "windows-1252" : std::string(code_page);
    }
    if (same_in_any_case(header_value(text, "CHARSET"), "ANSI")) return "windows-1252";
    return "cp850";
}

// An empty name would be the locale's own code page to iconv, and a NUL
// would cut the name short.
void check_name(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) fail_unknown_encoding(name);
}

struct iconv_handle {
    iconv_t handle;
    ~iconv_handle() {
        if (handle != reinterpret_cast<iconv_t>(-1)) iconv_close(handle);
    }
};

// The character that starts `text`, for a message: its UTF-8 bytes.
std::string_view first_character(std::string_view text) {
    const auto length = utf8_sequence_length(text);
    return text.substr(0, length == 0 ? 1 : length);
}

}  // namespace

bool names_utf8(std::string_view name) { return same_in_any_case(name, "utf-8") || same_in_any_case(name, "utf8"); }

bool is_valid_utf8(std::string_view text, const progress_hook& progress) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!skip_valid_utf8(text, pos, std::min(text.size(), pos + piece_size))) return false;
        if (progress) progress(pos);
    }
    return true;
}

std::string choose_code_page(std::string_view raw, std::string_view choice, const progress_hook& progress) {
    check_name(choice);
    if (same_in_any_case(choice, "keep")) return "keep";
    const bool is_auto = same_in_any_case(choice, "auto");
    if (is_auto && is_valid_utf8(raw, progress)) return "utf-8";
    auto chosen = is_auto ? declared_code_page(without_byte_order_mark(raw)) : std::string(choice);
    check_name(chosen);
    if (!names_utf8(chosen)) return chosen;
    check_utf8(raw, chosen, progress);
    return "utf-8";
}

void check_utf8(std::string_view text, std::string_view encoding, const progress_hook& progress) {
    if (!is_valid_utf8(text, progress)) fail_undecodable(encoding, first_invalid_utf8(text));
}

byte_buffer transcode(std::string_view raw, const std::string& code_page, const progress_hook& progress,
                      std::size_t skipped) {
    const iconv_handle converter{iconv_open("UTF-8", code_page.c_str())};
    if (converter.handle == reinterpret_cast<iconv_t>(-1)) fail_unknown_encoding(code_page);
    byte_buffer out;
    constexpr const char* doing = "transcoding the input";
    out.reserve(raw.size() + raw.size() / 4 + 16, doing);
    auto* in = const_cast<char*>(raw.data());  // iconv's interface; it only reads
    std::size_t in_left = raw.size();
    while (in_left > 0) {
        // Pieces of the input, so that the progress hook is heard now and then.
        std::size_t piece_left = std::min(in_left, piece_size);
        const std::size_t piece = piece_left;
        char* out_at = out.end();
        std::size_t out_left = out.room();
        const auto result = iconv(converter.handle, &in, &piece_left, &out_at, &out_left);
        out.add(out.room() - out_left);
        in_left -= piece - piece_left;
        if (result == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) out.reserve(out.size() + out.size() / 2 + 64, doing);
            // A sequence cut by the end of a piece is read whole with the next one.
            else if (errno != EINVAL || piece_left == in_left)
                fail_undecodable(code_page, skipped + raw.size() - in_left);
        }
        if (progress) progress(raw.size() - in_left);
    }
    return out;
}

code_page_encoder::code_page_encoder(const std::string& name) : code_page(name) {
    check_name(name);
    handle = iconv_open(name.c_str(), "UTF-8");
    if (handle == reinterpret_cast<iconv_t>(-1)) fail_unknown_encoding(name);
}

code_page_encoder::~code_page_encoder() { iconv_close(static_cast<iconv_t>(handle)); }

void code_page_encoder::encode(std::string_view text, std::string& out, std::string_view where) {
    std::string joined;
    if (!cut.empty()) {
        joined = cut + std::string(text);
        text = joined;
        cut.clear();
    }
    auto* in = const_cast<char*>(text.data());  // iconv's interface; it only reads
    std::size_t in_left = text.size();
    while (in_left > 0) {
        // A code page takes at most four bytes for a character of UTF-8's one to four.
        const auto start = out.size();
        out.resize(start + 4 * in_left + 16);
        char* out_at = out.data() + start;
        std::size_t out_left = out.size() - start;
        const auto result = iconv(static_cast<iconv_t>(handle), &in, &in_left, &out_at, &out_left);
        out.resize(out.size() - out_left);
        if (result != static_cast<std::size_t>(-1)) break;
        if (errno == EINVAL) {
            cut.assign(in, in_left);
            break;
        }
        if (errno != E2BIG) fail_unwritable_character(first_character(std::string_view(in, in_left)), code_page, where);
    }
}

}  // namespace tabvane
