#include "cli/single_file.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>

#include "cli/convert_file.h"
#include "cli/interrupts.h"
#include "cli/outputs.h"
#include "cli/progress.h"
#include "engine/sinks/info.h"

namespace tabvane::cli {

namespace {

void write_info_to(const px_cube& cube, const output_file& output) {
    write_into(output, [&](std::ostream& stream) { write_info(cube, stream); });
}

// The share done is the cells done of the table's cells, where they can be counted.
void write_showing_progress(const px_cube& cube, const output_file& output, const options& chosen) {
    progress_counters counters;
    counters.files_total = 1;
    counters.work_total = cube.cells.value_or(0);
    const auto line = start_progress_line(counters, progress_wanted(chosen.progress, chosen.quiet));
    write_output(cube, output, chosen, [&counters](std::uint64_t cells) {
        counters.cells = cells;
        counters.work_done = cells;
        stop_if_interrupted();
    });
}

}  // namespace

void convert_single(const options& chosen) {
    const auto cube = read_input(chosen.input, chosen, chosen.input == "-" ? "" : chosen.input);
    // The table is read and checked before the output is touched.
    std::optional<final_output> output;
    {
        const interrupts_held held;
        output.emplace(chosen.output, cube.source.origin, new_file_mode());
        // A temporary file must not stay behind; written in place, the output
        // needs no cleaning, and an interrupt ends the tool at once as usual.
        if (output->is_temporary()) catch_interrupts();
    }
    if (chosen.info) write_info_to(cube, output->file());
    else write_showing_progress(cube, output->file(), chosen);
    stop_if_interrupted();
    output->finish();
}

}  // namespace tabvane::cli
