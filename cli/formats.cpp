#include "cli/formats.h"

#include "cli/options.h"
#include "engine/sinks/csv_writer.h"
#include "engine/sinks/json_stat.h"
#include "engine/sinks/px_from_cube.h"

namespace tabvane::cli {

namespace {

void write_csv_for(const px_cube& cube, const options& chosen, std::ostream& out, const progress_hook& progress,
                   core_share* cores) {
    csv_options writing;
    writing.rows = chosen.rows;
    writing.threads = chosen.threads;
    writing.cores = cores;
    write_csv(cube, writing, out, progress);
}

void write_json_stat_for(const px_cube& cube, const options& chosen, std::ostream& out, const progress_hook& progress,
                         core_share* cores) {
    json_stat_options writing;
    writing.threads = chosen.threads;
    writing.cores = cores;
    write_json_stat(cube, writing, out, progress);
}

// Without --language, the file's every language; with it, that one.
void write_px_for(const px_cube& cube, const options& chosen, std::ostream& out, const progress_hook& progress,
                  core_share*) {
    const auto languages = chosen.reading.language.empty() ? px_languages::all : px_languages::read;
    write_px(prepare_px(describe_cube(cube, languages), px_options{}), out, progress);
}

constexpr output_format formats[] = {
    {"csv", ".csv", false, write_csv_for},
    {"json-stat", ".json", true, write_json_stat_for},
    {"px", ".px", true, write_px_for},
};

}  // namespace

const output_format& csv_format() { return formats[0]; }

const output_format* format_named(std::string_view name) {
    for (const auto& format : formats)
        if (format.name == name) return &format;
    return nullptr;
}

std::string format_names() {
    std::string names;
    for (std::size_t i = 0; i < std::size(formats); ++i)
        names.append(i == 0 ? "" : i + 1 == std::size(formats) ? " or " : ", ").append(formats[i].name);
    return names;
}

}  // namespace tabvane::cli
