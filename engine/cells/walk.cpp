#include "engine/cells/walk.h"

namespace tabvane {

// The last dimension has wrapped: it starts again, and the ones before it
// move on as an odometer's wheels do.
std::size_t cell_cursor::carry() {
    if (index.empty()) return past_end;
    index.back() = 0;
    for (auto l = index.size() - 1; l-- > 0;) {
        if (++index[l] < lengths[l]) return l;
        index[l] = 0;
    }
    return past_end;
}

}  // namespace tabvane
