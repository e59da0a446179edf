// Code pages and gzip: how the bytes of a file become the UTF-8 PX text
// that the engine reads.
#pragma once

#include <string>
#include <string_view>

namespace tabvane {

// The text to convert and the code page it was read in.
struct decoded_text {
    std::string owned;      // the transcoded or inflated bytes, when there are any
    std::string_view text;  // into `owned` or into the caller's bytes
    std::string encoding;   // "utf-8", a code page's name, or "keep"
};

// `choice` is "keep" (the bytes as they are), "auto" (the file's own code
// page: UTF-8 when the bytes are valid UTF-8; else its CODEPAGE, except that
// ISO-8859-1 or -15 holding bytes 0x80-0x9F is Windows-1252; with no
// CODEPAGE, CHARSET="ANSI" means Windows-1252 and neither keyword DOS code
// page 850), or a code page's name. Transcoding is done once, over the whole
// text. Throws, before anything is converted, for an unknown code page or a
// byte it cannot decode, naming the code page and the byte's offset.
decoded_text to_utf8(std::string_view raw, std::string_view choice);

// True when the bytes begin with the gzip magic number.
bool is_gzip(std::string_view raw);

// The inflated content of gzip bytes (every member of the file, in order).
std::string gunzip(std::string_view raw);

}  // namespace tabvane
