#include "engine/table/language.h"

#include <algorithm>
#include <unordered_map>

#include "engine/errors.h"
#include "engine/text.h"

namespace tabvane {

namespace {

bool has_part(const px_header& header, bool heading) {
    return std::any_of(header.parts.begin(), header.parts.end(),
                       [heading](const dimension_part& part) { return part.heading == heading; });
}

// The names of one kind of part (STUB or HEADING), in statement order.
std::vector<std::string> names_of_part(const px_header& header, bool heading) {
    std::vector<std::string> names;
    std::size_t at = 0;
    for (const auto& part : header.parts) {
        if (part.heading == heading)
            names.insert(names.end(), header.dimensions.begin() + static_cast<std::ptrdiff_t>(at),
                         header.dimensions.begin() + static_cast<std::ptrdiff_t>(at + part.names));
        at += part.names;
    }
    return names;
}

// Appends a part of `names` to the merged header, as one STUB or HEADING statement would.
template <typename iterator>
void append_part(px_header& merged, bool heading, iterator first, iterator last) {
    merged.parts.push_back({heading, static_cast<std::size_t>(last - first)});
    merged.dimensions.insert(merged.dimensions.end(), first, last);
}

// The default statements' order, each part's names taken from the language
// where it has that part: the cells stay in the default language's order. A
// part that the default lacks comes last.
void merge_dimensions(const px_header& base, const px_header& own, px_header& merged) {
    const bool own_stub = has_part(own, false);
    const bool own_heading = has_part(own, true);
    if (!own_stub && !own_heading) {
        merged.dimensions = base.dimensions;
        merged.parts = base.parts;
        return;
    }
    bool stub_done = false;
    bool heading_done = false;
    std::size_t at = 0;
    for (const auto& part : base.parts) {
        const bool from_own = part.heading ? own_heading : own_stub;
        auto& done = part.heading ? heading_done : stub_done;
        if (!from_own) {
            append_part(merged, part.heading, base.dimensions.begin() + static_cast<std::ptrdiff_t>(at),
                        base.dimensions.begin() + static_cast<std::ptrdiff_t>(at + part.names));
        } else if (!done) {
            const auto translated = names_of_part(own, part.heading);
            append_part(merged, part.heading, translated.begin(), translated.end());
            done = true;
        }
        at += part.names;
    }
    for (const bool heading : {false, true}) {
        const bool wanted = heading ? own_heading && !heading_done : own_stub && !stub_done;
        if (!wanted) continue;
        const auto translated = names_of_part(own, heading);
        append_part(merged, heading, translated.begin(), translated.end());
    }
}

// The list that the language gives the dimension, or else the default
// language's list for the dimension at the same position.
void take_list(list_map& merged, const std::string& name, const list_map& own, const list_map& fallback,
               const std::string* fallback_name) {
    if (const auto found = own.find(name); found != own.end()) merged.try_emplace(name, found->second);
    else if (fallback_name == nullptr) return;
    else if (const auto other = fallback.find(*fallback_name); other != fallback.end())
        merged.try_emplace(name, other->second);
}

// The default KEYS statements, each moved to the name at its dimension's
// position. Two of them may meet on one name there: the first counts, as
// for the statements of one language.
void move_default_keys(const px_header& base, px_header& merged) {
    std::unordered_map<std::string_view, std::size_t> position;
    for (std::size_t d = base.dimensions.size(); d-- > 0;) position[base.dimensions[d]] = d;
    for (const auto& key : base.keys) {
        const auto found = position.find(key.name);
        const bool moved = found != position.end() && found->second < merged.dimensions.size();
        auto name = moved ? merged.dimensions[found->second] : key.name;
        if (merged.key_names.insert(name).second) merged.keys.push_back({std::move(name), key.by_codes});
    }
}

}  // namespace

bool same_language(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::vector<std::string> file_languages(const px_header& base) {
    if (base.languages.empty() && !base.language.empty()) return {base.language};
    return base.languages;
}

std::string resolve_language(const px_header& base, std::string_view asked) {
    if (asked.empty() || same_in_any_case(asked, base.language)) return {};
    for (const auto& language : base.languages)
        if (same_in_any_case(language, asked)) return language;
    std::string available = base.language;
    for (const auto& other : base.languages)
        if (other != base.language) available += (available.empty() ? "" : ", ") + other;
    fail_unknown_language(asked, available.empty() ? "none" : available);
}

px_header merge_language(const px_header& base, const px_header& own) {
    px_header merged;
    merge_dimensions(base, own, merged);
    for (std::size_t d = 0; d < merged.dimensions.size(); ++d) {
        const auto& name = merged.dimensions[d];
        const auto* base_name = d < base.dimensions.size() ? &base.dimensions[d] : nullptr;
        take_list(merged.values, name, own.values, base.values, base_name);
        take_list(merged.codes, name, own.codes, base.codes, base_name);
    }
    if (own.keys.empty()) {
        move_default_keys(base, merged);
    } else {
        merged.keys = own.keys;
        merged.key_names = own.key_names;
    }
    merged.language = base.language;
    merged.languages = base.languages;
    return merged;
}

}  // namespace tabvane
