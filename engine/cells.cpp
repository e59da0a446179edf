#include "engine/cells.h"

#include "engine/errors.h"

namespace tabvane {

namespace {

// Every dimension is checked before anything is written, so a mismatch in the
// last one still leaves the output untouched.
void check_counts(const px_header& header) {
    for (const auto& entry : header.dimensions) {
        const auto name = trim_px(entry);
        const auto values = header.values.find(name);
        const auto codes = header.codes.find(name);
        if (values == header.values.end() || codes == header.codes.end()) continue;
        if (values->second.size() != codes->second.size())
            fail_count_mismatch(name, values->second.size(), codes->second.size());
    }
}

// A dimension without VALUES gets its own name as its only label; one without
// CODES shows its labels as codes.
dimension_lists settle_lists(px_header& header, std::string_view entry) {
    std::string name(trim_px(entry));
    const auto codes = header.codes.find(name);
    const auto& labels = header.values.try_emplace(name, item_list{name}).first->second;
    return {std::move(name), &labels, codes == header.codes.end() ? &labels : &codes->second};
}

}  // namespace

std::vector<dimension_lists> settle_dimensions(px_header& header) {
    check_counts(header);
    std::vector<dimension_lists> lists;
    for (const auto& entry : header.dimensions) lists.push_back(settle_lists(header, entry));
    return lists;
}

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

std::optional<marker_mode> marker_mode_named(std::string_view name) {
    if (name == "keep") return marker_mode::keep;
    if (name == "bare") return marker_mode::bare;
    if (name == "empty") return marker_mode::empty;
    return std::nullopt;
}


}  // namespace tabvane
