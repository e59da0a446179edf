// Where the tool writes: under a temporary name beside the final one,
// renamed into place once complete, so that a final name never holds a
// partial file; or in place, where a rename cannot stand in for writing.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "engine/output/output_file.h"
#include "engine/source/files.h"

namespace tabvane::cli {

// The mode a new file gets: 0666 less the umask. Reading the umask means
// setting it for a moment, so this is called once, before any worker starts.
mode_t new_file_mode();

// Creates `folder` and its missing parents, as mkdir -p does. Throws
// file_error (fail_create_folder) when one cannot be made or is not a folder.
void make_folders(const std::string& folder);

// A new file `.name.XXXXXX` beside `final_path`, with `mode`; removed unless
// keep() renames it onto `final_path`. Throws file_error (fail_open_output)
// when it cannot be created.
struct temporary_output {
    temporary_output(const std::string& final_path, mode_t mode);
    temporary_output(const temporary_output&) = delete;
    temporary_output& operator=(const temporary_output&) = delete;
    ~temporary_output();

    // Closes the file and renames it into place; throws write_error.
    void keep();

    std::string final_path;
    std::string path;  // the pattern, made unique as the file is created
    output_file file;
    bool kept = false;
};

// The output of a single conversion, "-" for standard output. Refuses,
// touching nothing, an output that is the file `input` came from. A regular
// file or a new name (through a link, its target) is written as a temporary
// output; standard output, a FIFO, a device, a file the tool may not write,
// or a folder in which no temporary file can be made, in place.
class final_output {
public:
    final_output(const std::string& path, const file_identity& input, mode_t mode);

    const output_file& file() const { return temporary ? temporary->file : *in_place; }
    bool is_temporary() const { return temporary.has_value(); }

    // Closes the output; a temporary one is renamed into place.
    void finish();

private:
    std::optional<temporary_output> temporary;
    std::optional<output_file> in_place;
};

}  // namespace tabvane::cli
