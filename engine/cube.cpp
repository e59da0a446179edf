#include "engine/cube.h"

#include <string>
#include <string_view>

#include "engine/cube_writer.h"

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
    while (std::getline(lines, line))
        if (cube.write_values(data_of(line))) return;  // values after the last cell are ignored
}

}  // namespace tabvane
