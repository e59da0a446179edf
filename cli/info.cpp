#include "cli/info.h"

#include <nlohmann/json.hpp>

#include "engine/text.h"

namespace tabvane::cli {

namespace {

nlohmann::ordered_json meta_json(const px_table& table, const char* keyword) {
    const auto joined = meta_text(table, keyword);
    return joined ? nlohmann::ordered_json(*joined) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json dimensions_of(const px_header& header) {
    auto dimensions = nlohmann::ordered_json::array();
    for (const auto& entry : header.dimensions) {
        const std::string name(trim_px(entry));
        const auto values = header.values.find(name);
        dimensions.push_back({{"name", name},
                              {"size", values == header.values.end() ? 1 : values->second.size()},
                              {"codes", header.codes.count(name) > 0}});
    }
    return dimensions;
}

}  // namespace

std::string info_json(const px_table& table) {
    auto keys = nlohmann::ordered_json::array();
    for (const auto& key : table.header.keys) keys.push_back({{"name", key.name}, {"by", key.by_codes ? "CODES" : "VALUES"}});
    const nlohmann::ordered_json info = {
        {"title", meta_json(table, "TITLE")},
        {"contents", meta_json(table, "CONTENTS")},
        {"units", meta_json(table, "UNITS")},
        {"source", meta_json(table, "SOURCE")},
        {"matrix", meta_json(table, "MATRIX")},
        {"language", table.language.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(table.language)},
        {"languages", file_languages(table)},
        {"encoding", table.encoding},
        {"cells", cell_count(table)},
        {"dimensions", dimensions_of(table.header)},
        {"keys", keys},
    };
    // Under --encoding keep a text may hold bytes that are not UTF-8: each shows as U+FFFD.
    return info.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace tabvane::cli
