// Code pages: how the bytes of a file become the UTF-8 PX text that the
// table is read from.
#pragma once

#include <string>
#include <string_view>

#include "engine/progress.h"
#include "engine/source/buffer.h"

namespace tabvane {

// The code page that `choice` names for the file `raw`: "keep" (the bytes
// as they are), "utf-8" (checked: the bytes are valid UTF-8), or another
// code page's name. `choice` is "keep", "auto" or a code page's name. "auto"
// is UTF-8 when the bytes are valid UTF-8, else the file's CODEPAGE, except
// that ISO-8859-1 or -15 holding bytes 0x80-0x9F is Windows-1252 when
// Windows-1252 decodes them; with no CODEPAGE, CHARSET="ANSI" means
// Windows-1252 and neither keyword DOS code page 850. Throws "Unknown
// encoding" for an empty name or one holding a NUL, and "not valid" for
// UTF-8 that is not.
std::string choose_code_page(std::string_view raw, std::string_view choice, const progress_hook& progress);

// True when `text` is valid UTF-8 throughout.
bool is_valid_utf8(std::string_view text, const progress_hook& progress);

// Checks that `text` is valid UTF-8, naming `encoding` and the offset of the
// first byte that is not.
void check_utf8(std::string_view text, std::string_view encoding, const progress_hook& progress);

// `raw` decoded from `code_page` into UTF-8. Throws, before anything is
// converted, for an unknown code page or a byte it cannot decode, naming the
// code page and the byte's offset in the file, where `raw` starts `skipped`
// bytes in.
byte_buffer transcode(std::string_view raw, const std::string& code_page, const progress_hook& progress,
                      std::size_t skipped = 0);

// True for the names of UTF-8: utf-8 and utf8, in any case.
bool names_utf8(std::string_view name);

// The writing direction: UTF-8 text into a code page, piece by piece.
class code_page_encoder {
public:
    // Throws "Unknown encoding" for a code page that iconv does not know.
    explicit code_page_encoder(const std::string& code_page);
    code_page_encoder(const code_page_encoder&) = delete;
    code_page_encoder& operator=(const code_page_encoder&) = delete;
    ~code_page_encoder();

    // Appends `text` in the code page to `out`. A character that the code
    // page lacks throws, naming the character, the code page and `where`
    // it stands. A character cut by the end of `text` is finished by the
    // next call.
    void encode(std::string_view text, std::string& out, std::string_view where);

private:
    void* handle;
    std::string code_page;
    std::string cut;  // the start of a character that the last piece cut
};

}  // namespace tabvane
