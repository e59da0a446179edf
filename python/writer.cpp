#include "python/writer.h"

#include <pybind11/stl.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/sinks/px_from_cube.h"
#include "engine/table/language.h"
#include "python/interrupts.h"
#include "python/long_table.h"
#include "python/object_mode.h"
#include "python/path_mode.h"
#include "python/paths.h"
#include "python/reader.h"

namespace py = pybind11;

namespace tabvane {

namespace {

std::string text_of(const py::handle& item) { return py::str(item).cast<std::string>(); }

std::vector<std::string> texts_of(const py::handle& value) {
    std::vector<std::string> items;
    if (py::isinstance<py::str>(value) || !py::isinstance<py::sequence>(value)) items.push_back(text_of(value));
    else
        for (const auto item : value) items.push_back(text_of(item));
    return items;
}

// meta=: KEYWORD, KEYWORD[lang] or a tuple (KEYWORD, sub-key, ...) to a
// text, a number or a list of them, as px_table.meta gives them.
std::vector<meta_entry> meta_entries(const py::object& meta) {
    std::vector<meta_entry> entries;
    if (meta.is_none()) return entries;
    for (const auto& [key, value] : meta.cast<py::dict>()) {
        meta_entry entry;
        if (py::isinstance<py::tuple>(key)) {
            const auto parts = texts_of(key);
            if (parts.empty()) throw py::value_error("a meta= key cannot be an empty tuple");
            entry.key = parts[0];
            entry.subkeys.assign(parts.begin() + 1, parts.end());
        } else {
            entry.key = text_of(key);
        }
        entry.items = texts_of(value);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// units=: one text for the table, or a dict of each content's unit.
void read_units(const py::object& units, row_metadata& metadata) {
    if (units.is_none()) return;
    if (!py::isinstance<py::dict>(units)) {
        metadata.units = text_of(units);
        return;
    }
    for (const auto& [content, unit] : units.cast<py::dict>())
        metadata.content_units.emplace_back(text_of(content), text_of(unit));
}

// A px_table keeps every statement it was read with; in the language it
// was read in alone when language= names it.
void write_cube(const std::shared_ptr<const px_cube>& cube, const py::object& output,
                const std::optional<std::string>& language, const px_options& options) {
    auto languages = px_languages::all;
    if (language) {
        if (!same_language(*language, cube->language)) fail_write_language(*language, cube->language);
        languages = px_languages::read;
    }
    std::optional<px_description> description;
    std::optional<px_file> file;
    {
        const py::gil_scoped_release unlocked;
        description = describe_cube(*cube, languages);
        file = prepare_px(*description, options);
    }
    write_to_output(output, cube->source.origin,
                    [&](std::ostream& stream, const progress_hook& progress) { write_px(*file, stream, progress); });
}

py::object stream_capsule(const py::object& data) {
    if (!py::hasattr(data, "__arrow_c_stream__"))
        throw py::type_error(
            "data must be a px_table or a table with __arrow_c_stream__ (pyarrow, polars, DuckDB, "
            "pandas through pyarrow), not '" +
            std::string(Py_TYPE(data.ptr())->tp_name) + "'");
    return data.attr("__arrow_c_stream__")();
}

// Reads and checks the whole table, and makes the header, before a byte is
// written; the Arrow stream is read and released with the lock held.
void write_rows(const py::object& data, const py::object& output, const long_shape& shape, row_metadata& metadata,
                const px_options& options) {
    long_table table;
    table.arrow = std::make_unique<arrow_table>(stream_capsule(data));
    std::optional<px_description> description;
    std::optional<px_file> file;
    {
        const py::gil_scoped_release unlocked;
        read_long_table(table, shape);
        if (!metadata.content_units.empty())
            metadata.content_dimension = content_dimension_of(table.rows, metadata.content_units);
        description = describe_rows(table.rows, metadata);
        file = prepare_px(*description, options);
    }
    write_to_output(output, {},
                    [&](std::ostream& stream, const progress_hook& progress) { write_px(*file, stream, progress); });
}

std::optional<std::vector<std::string>> names_of(const py::object& names) {
    if (names.is_none()) return std::nullopt;
    return texts_of(names);
}

void write(const py::object& data, const py::object& output, const py::object& stub, const py::object& heading,
           const std::string& value, const std::optional<std::string>& symbol,
           const std::optional<std::map<std::string, std::string>>& codes, const std::optional<std::string>& title,
           const std::optional<std::string>& contents, const py::object& units,
           const std::optional<std::string>& source, const std::optional<std::string>& matrix,
           const std::optional<std::string>& subject_area, const std::optional<std::string>& subject_code,
           const std::optional<int>& decimals, const std::optional<std::string>& language,
           const std::optional<std::pair<std::string, std::string>>& time, const py::object& meta,
           const std::string& encoding) {
    const px_options options{encoding};
    if (const auto cube = cube_of(data)) {
        const bool shaped = !stub.is_none() || !heading.is_none() || value != "value" || symbol || codes || title ||
                            contents || !units.is_none() || source || matrix || subject_area || subject_code ||
                            decimals || time || !meta.is_none();
        if (shaped)
            throw py::type_error(
                "a px_table is written with every statement it was read with: of write()'s "
                "keywords it takes only language= and encoding=");
        return write_cube(cube, output, language, options);
    }
    if (decimals && (*decimals < 0 || *decimals > 15))
        throw py::value_error("decimals must be 0 to 15, not " + std::to_string(*decimals));
    const long_shape shape{
        names_of(stub), names_of(heading), value, symbol, codes.value_or(std::map<std::string, std::string>{}), time};
    row_metadata metadata;
    metadata.title = title;
    metadata.contents = contents;
    metadata.source = source;
    metadata.matrix = matrix;
    metadata.subject_area = subject_area;
    metadata.subject_code = subject_code;
    metadata.language = language;
    metadata.decimals = decimals;
    metadata.time = time;
    metadata.meta = meta_entries(meta);
    read_units(units, metadata);
    write_rows(data, output, shape, metadata, options);
}

constexpr const char* write_doc = R"(Writes a PX file, in UTF-8 or another code page.

data: a px_table from read(), written with every statement it was read
with, or any table with __arrow_c_stream__ (pyarrow, polars, DuckDB, pandas
through pyarrow) in long shape: a column per dimension and one of values.
output: a path (str or os.PathLike) or a binary file object with write().
stub, heading: the dimension columns of each (by default every column but
the value, symbol and codes ones; the last heads). value: the value column
(numbers, or text of numbers and symbols). symbol: a column of markers, each
written in place of its row's value. codes: each dimension's column of codes.
units: a text, or a dict of each content's unit, which makes the dimension
with those values the contents. time: (dimension, unit), unit A, H, Q, M, W
or D. meta: other statements, KEYWORD or (KEYWORD, sub-key, ...) to a text
or a list. A combination no row holds is written "..", one that two rows
hold fails. Nothing is written when the table or a keyword is wrong.)";

}  // namespace

void define_writer(py::module_& m) {
    m.def("write", &write, py::arg("data"), py::arg("output"), py::kw_only(), py::arg("stub") = py::none(),
          py::arg("heading") = py::none(), py::arg("value") = "value", py::arg("symbol") = py::none(),
          py::arg("codes") = py::none(), py::arg("title") = py::none(), py::arg("contents") = py::none(),
          py::arg("units") = py::none(), py::arg("source") = py::none(), py::arg("matrix") = py::none(),
          py::arg("subject_area") = py::none(), py::arg("subject_code") = py::none(), py::arg("decimals") = py::none(),
          py::arg("language") = py::none(), py::arg("time") = py::none(), py::arg("meta") = py::none(),
          py::arg("encoding") = "utf-8", write_doc);
}

}  // namespace tabvane
