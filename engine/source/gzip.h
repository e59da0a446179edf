// gzip input: the bytes of a gzip file, inflated.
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

}  // namespace tabvane
