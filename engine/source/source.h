// The source: a PX file's bytes made into the text that the table is read
// from, gzip inflated and the code page decoded.
#pragma once

#include <string>
#include <string_view>

#include "engine/progress.h"
#include "engine/source/buffer.h"
#include "engine/source/files.h"

namespace tabvane {

struct source_options {
    // "auto" (the file's own code page), "keep" (the bytes as they are) or
    // the name of a code page that iconv knows.
    std::string encoding = "auto";
};

// Owns the bytes that its text views. It moves but cannot be copied: a copy
// would view bytes it does not own.
struct px_source {
    byte_buffer bytes;
    std::string_view text;  // UTF-8; under "keep", the bytes as they are
    std::string encoding;   // "utf-8", the code page read, or "keep"
    file_identity origin;   // the file it came from, when it came from one
};

// The source of `input`: gzip bytes are inflated, then the code page that
// `options.encoding` chooses is decoded. Throws, before the table is read,
// for gzip that cannot be inflated, an unknown code page or a byte that it
// cannot decode, and when memory runs out. `progress` hears of the bytes
// done now and then, and may throw to stop.
px_source make_source(input_bytes input, const source_options& options, const progress_hook& progress = {});

// The bytes as they are, for convert: neither inflated nor decoded.
px_source source_as_it_is(input_bytes input);

}  // namespace tabvane
