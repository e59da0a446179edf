#include "cli/info.h"

#include <nlohmann/json.hpp>

namespace tabvane::cli {

namespace {

using json = nlohmann::ordered_json;

json meta_json(const px_cube& cube, std::string_view keyword) {
    std::string joined;
    const auto text = meta_text(cube.meta, keyword, joined);
    return text ? json(std::string(*text)) : json(nullptr);
}

json dimensions_of(const px_cube& cube) {
    auto dimensions = json::array();
    for (const auto& dimension : cube.dimensions)
        dimensions.push_back({{"name", dimension.name}, {"size", dimension.labels.size()}, {"codes", dimension.has_codes}});
    return dimensions;
}

}  // namespace

std::string info_json(const px_cube& cube) {
    auto keys = json::array();
    for (const auto& key : cube.keys) keys.push_back({{"name", key.name}, {"by", key.by_codes ? "CODES" : "VALUES"}});
    const json info = {
        {"title", meta_json(cube, "TITLE")},
        {"contents", meta_json(cube, "CONTENTS")},
        {"units", meta_json(cube, "UNITS")},
        {"source", meta_json(cube, "SOURCE")},
        {"matrix", meta_json(cube, "MATRIX")},
        {"language", cube.language.empty() ? json(nullptr) : json(cube.language)},
        {"languages", cube.languages},
        {"encoding", cube.source.encoding},
        {"cells", cube.cells ? json(*cube.cells) : json(nullptr)},
        {"dimensions", dimensions_of(cube)},
        {"keys", keys},
    };
    // Under --encoding keep a text may hold bytes that are not UTF-8: each shows as U+FFFD.
    return info.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace tabvane::cli
