/*
 * Builds the opening part of a JSON-stat dataset as text: json_stat_head appends the members one
 * after another to a single string and returns it with the dataset's object still open, for the
 * caller to add the values and close it. Nested json_objects mostly write into that same string,
 * so the order of calls is the order of the JSON, and a nested object has to be closed before its
 * parent gets another key. unique_ids makes the dimension ids once, and the id, role and dimension
 * members all use that list.
 */
#include "engine/sinks/json_stat_head.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/sinks/json_text.h"
#include "engine/table/time.h"
#include "engine/text.h"

namespace tabvane {

namespace {

// Writes the members of one JSON object, a comma before each but the first.
class json_object {
public:
    // The brace is written at once and close() is called by hand: no destructor closes the object,
    // which lets json_stat_head leave the dataset open.
    explicit json_object(std::string& text) : out(text) { out += '{'; }
    // A copy would write to the same string with an `empty` flag of its own, and the commas would
    // go wrong.
    json_object(const json_object&) = delete;
    json_object& operator=(const json_object&) = delete;

    // Writes "name": and leaves the value to the caller.
    std::string& key(std::string_view name) {
        if (!empty) out += ',';
        empty = false;
        append_json_string(out, name);
        out += ':';
        return out;
    }
    void text(std::string_view name, std::string_view value) { append_json_string(key(name), value); }
    void close() { out += '}'; }

private:
    std::string& out;
    bool empty = true;
};

template <typename texts>
void append_string_array(std::string& out, const texts& items) {
    out += '[';
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, item);
    }
    out += ']';
}

std::vector<std::string_view> note_texts(const std::vector<px_note>& notes) {
    std::vector<std::string_view> texts;
    for (const auto& note : notes) texts.push_back(note.text);
    return texts;
}

void add_notes(json_object& object, const std::vector<px_note>& notes) {
    if (!notes.empty()) append_string_array(object.key("note"), note_texts(notes));
}

// The result may point into `joined`, so the caller's string has to live as long as the result is
// used.
std::optional<std::string_view> label_of(const meta_table& meta, std::string& joined) {
    if (const auto title = meta_text(meta, "TITLE", joined)) return title;
    return meta_text(meta, "CONTENTS", joined);
}

// LAST-UPDATED, else the latest of the contents' own, else CREATION-DATE.
std::optional<std::string> updated_of(const px_cube& cube) {
    std::string joined;
    // A LAST-UPDATED that iso_date_time cannot read does not end the search; the next source is
    // tried.
    if (const auto text = meta_text(cube.meta, "LAST-UPDATED", joined))
        if (auto iso = iso_date_time(*text)) return iso;
    // Dates are compared as ISO text, which puts the year first, so the greater string is taken as
    // the later time.
    std::optional<std::string> latest;
    for (const auto& fields : cube.meaning.contents)
        for (const auto& [keyword, text] : fields)
            if (keyword == "LAST-UPDATED")
                if (auto iso = iso_date_time(text); iso && (!latest || *iso > *latest)) latest = std::move(iso);
    if (latest) return latest;
    if (const auto text = meta_text(cube.meta, "CREATION-DATE", joined)) return iso_date_time(*text);
    return std::nullopt;
}

// The decimals shown of content `position`: its PRECISION, else the table's
// SHOWDECIMALS, else its DECIMALS.
std::optional<int> shown_decimals(const table_meaning& meaning, std::size_t position) {
    // With a precision of 2 and SHOWDECIMALS of 1 the answer is 2; without the precision it is 1,
    // even if DECIMALS is 3.
    const auto described = describe_content(meaning, position);
    if (described.precision) return described.precision;
    if (meaning.showdecimals) return meaning.showdecimals;
    return described.decimals;
}

// Each content's unit: its own, or the table's where no content has one. A
// unit without decimals is left out, as JSON-stat requires them.
void add_units(json_object& category, const table_meaning& meaning, const std::vector<std::string>& ids) {
    // Built apart, because only after the loop is it known whether any unit stands in it; an empty
    // object is then never added.
    std::string units;
    json_object unit(units);
    bool any = false;
    for (std::size_t p = 0; p < meaning.contents.size() && p < ids.size(); ++p) {
        // The choice is made for all contents together: once content_units has entries, a content
        // whose own is empty gets no unit, not the table's. A filled content_units must reach as
        // far as the loop does.
        const auto text = meaning.content_units.empty() ? meaning.units.value_or("") : meaning.content_units[p];
        const auto decimals = shown_decimals(meaning, p);
        if (text.empty() || !decimals) continue;
        json_object described(unit.key(ids[p]));
        described.text("label", text);
        described.key("decimals") += std::to_string(*decimals);
        described.close();
        any = true;
    }
    unit.close();
    if (any) category.key("unit") += units;
}

// The notes of each value, by its id, in the order of the values.
void add_value_notes(json_object& category, const dimension_meaning& meaning, const std::vector<std::string>& ids) {
    // Copied to be sorted; the sort is stable so that several notes on one value keep their order.
    // Positions 3, 1, 3 become 1, 3, 3 and give two arrays, the second with two texts.
    auto notes = meaning.value_notes;
    std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    json_object by_id(text);
    // The inner loop moves i on, by at least one since the first note matches its own position.
    for (std::size_t i = 0; i < notes.size();) {
        std::vector<std::string_view> texts;
        const auto position = notes[i].first;
        for (; i < notes.size() && notes[i].first == position; ++i) texts.push_back(notes[i].second.text);
        if (position < ids.size()) append_string_array(by_id.key(ids[position]), texts);
    }
    by_id.close();
    if (!notes.empty()) category.key("note") += text;
}

void add_category(json_object& dimension_object, const px_cube& cube, std::size_t d,
                  const std::vector<std::string>& ids) {
    const auto& dimension = cube.dimensions[d];
    json_object category(dimension_object.key("category"));
    append_string_array(category.key("index"), ids);
    json_object labels(category.key("label"));
    for (std::size_t p = 0; p < ids.size(); ++p) labels.text(ids[p], item_at(dimension.labels, p));
    labels.close();
    if (d < cube.meaning.dimensions.size()) add_value_notes(category, cube.meaning.dimensions[d], ids);
    if (cube.meaning.content_dimension == d) add_units(category, cube.meaning, ids);
    category.close();
}

void add_dimensions(json_object& dataset, const px_cube& cube, const std::vector<std::string>& dimension_ids) {
    json_object dimensions(dataset.key("dimension"));
    for (std::size_t d = 0; d < cube.dimensions.size(); ++d) {
        const auto& dimension = cube.dimensions[d];
        json_object described(dimensions.key(dimension_ids[d]));
        described.text("label", dimension.name);
        if (d < cube.meaning.dimensions.size()) add_notes(described, cube.meaning.dimensions[d].notes);
        // Ids need to differ only within their dimension, so each dimension gets a run of its own;
        // the labels come from dimension.labels and may repeat.
        add_category(described, cube, d, unique_ids(dimension.shown_codes(), dimension.length()));
        described.close();
    }
    dimensions.close();
}

// time: the dimensions with TIMEVAL; metric: CONTVARIABLE's, which is no time.
void add_roles(json_object& dataset, const px_cube& cube, const std::vector<std::string>& dimension_ids) {
    const auto content = cube.meaning.content_dimension;
    std::vector<std::string_view> time;
    for (std::size_t d = 0; d < cube.meaning.dimensions.size(); ++d)
        if (cube.meaning.dimensions[d].time && content != d) time.push_back(dimension_ids[d]);
    if (time.empty() && !content) return;
    json_object roles(dataset.key("role"));
    if (!time.empty()) append_string_array(roles.key("time"), time);
    if (content) append_string_array(roles.key("metric"), std::vector<std::string_view>{dimension_ids[*content]});
    roles.close();
}

std::vector<std::string> dimension_names(const px_cube& cube) {
    std::vector<std::string> names;
    for (const auto& dimension : cube.dimensions) names.push_back(dimension.name);
    return names;
}

}  // namespace

std::vector<std::string> unique_ids(const item_list& items, std::uint64_t count) {
    std::vector<std::string> ids(count);
    for (std::uint64_t p = 0; p < count; ++p) append_valid_utf8(ids[p], item_at(items, p));
    // Views into `ids`, which never grows: a renamed id is added anew.
    std::unordered_set<std::string_view> taken(ids.begin(), ids.end());
    // Ids already settled: the first of equal items goes in and keeps its text, later ones are
    // renamed.
    std::unordered_set<std::string_view> kept;
    std::unordered_map<std::string, unsigned> next_number;  // so that many equal items take linear time
    for (auto& id : ids) {
        if (kept.insert(id).second) continue;
        // Numbering starts at 2 and skips texts in use: for a, a, a (2) the second a becomes a
        // (3), and the third item keeps its own.
        auto& number = next_number.try_emplace(id, 2).first->second;
        std::string renamed;
        do renamed = id + " (" + std::to_string(number++) + ")";
        while (taken.count(renamed) != 0);
        // The views of the old text point at the first item that had it, which is not renamed, so
        // overwriting this one leaves them valid.
        id = std::move(renamed);
        taken.insert(id);
        kept.insert(id);
    }
    return ids;
}

std::string json_stat_head(const px_cube& cube) {
    std::string out;
    json_object dataset(out);
    dataset.text("version", "2.0");
    dataset.text("class", "dataset");
    std::string title, source;
    if (const auto label = label_of(cube.meta, title)) dataset.text("label", *label);
    if (const auto text = meta_text(cube.meta, "SOURCE", source)) dataset.text("source", *text);
    if (const auto updated = updated_of(cube)) dataset.text("updated", *updated);
    add_notes(dataset, cube.meaning.notes);
    const auto dimension_ids = unique_ids(dimension_names(cube), cube.dimensions.size());
    append_string_array(dataset.key("id"), dimension_ids);
    auto& sizes = dataset.key("size");
    sizes += '[';
    for (std::size_t d = 0; d < cube.dimensions.size(); ++d)
        sizes.append(d == 0 ? "" : ",").append(std::to_string(cube.dimensions[d].length()));
    sizes += ']';
    add_roles(dataset, cube, dimension_ids);
    add_dimensions(dataset, cube, dimension_ids);
    return out;
}

}  // namespace tabvane
