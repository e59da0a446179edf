#include "engine/source/source.h"

#include <utility>

#include "engine/source/encoding.h"
#include "engine/source/gzip.h"

namespace tabvane {

px_source make_source(input_bytes input, const source_options& options, const progress_hook& progress) {
    px_source source;
    source.origin = input.identity;
    auto raw = std::move(input.bytes);
    if (is_gzip(raw.view())) raw = gunzip(raw.view(), progress);
    source.encoding = choose_code_page(raw.view(), options.encoding, progress);
    const bool as_it_is = source.encoding == "keep" || source.encoding == "utf-8";
    source.bytes = as_it_is ? std::move(raw) : transcode(raw.view(), source.encoding, progress);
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
