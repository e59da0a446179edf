#include "engine/sinks/note_matcher.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace tabvane {

std::string note_matcher::key_of(const std::vector<std::size_t>& dimensions, const std::vector<std::uint64_t>& index) {
    std::string key(8 * dimensions.size(), '\0');
    for (std::size_t i = 0; i < dimensions.size(); ++i) std::memcpy(key.data() + 8 * i, &index[dimensions[i]], 8);
    return key;
}

note_matcher::note_matcher(const px_cube& cube) {
    std::map<std::vector<std::size_t>, std::size_t> group_of;
    const auto& cell_notes = cube.meaning.cell_notes;
    for (std::size_t n = 0; n < cell_notes.size(); ++n) {
        const auto& note = cell_notes[n];
        std::vector<std::size_t> named;
        std::vector<std::uint64_t> index(note.positions.size(), 0);
        for (std::size_t d = 0; d < note.positions.size(); ++d) {
            if (!note.positions[d]) continue;
            named.push_back(d);
            index[d] = *note.positions[d];
        }
        const auto [at, added] = group_of.try_emplace(named, groups.size());
        if (added) groups.push_back({named, {}});
        groups[at->second].notes[key_of(named, index)].push_back(n);
        notes.push_back(&note.note);
    }
}

std::string note_matcher::texts_of(const std::vector<std::uint64_t>& index) const {
    std::vector<std::size_t> found;
    for (const auto& each : groups) {
        const auto match = each.notes.find(key_of(each.dimensions, index));
        if (match != each.notes.end()) found.insert(found.end(), match->second.begin(), match->second.end());
    }
    std::sort(found.begin(), found.end());
    std::string texts;
    for (const auto n : found) texts.append(texts.empty() ? "" : " | ").append(notes[n]->text);
    return texts;
}

}  // namespace tabvane
