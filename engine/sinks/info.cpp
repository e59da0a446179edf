/*
 * Turns a table into one JSON object that describes it, without its cell values. write_info builds
 * the whole object in memory from the helpers' results and then prints it indented to the stream;
 * info_json takes the same path into a string. The helpers read the cube and share no state.
 * Members come out in the order they are added, since the JSON type keeps insertion order. The
 * top-level keys are the same for any table: what is absent shows there as null or as an empty
 * list or object.
 */
#include "engine/sinks/info.h"

#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/text.h"

namespace tabvane {

namespace {

using json = nlohmann::ordered_json;

// Under --encoding keep a text may hold bytes that are not UTF-8: each shows as U+FFFD.
json text_of(std::string_view bytes) {
    // The JSON library throws when it prints a string that is not UTF-8, so text from the file is
    // made valid before it enters the object.
    std::string valid;
    append_valid_utf8(valid, bytes);
    return valid;
}

// Null stands for an absent text only: one that is present but empty stays an empty string, unlike
// in text_or_null.
json optional_text(const std::optional<std::string>& value) { return value ? text_of(*value) : json(nullptr); }
json optional_number(const std::optional<int>& value) { return value ? json(*value) : json(nullptr); }
json text_or_null(const std::string& value) { return value.empty() ? json(nullptr) : text_of(value); }

json meta_json(const px_cube& cube, std::string_view keyword) {
    std::string joined;
    const auto text = meta_text(cube.meta, keyword, joined);
    return text ? text_of(*text) : json(nullptr);
}

json note_json(const px_note& note) { return {{"text", text_of(note.text)}, {"mandatory", note.mandatory}}; }

json notes_json(const std::vector<px_note>& notes) {
    auto list = json::array();
    for (const auto& note : notes) list.push_back(note_json(note));
    return list;
}

json label_json(const cube_dimension& dimension, std::uint64_t position) {
    return text_of(item_at(dimension.labels, position));
}

json time_json(const std::optional<time_axis>& time) {
    if (!time) return nullptr;
    // Periods stay null when the axis has a problem, while an axis without one gets an array even
    // if it holds no days.
    json periods = nullptr;
    if (time->problem.empty()) {
        periods = json::array();
        for (const auto day : time->first_days) periods.push_back(iso_date(day));
    }
    // The unit is one character, with zero for none; it is wrapped in a string because a bare char
    // would go into the JSON as a number.
    return {{"unit", time->unit ? json(std::string(1, time->unit)) : json(nullptr)},
            {"periods", periods},
            {"problem", text_or_null(time->problem)}};
}

// Three kinds of answer share one member: true for a plain yes, the value's text where one is
// named, and null for whatever else `how` holds.
json elimination_json(const elimination& eliminated) {
    if (eliminated.how == elimination::kind::yes) return true;
    if (eliminated.how == elimination::kind::value) return text_of(eliminated.value);
    return nullptr;
}

// A label may stand more than once in a dimension: its notes are gathered under it.
json value_notes_json(const cube_dimension& dimension, const dimension_meaning& meaning) {
    auto notes = json::object();
    // Looking up a new label creates a null, which push_back turns into an array. Notes at
    // positions 0 and 3 that are both labelled Total thus end in one array of two under Total.
    for (const auto& [position, note] : meaning.value_notes)
        notes[label_json(dimension, position).get<std::string>()].push_back(note_json(note));
    return notes;
}

json hierarchy_json(const cube_dimension& dimension, const dimension_meaning& meaning) {
    auto parents = json::object();
    // Assignment replaces: where two children bear the same label, the later entry's parent is the
    // one that stays.
    for (const auto& [child, parent] : meaning.parents)
        parents[label_json(dimension, child).get<std::string>()] = label_json(dimension, parent);
    return parents;
}

json precision_json(const cube_dimension& dimension, const dimension_meaning& meaning) {
    auto precision = json::object();
    for (const auto& [position, digits] : meaning.precision)
        precision[label_json(dimension, position).get<std::string>()] = digits;
    return precision;
}

json dimensions_of(const px_cube& cube) {
    auto dimensions = json::array();
    for (std::size_t d = 0; d < cube.dimensions.size(); ++d) {
        const auto& dimension = cube.dimensions[d];
        json described = {{"name", text_of(dimension.name)},
                          {"size", dimension.labels.size()},
                          {"codes", dimension.has_codes},
                          {"keyed", dimension.keyed}};
        // The meaning may cover fewer dimensions than the table has. Past its end these members
        // are left out altogether, not set to null.
        if (d < cube.meaning.dimensions.size()) {
            const auto& meaning = cube.meaning.dimensions[d];
            described["time"] = time_json(meaning.time);
            described["notes"] = notes_json(meaning.notes);
            described["value_notes"] = value_notes_json(dimension, meaning);
            described["elimination"] = elimination_json(meaning.eliminated);
            described["variable_type"] = text_or_null(meaning.variable_type);
            described["domain"] = text_or_null(meaning.domain);
            described["map"] = text_or_null(meaning.map);
            described["hierarchy"] = hierarchy_json(dimension, meaning);
            described["precision"] = precision_json(dimension, meaning);
        }
        dimensions.push_back(std::move(described));
    }
    return dimensions;
}

json contents_info(const px_cube& cube) {
    auto contents = json::object();
    const auto& meaning = cube.meaning;
    if (!meaning.content_dimension) return contents;
    const auto& dimension = cube.dimensions[*meaning.content_dimension];
    // Content p belongs to the value at position p of the content dimension; that shared numbering
    // gives each one its label.
    for (std::size_t p = 0; p < meaning.contents.size(); ++p) {
        const auto described = describe_content(meaning, p);
        auto fields = json::object();
        for (const auto& [name, value] : described.fields) fields[name] = text_of(value);
        if (described.decimals) fields["decimals"] = *described.decimals;
        if (described.precision) fields["precision"] = *described.precision;
        contents[label_json(dimension, p).get<std::string>()] = std::move(fields);
    }
    return contents;
}

json symbols_json(const px_cube& cube) {
    auto symbols = json::object();
    for (const auto& [stored, shown] : cube.meaning.symbols) symbols[stored] = text_of(shown);
    return symbols;
}

json cell_notes_json(const px_cube& cube) {
    auto notes = json::array();
    for (const auto& note : cube.meaning.cell_notes) {
        // The selector has an entry for each of the note's positions, in the order of the
        // dimensions; null marks one where the note selects no item. A note tied only to the
        // second of three gives null, its item, null.
        auto selector = json::array();
        for (std::size_t d = 0; d < note.positions.size(); ++d) {
            const auto item = selected_item(note, cube.dimensions, d);
            selector.push_back(item ? text_of(*item) : json(nullptr));
        }
        notes.push_back({{"selector", std::move(selector)},
                         {"text", text_of(note.note.text)},
                         {"mandatory", note.note.mandatory},
                         {"by", note.by_codes ? "codes" : "labels"}});
    }
    return notes;
}

json keys_json(const px_cube& cube) {
    auto keys = json::array();
    for (const auto& key : cube.keys)
        keys.push_back({{"name", text_of(key.name)}, {"by", key.by_codes ? "CODES" : "VALUES"}});
    return keys;
}

json languages_json(const px_cube& cube) {
    auto languages = json::array();
    for (const auto& language : cube.languages) languages.push_back(text_of(language));
    return languages;
}

}  // namespace

void write_info(const px_cube& cube, std::ostream& out) {
    // When set, this must be a valid index into cube.dimensions: the name below and contents_info
    // both use it directly.
    const auto content = cube.meaning.content_dimension;
    const json info = {
        {"title", meta_json(cube, "TITLE")},
        {"contents", meta_json(cube, "CONTENTS")},
        {"units", optional_text(cube.meaning.units)},
        {"source", meta_json(cube, "SOURCE")},
        {"matrix", meta_json(cube, "MATRIX")},
        {"language", cube.language.empty() ? json(nullptr) : text_of(cube.language)},
        {"languages", languages_json(cube)},
        {"encoding", cube.source.encoding},
        {"cells", cube.cells ? json(*cube.cells) : json(nullptr)},
        {"dimensions", dimensions_of(cube)},
        {"keys", keys_json(cube)},
        {"content_dimension", content ? text_of(cube.dimensions[*content].name) : json(nullptr)},
        {"contents_info", contents_info(cube)},
        {"decimals", optional_number(cube.meaning.decimals)},
        {"showdecimals", optional_number(cube.meaning.showdecimals)},
        {"symbols", symbols_json(cube)},
        {"notes", notes_json(cube.meaning.notes)},
        {"cell_notes", cell_notes_json(cube)},
        {"datanotesum", optional_text(cube.meaning.datanotesum)},
    };
    // Every text is valid UTF-8 by now: the JSON goes out as it is made, not
    // through a string of its own.
    out << std::setw(2) << info << '\n';
}

// Goes through write_info so that both forms give the same bytes, the final LF included.
std::string info_json(const px_cube& cube) {
    std::ostringstream out;
    write_info(cube, out);
    return out.str();
}

}  // namespace tabvane
