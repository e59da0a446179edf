// tabvane -d DIR INPUT...: many files at once, on parallel workers.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "cli/options.h"

namespace tabvane::cli {

struct batch_job {
    std::string input;
    std::string output;
    std::uint64_t input_size = 0;  // the job's share of the progress line's total
};

// DIR/name.csv for each input name.px, name.px.gz (or any other name, with
// .csv added), name.json and so on in another format; a usage error when two
// inputs would write the same output.
std::variant<std::vector<batch_job>, usage_error> plan_batch(const options& chosen);

// Converts every job, `jobs` at a time. Before anything is converted, it
// refuses every output that is one of the inputs (each such input named,
// status 1) and creates DIR with its missing parents. Each output is written
// under a temporary name in its folder and renamed once complete. A failed
// input is reported with its name and the others go on. Workers that the
// system will not start are done without; with none, the calling thread
// converts. Returns the exit status: 0, 1 when any input failed, 130 when
// interrupted (SIGINT or SIGTERM), with every temporary file removed.
int run_batch(const options& chosen, const std::vector<batch_job>& jobs);

}  // namespace tabvane::cli
