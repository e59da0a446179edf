#include "engine/sinks/csv.h"

namespace tabvane {

std::string csv_escape(std::string_view field) {
    std::string escaped;
    append_csv_escaped(escaped, field);
    return escaped;
}

void append_csv_escaped(std::string& buffer, std::string_view field) {
    const auto old_size = buffer.size();
    buffer.resize(old_size + csv_escaped_size_bound(field.size()));
    const char* end = write_csv_escaped(buffer.data() + old_size, field);
    buffer.resize(static_cast<std::size_t>(end - buffer.data()));
}

}  // namespace tabvane
