#include "engine/table.h"

#include <algorithm>
#include <unordered_map>

#include "engine/cells.h"
#include "engine/cube.h"
#include "engine/driver.h"
#include "engine/encoding.h"
#include "engine/header.h"

namespace tabvane {

namespace {

// NOTE[en] as NOTE: the statement of language `language`, or of the default
// one when the key has no language; empty for another language's statement.
std::string meta_key(std::string_view key, std::string_view language) {
    const auto open = key.find('[');
    if (open == std::string_view::npos) return std::string(key);
    const auto close = key.find(']', open);
    if (close == std::string_view::npos || key.substr(open + 1, close - open - 1) != language) return {};
    return std::string(key.substr(0, open)) + std::string(key.substr(close + 1));
}

// The statements of the language read; its own take the place of the default ones.
std::vector<std::pair<std::string, std::vector<std::string>>> collect_meta(const px_header& header,
                                                                           std::string_view language) {
    std::vector<std::pair<std::string, std::vector<std::string>>> meta;
    std::unordered_map<std::string, std::size_t> place;
    const bool translated = !language.empty() && language != header.language;
    for (const auto& [key, value] : header.other_statements) {
        auto name = meta_key(key, translated ? language : std::string_view());
        if (name.empty()) continue;
        const bool own = name != key;
        const auto [known, added] = place.try_emplace(name, meta.size());
        if (added) meta.emplace_back(std::move(name), split_px_value(value));
        else if (own) meta[known->second].second = split_px_value(value);
    }
    return meta;
}

}  // namespace

std::unique_ptr<px_table> read_table(std::string raw, std::string_view encoding, std::string_view language) {
    auto made = std::make_unique<px_table>();
    auto& table = *made;
    table.bytes = is_gzip(raw) ? gunzip(raw) : std::move(raw);
    auto decoded = to_utf8(table.bytes, encoding);
    const bool transcoded = decoded.text.data() == decoded.owned.data();
    if (transcoded) table.bytes = std::move(decoded.owned);
    table.text = transcoded ? std::string_view(table.bytes) : decoded.text;
    table.encoding = decoded.encoding;
    auto read = read_in_language(table.text, language, true);
    table.header = std::move(read.header);
    table.data = read.data;
    table.language = language.empty() ? table.header.language : std::string(language);
    table.meta = collect_meta(table.header, table.language);
    px_header checked = table.header;
    check_cube(checked, table.data);
    return made;
}

void write_table_csv(const px_table& table, std::ostream& output, const convert_options& options) {
    px_header header = table.header;
    write_cube(header, table.data, output, options);
}

std::optional<std::string> meta_text(const px_table& table, std::string_view keyword) {
    const auto found = std::find_if(table.meta.begin(), table.meta.end(),
                                    [&](const auto& entry) { return entry.first == keyword; });
    if (found == table.meta.end() || found->second.empty()) return std::nullopt;
    std::string joined;
    for (const auto& item : found->second) joined += (joined.empty() ? "" : " ") + item;
    return joined;
}

std::vector<std::string> file_languages(const px_table& table) {
    const auto& header = table.header;
    if (header.languages.empty() && !header.language.empty()) return {header.language};
    return header.languages;
}

std::uint64_t cell_count(const px_table& table) {
    std::uint64_t cells = 1;
    for (const auto& entry : table.header.dimensions) {
        const auto found = table.header.values.find(trim_px(entry));
        const auto length = walk_length(found == table.header.values.end() ? 1 : found->second.size());
        if (__builtin_mul_overflow(cells, length, &cells)) return UINT64_MAX;
    }
    return cells;
}

}  // namespace tabvane
