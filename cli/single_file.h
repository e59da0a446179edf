// tabvane [options] [INPUT] [-o OUTPUT]: one file, its CSV or its --info.
#pragma once

#include "cli/options.h"

namespace tabvane::cli {

// Reads and checks the input, then writes its CSV (or with --info its JSON)
// to the output: a file by a temporary name renamed into place when
// complete, where it can be (see final_output). Throws the failure; an
// interrupt while writing throws interruption, the temporary file removed.
void convert_single(const options& chosen);

}  // namespace tabvane::cli
