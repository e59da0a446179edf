#include "engine/cube.h"

#include "engine/cube_writer.h"
#include "engine/keyed.h"

namespace tabvane {

void write_cube(px_header& header, std::string_view data, std::ostream& output,
                const convert_options& options) {
    const auto dimensions = settle_dimensions(header);
    cube_writer cube(dimensions, output, options);
    if (header.keys.empty()) {
        cube.write_header_row();
        feed_dense(data, cube);
    } else {
        const auto plan = plan_keyed(header, dimensions, data);
        cube.write_header_row();
        feed_keyed(plan, cube);
    }
    cube.finish();
}

void check_cube(px_header& header, std::string_view data) {
    const auto dimensions = settle_dimensions(header);
    if (!header.keys.empty()) plan_keyed(header, dimensions, data);
}

}  // namespace tabvane
