#include "python/meaning.h"

#include <string>
#include <vector>

namespace py = pybind11;

namespace tabvane {

namespace {

struct note_view {
    py::object text;
    bool mandatory;
};

struct time_view {
    py::object unit;
    py::object periods;
    py::object problem;
};

struct cell_note_view {
    py::object selector;
    py::object text;
    bool mandatory;
    py::object by;
};

py::object note_object(const px_note& note) { return py::cast(note_view{text(note.text), note.mandatory}); }

py::list note_list(const std::vector<px_note>& notes) {
    py::list list;
    for (const auto& note : notes) list.append(note_object(note));
    return list;
}

py::object text_or_none(const std::string& value) {
    return value.empty() ? py::object(py::none()) : py::object(text(value));
}

// datetime.date of a day counted from 1970-01-01, which is ordinal 719163.
py::object date_of(day_number day, const py::object& date_type) {
    return date_type.attr("fromordinal")(static_cast<long>(day) + 719163);
}

py::object time_object(const std::optional<time_axis>& time) {
    if (!time) return py::none();
    py::object periods = py::none();
    if (time->problem.empty()) {
        const auto date_type = py::module_::import("datetime").attr("date");
        py::list days;
        for (const auto day : time->first_days) days.append(date_of(day, date_type));
        periods = days;
    }
    return py::cast(time_view{time->unit ? py::object(py::str(std::string(1, time->unit))) : py::object(py::none()),
                              periods, text_or_none(time->problem)});
}

py::object label_at(const cube_dimension& dimension, std::uint64_t position) {
    return text(item_at(dimension.labels, position));
}

}  // namespace

py::str text(std::string_view bytes) {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "replace"));
}

dimension_meaning_view dimension_meaning_of(const px_cube& cube, std::size_t index) {
    const auto& dimension = cube.dimensions[index];
    if (index >= cube.meaning.dimensions.size()) {
        return {py::none(), py::list(), py::dict(), py::none(), py::none(),
                py::none(), py::none(), py::dict(), py::dict()};
    }
    const auto& meaning = cube.meaning.dimensions[index];
    py::dict value_notes;
    for (const auto& [position, note] : meaning.value_notes) {
        const auto label = label_at(dimension, position);
        if (!value_notes.contains(label)) value_notes[label] = py::list();
        value_notes[label].cast<py::list>().append(note_object(note));
    }
    py::object eliminated = py::none();
    if (meaning.eliminated.how == elimination::kind::yes) eliminated = py::bool_(true);
    else if (meaning.eliminated.how == elimination::kind::value) eliminated = text(meaning.eliminated.value);
    py::dict hierarchy;
    for (const auto& [child, parent] : meaning.parents)
        hierarchy[label_at(dimension, child)] = label_at(dimension, parent);
    py::dict precision;
    for (const auto& [position, digits] : meaning.precision) precision[label_at(dimension, position)] = digits;
    return {time_object(meaning.time),
            note_list(meaning.notes),
            value_notes,
            eliminated,
            text_or_none(meaning.variable_type),
            text_or_none(meaning.domain),
            text_or_none(meaning.map),
            hierarchy,
            precision};
}

py::object content_dimension_of(const px_cube& cube) {
    const auto& content = cube.meaning.content_dimension;
    return content ? py::object(text(cube.dimensions[*content].name)) : py::object(py::none());
}

py::object contents_of(const px_cube& cube) {
    py::dict contents;
    const auto& meaning = cube.meaning;
    if (!meaning.content_dimension) return contents;
    const auto& dimension = cube.dimensions[*meaning.content_dimension];
    for (std::size_t p = 0; p < meaning.contents.size(); ++p) {
        const auto described = describe_content(meaning, p);
        py::dict fields;
        for (const auto& [name, value] : described.fields) fields[py::str(name)] = text(value);
        if (described.decimals) fields["decimals"] = *described.decimals;
        if (described.precision) fields["precision"] = *described.precision;
        contents[label_at(dimension, p)] = fields;
    }
    return contents;
}

py::object units_of(const px_cube& cube) { return optional_text(cube.meaning.units); }

py::object symbols_of(const px_cube& cube) {
    py::dict symbols;
    for (const auto& [stored, shown] : cube.meaning.symbols) symbols[text(stored)] = text(shown);
    return symbols;
}

py::object notes_of(const px_cube& cube) { return note_list(cube.meaning.notes); }

py::object cell_notes_of(const px_cube& cube) {
    py::list notes;
    for (const auto& note : cube.meaning.cell_notes) {
        py::list selector;
        for (std::size_t d = 0; d < note.positions.size(); ++d) {
            const auto item = selected_item(note, cube.dimensions, d);
            selector.append(item ? py::object(text(*item)) : py::object(py::none()));
        }
        notes.append(py::cast(cell_note_view{selector, text(note.note.text), note.note.mandatory,
                                             py::str(note.by_codes ? "codes" : "labels")}));
    }
    return notes;
}

py::object optional_number(const std::optional<int>& number) {
    return number ? py::object(py::int_(*number)) : py::object(py::none());
}

py::object optional_text(const std::optional<std::string>& value) {
    return value ? py::object(text(*value)) : py::object(py::none());
}

void define_meaning(py::module_& m) {
    py::class_<note_view>(m, "note", "A note of the file; a mandatory one (NOTEX, ...) must be shown with the data.")
        .def_readonly("text", &note_view::text)
        .def_readonly("mandatory", &note_view::mandatory)
        .def("__repr__", [](const note_view& n) {
            return "<tabvane.note" + std::string(n.mandatory ? " (mandatory) " : " ") +
                   py::repr(n.text).cast<std::string>() + ">";
        });
    py::class_<time_view>(m, "time_info", "A time dimension: TIMEVAL's unit and the first day of each value's period.")
        .def_readonly("unit", &time_view::unit, "A, H, Q, M, W or D")
        .def_readonly("periods", &time_view::periods, "a datetime.date for each value; None when they cannot be read")
        .def_readonly("problem", &time_view::problem, "why the periods cannot be read, or None")
        .def("__repr__",
             [](const time_view& t) { return "<tabvane.time_info " + py::repr(t.unit).cast<std::string>() + ">"; });
    py::class_<cell_note_view>(m, "cell_note", "A note on the cells its selector picks.")
        .def_readonly("selector", &cell_note_view::selector, "a label (or code) per dimension, None for any")
        .def_readonly("text", &cell_note_view::text)
        .def_readonly("mandatory", &cell_note_view::mandatory)
        .def_readonly("by", &cell_note_view::by, "'labels' (CELLNOTE) or 'codes' (DATANOTECELL)")
        .def("__repr__", [](const cell_note_view& n) {
            return "<tabvane.cell_note" + std::string(n.mandatory ? " (mandatory) " : " ") +
                   py::repr(n.selector).cast<std::string>() + " " + py::repr(n.text).cast<std::string>() + ">";
        });
}

}  // namespace tabvane
