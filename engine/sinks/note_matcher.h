// The cell notes that pick a cell, found in time linear in cells and notes.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/table/table.h"

namespace tabvane {

// The cell notes grouped by which dimensions they name (the others are `*`),
// each group a hash of the positions it names: a cell is looked up once per
// group, however many notes there are.
class note_matcher {
public:
    explicit note_matcher(const px_cube& cube);

    // The texts of the notes that pick the cell at `index`, joined by " | "
    // in the order of the file; empty when none does.
    std::string texts_of(const std::vector<std::uint64_t>& index) const;

private:
    struct group {
        std::vector<std::size_t> dimensions;                              // the dimensions its notes name
        std::unordered_map<std::string, std::vector<std::size_t>> notes;  // by the positions named
    };

    static std::string key_of(const std::vector<std::size_t>& dimensions, const std::vector<std::uint64_t>& index);

    std::vector<group> groups;
    std::vector<const px_note*> notes;
};

}  // namespace tabvane
