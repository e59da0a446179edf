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

bool is_wholly_quoted(std::string_view token) {
    return token.size() >= 2 && token.front() == '"' && token.back() == '"';
}

// The PX missing symbols: one to six full stops.
bool is_dots(std::string_view token) {
    return !token.empty() && token.size() <= 6 && token.find_first_not_of('.') == std::string_view::npos;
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

shown_value show_value(std::string_view token, marker_mode markers) {
    if (markers == marker_mode::keep) return {token, token == "." || token == "\".\""};
    const auto bare = is_wholly_quoted(token) ? token.substr(1, token.size() - 2) : token;
    return {bare, bare == "." || (markers == marker_mode::empty && is_dots(bare))};
}

}  // namespace tabvane
