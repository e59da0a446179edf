// A table read from PX, described for the PX writer.
#pragma once

#include "engine/sinks/px_writer.h"
#include "engine/table/table.h"

namespace tabvane {

enum class px_languages {
    all,   // every statement of every language, each as the file wrote it
    read,  // the language read alone, as the file's one language
};

// The description of `cube`, which must outlive it. Its data tokens go out
// as they were read, so that every value reads back as it was; a KEYS
// file keeps its KEYS, each line its keys as written. With
// px_languages::read, the table needs its meta (read_options::keep_meta).
px_description describe_cube(const px_cube& cube, px_languages languages);

}  // namespace tabvane
