// The progress hook that every long step of the pipeline calls now and then.
#pragma once

#include <cstdint>
#include <functional>

namespace tabvane {

// Called with the amount of work done so far (cells, or bytes while a source
// is read), from the thread that does the work or, where workers share it,
// from the one thread that writes their output. It may throw to stop the
// work (an interrupt); the exception passes out of the pipeline unchanged.
using progress_hook = std::function<void(std::uint64_t done)>;

}  // namespace tabvane
