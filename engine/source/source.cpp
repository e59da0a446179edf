#include "engine/source/source.h"

#include <utility>

#include "engine/source/encoding.h"
#include "engine/source/gzip.h"
#include "engine/text.h"

namespace tabvane {

px_source make_source(input_bytes input, const source_options& options, const progress_hook& progress) {
    px_source source;
    source.origin = input.identity;
    auto raw = std::move(input.bytes);
    if (is_gzip(raw.view())) raw = gunzip(raw.view(), progress);
    source.encoding = choose_code_page(raw.view(), options.encoding, progress);
    if (source.encoding == "keep" || source.encoding == "utf-8") {
        source.bytes = std::move(raw);
    } else {
        // A UTF-8 byte-order mark marks an encoding, never content: before
        // 8-bit text it is passed over rather than decoded as letters.
        const auto text = without_byte_order_mark(raw.view());
        source.bytes = transcode(text, source.encoding, progress, raw.size() - text.size());
    }
    source.text = source.bytes.view();
    return source;
}

px_source source_as_it_is(input_bytes input) {
    px_source source;
    source.origin = input.identity;
    source.bytes = std::move(input.bytes);
    source.text = source.bytes.view();
    source.encoding = "keep";
    return source;
}

}  // namespace tabvane
