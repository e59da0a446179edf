#include "engine/convert.h"

#include <string>

#include "engine/sinks/csv_writer.h"
#include "engine/source/source.h"
#include "engine/table/table.h"

namespace tabvane {

namespace {

// Every byte left in the stream, uninterpreted.
std::string read_all(std::istream& input) {
    std::string text;
    auto* source = input.rdbuf();
    if (source == nullptr) return text;
    // A file reports what it has left, so the text is usually read in one go
    // into a string of the right size; the extra byte shows the end at once.
    const auto reported = source->in_avail();
    std::size_t capacity = reported > 0 ? static_cast<std::size_t>(reported) + 1 : 65536;
    std::size_t size = 0;
    for (;;) {
        text.resize(capacity);
        size +=
            static_cast<std::size_t>(source->sgetn(text.data() + size, static_cast<std::streamsize>(capacity - size)));
        if (size < capacity) break;  // a short read is the end of the stream
        capacity *= 2;
    }
    text.resize(size);
    return text;
}

}  // namespace

void convert_text(std::string_view text, std::ostream& output, const row_options& rows, const progress_hook& progress) {
    read_options defaults;
    defaults.keep_meta = false;
    const auto cube = read_cube(source_as_it_is({byte_buffer::borrow(text), {}}), defaults);
    write_csv(cube, {rows, 1}, output, progress);
}

void convert_stream(std::istream& input, std::ostream& output, bool include_codes, bool include_labels,
                    bool skip_empty) {
    convert_text(read_all(input), output, flag_options(include_codes, include_labels, skip_empty));
}

}  // namespace tabvane
