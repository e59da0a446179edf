#include "engine/cube.h"

#include <string>
#include <string_view>

#include "engine/cube_writer.h"
#include "engine/text.h"

namespace tabvane {

namespace {

// The data of a line ends at its first semicolon; quotes play no part.
std::string_view data_of(std::string_view line) { return line.substr(0, line.find(';')); }

}  // namespace

void write_cube(px_header& header, std::istream& lines, std::ostream& output, bool include_codes,
                bool include_labels, bool skip_empty) {
    cube_writer cube(header, output, include_codes, include_labels, skip_empty);
    cube.write_header_row();
    std::string line;
    while (std::getline(lines, line)) {
        const auto data = data_of(line);
        std::size_t pos = 0;
        for (auto token = next_token(data, pos); !token.empty(); token = next_token(data, pos))
            if (cube.write_value(token)) return;  // values after the last cell are ignored
    }
}

}  // namespace tabvane
