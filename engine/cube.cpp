#include "engine/cube.h"

#include "engine/cube_writer.h"
#include "engine/text.h"

namespace tabvane {

void write_cube(px_header& header, std::string_view data, std::ostream& output,
                const convert_options& options) {
    cube_writer cube(header, output, options);
    cube.write_header_row();
    for (std::size_t pos = 0; pos < data.size();)
        if (cube.write_values(before_first_semicolon(next_line(data, pos)))) break;  // values after the last cell are ignored
    cube.finish();
}

}  // namespace tabvane
