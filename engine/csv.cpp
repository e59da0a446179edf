#include "engine/csv.h"

namespace tabvane {

std::string csv_escape(std::string_view field) {
    std::string escaped;
    append_csv_escaped(escaped, field);
    return escaped;
}

void append_csv_escaped(std::string& buffer, std::string_view field) {
    // Most fields need no quotes: they are copied whole, without a walk per byte.
    if (field.find_first_of(",\n\"") == std::string_view::npos) {
        buffer.append(field);
        return;
    }
    buffer.push_back('"');
    for (const char c : field) {
        if (c == '"') buffer.push_back('"');
        buffer.push_back(c);
    }
    buffer.push_back('"');
}

}  // namespace tabvane
