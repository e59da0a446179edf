// gzip input: the bytes of a gzip file, inflated; and the body of an HTTP
// response, its Content-Encoding undone.
#pragma once

#include <string_view>

#include "engine/progress.h"
#include "engine/source/buffer.h"

namespace tabvane {

// True when the bytes begin with the gzip magic number.
bool is_gzip(std::string_view raw);

// The inflated content of gzip bytes: every member of the file, in order.
// The buffer is first sized by the size that the file's trailer gives and
// grows without copying, so memory stays near the inflated size. Throws, with
// zlib's reason, for bytes it cannot inflate, and out_of_memory when the
// inflated content does not fit. `progress` hears of the bytes inflated.
byte_buffer gunzip(std::string_view raw, const progress_hook& progress = {});

// The body of an HTTP response with its Content-Encoding undone, the coding
// named in any case: "gzip" (or "x-gzip") as gunzip inflates it, "deflate"
// as zlib data or, as some servers send it, a bare deflate stream; none or
// "identity" as it came. What is left is the file, itself gzip or not.
// Throws for any other coding, and for bytes it cannot inflate.
byte_buffer decode_content(byte_buffer body, std::string_view coding, const progress_hook& progress = {});

}  // namespace tabvane
