#include "python/reader.h"

#include <pybind11/stl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/errors.h"
#include "engine/sinks/columns.h"
#include "engine/sinks/csv_writer.h"
#include "engine/sinks/info.h"
#include "engine/sinks/json_stat.h"
#include "engine/source/source.h"
#include "engine/table/table.h"
#include "python/arrow.h"
#include "python/interrupts.h"
#include "python/meaning.h"
#include "python/object_mode.h"
#include "python/parquet.h"
#include "python/path_mode.h"
#include "python/paths.h"
#include "python/threads.h"
#include "python/urls.h"

namespace py = pybind11;

namespace tabvane {

namespace {

py::list texts(const std::vector<std::string>& items) {
    py::list list;
    for (const auto& item : items) list.append(text(item));
    return list;
}

// The Python px_table: the table, shared with every view and stream made of it.
struct table_handle {
    std::shared_ptr<const px_cube> cube;
};

struct dimension_view {
    py::object name;
    py::object labels;
    py::object codes;
    bool keyed;
    bool heading;
    dimension_meaning_view meaning;
};

// A table of a px_table with chosen options, for Arrow consumers.
struct table_view {
    std::shared_ptr<const px_cube> cube;
    column_options options;
};

row_options rows_of(bool include_codes, bool include_labels, bool skip_empty, const std::string& markers, bool symbols,
                    const std::optional<std::string>& time, const std::string& layout) {
    if (time && *time != "date") throw py::value_error("time must be 'date' or None, not '" + *time + "'");
    const auto shape = table_layout_named(layout);
    if (!shape) throw py::value_error("layout must be 'long' or 'wide', not '" + layout + "'");
    row_options rows;
    rows.symbols = symbols;
    rows.time_dates = time.has_value();
    rows.include_codes = include_codes;
    rows.include_labels = include_labels;
    rows.skip_empty = skip_empty;
    const auto mode = marker_mode_named(markers);
    if (!mode) throw py::value_error("markers must be 'keep', 'bare' or 'empty', not '" + markers + "'");
    rows.markers = *mode;
    rows.layout = *shape;
    return rows;
}

// Any buffer, contiguous or not, copied in its logical order, as
// bytes(memoryview(data)) copies it.
byte_buffer copy_of_buffer(const py::handle& data) {
    Py_buffer view;
    if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_FULL_RO) != 0) throw py::error_already_set();
    byte_buffer copy;
    try {
        copy.reserve(static_cast<std::size_t>(view.len), "copying the input");
        if (PyBuffer_ToContiguous(copy.end(), &view, view.len, 'C') != 0) throw py::error_already_set();
        copy.add(static_cast<std::size_t>(view.len));
    } catch (...) {
        PyBuffer_Release(&view);
        throw;
    }
    PyBuffer_Release(&view);
    return copy;
}

input_bytes bytes_of_object(const py::object& source) {
    if (PyObject_CheckBuffer(source.ptr())) return {copy_of_buffer(source), {}};
    if (!py::hasattr(source, "read"))
        throw py::type_error("source must be a path, a bytes-like object or a binary file object");
    const auto data = source.attr("read")();
    if (!PyObject_CheckBuffer(data.ptr()))
        throw py::type_error("read() must return bytes, not '" + std::string(Py_TYPE(data.ptr())->tp_name) + "'");
    return {copy_of_buffer(data), identity_of_object(source)};
}

// Reads, decodes and checks the file with the interpreter lock released; a
// file that cannot be read raises its OSError, naming the path.
std::shared_ptr<const px_cube> read_path(const py::object& source, const std::string& path,
                                         const source_options& decoding, const read_options& reading) {
    const auto progress = interrupt_check_unlocked();
    int error = 0;
    std::shared_ptr<const px_cube> cube;
    {
        const py::gil_scoped_release unlocked;
        try {
            auto input = read_file(path, progress);
            cube =
                std::make_shared<const px_cube>(read_cube(make_source(std::move(input), decoding, progress), reading));
        } catch (const file_error& e) {
            error = e.error;
        } catch (const missing_data_section& e) {
            fail_no_data_section_in(e, path);
        }
    }
    if (error != 0) raise_os_error(error, py::module_::import("os").attr("fsdecode")(source));
    return cube;
}

table_handle read(const py::object& source, const std::string& encoding, const std::optional<std::string>& language,
                  const py::object& storage_options, const std::optional<double>& timeout) {
    source_options decoding;
    decoding.encoding = encoding;
    read_options reading;
    reading.language = language.value_or("");
    if (const auto url = url_of(source)) return {read_url(*url, storage_options, timeout, decoding, reading)};
    refuse_url_options(storage_options, timeout);
    if (const auto path = path_of(source)) return {read_path(source, *path, decoding, reading)};
    auto input = bytes_of_object(source);
    const auto progress = interrupt_check_unlocked();
    const py::gil_scoped_release unlocked;
    try {
        return {std::make_shared<const px_cube>(read_cube(make_source(std::move(input), decoding, progress), reading))};
    } catch (const missing_data_section& e) {
        fail_no_data_section_in(e, {});
    }
}

py::object optional_view(const std::optional<std::string_view>& value) {
    return value ? py::object(text(*value)) : py::object(py::none());
}

py::object meta_text_of(const table_handle& table, const char* keyword) {
    std::string joined;
    return optional_view(meta_text(table.cube->meta, keyword, joined));
}

std::vector<dimension_view> dimensions_of(const table_handle& table) {
    std::vector<dimension_view> dimensions;
    const auto& cube = *table.cube;
    for (std::size_t d = 0; d < cube.dimensions.size(); ++d) {
        const auto& dimension = cube.dimensions[d];
        dimensions.push_back({text(dimension.name), texts(dimension.labels),
                              dimension.has_codes ? py::object(texts(dimension.codes)) : py::object(py::none()),
                              dimension.keyed, dimension.heading, dimension_meaning_of(cube, d)});
    }
    return dimensions;
}

py::list items_of(const std::vector<std::string_view>& items) {
    py::list list;
    for (const auto item : items) list.append(text(item));
    return list;
}

// Each statement under its keyword, or under a tuple of the keyword and its
// sub-keys: meta["TITLE"], meta["UNITS", "persons"].
py::dict meta_of(const table_handle& table) {
    py::dict meta;
    for (const auto& shown : table.cube->meta.shown) {
        const auto& statement = *shown.statement;
        if (shown.subkeys.empty()) {
            meta[text(statement.keyword)] = items_of(statement.items);
            continue;
        }
        py::tuple key(shown.subkeys.size() + 1);
        key[0] = text(statement.keyword);
        for (std::size_t i = 0; i < shown.subkeys.size(); ++i) key[i + 1] = text(shown.subkeys[i]);
        meta[key] = items_of(statement.items);
    }
    return meta;
}

py::object cells_of(const table_handle& table) {
    return table.cube->cells ? py::object(py::int_(*table.cube->cells)) : py::object(py::none());
}

void to_csv(const table_handle& table, const py::object& output, bool include_codes, bool include_labels,
            bool skip_empty, const std::string& markers, bool symbols, const std::optional<std::string>& time,
            const std::string& layout, const py::object& threads) {
    const csv_options options{rows_of(include_codes, include_labels, skip_empty, markers, symbols, time, layout),
                              threads_for(threads)};
    const auto& cube = *table.cube;
    write_to_output(output, cube.source.origin, [&](std::ostream& stream, const progress_hook& progress) {
        write_csv(cube, options, stream, progress);
    });
}

void to_json_stat(const table_handle& table, const py::object& output, const py::object& threads) {
    json_stat_options options;
    options.threads = threads_for(threads);
    const auto& cube = *table.cube;
    write_to_output(output, cube.source.origin, [&](std::ostream& stream, const progress_hook& progress) {
        write_json_stat(cube, options, stream, progress);
    });
}

table_view view_of(const table_handle& table, bool include_codes, bool include_labels, bool skip_empty,
                   const std::string& markers, bool symbols, const std::optional<std::string>& time,
                   const std::string& layout, const std::string& values, bool units, bool notes,
                   const py::object& threads) {
    if (values != "number" && values != "text")
        throw py::value_error("values must be 'number' or 'text', not '" + values + "'");
    // Text values show every marker in the value column already.
    if (symbols && values == "text") throw py::value_error("symbols=True needs values='number'");
    column_options options;
    options.rows = rows_of(include_codes, include_labels, skip_empty, markers, symbols, time, layout);
    if (options.rows.layout == table_layout::wide_rows && (units || notes))
        throw py::value_error("units and notes need layout='long': a wide row holds several cells");
    options.text_values = values == "text";
    options.units = units;
    options.notes = notes;
    // Arrow strings are UTF-8, also those of a file read under "keep".
    options.valid_utf8 = true;
    options.threads = threads_for(threads);
    return {table.cube, options};
}

py::capsule arrow_stream(const table_view& view, const py::object&) {
    const auto progress = interrupt_check_unlocked();
    if (view.options.rows.layout == table_layout::wide_rows) {
        std::shared_ptr<const wide_table_columns> columns;
        {
            const py::gil_scoped_release unlocked;
            columns =
                std::make_shared<const wide_table_columns>(collect_wide_columns(*view.cube, view.options, progress));
        }
        return arrow_stream_capsule(std::move(columns));
    }
    std::shared_ptr<const table_columns> columns;
    {
        const py::gil_scoped_release unlocked;
        columns = std::make_shared<const table_columns>(collect_columns(*view.cube, view.options, progress));
    }
    return arrow_stream_capsule(std::move(columns));
}

py::object to_pandas(const py::object& view) {
    py::module_ pyarrow;
    try {
        pyarrow = py::module_::import("pyarrow");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) throw;
        throw py::import_error(
            "to_pandas needs pyarrow and pandas: pip install 'tabvane[arrow]' "
            "(or pip install pyarrow pandas)");
    }
    return pyarrow.attr("table")(view).attr("to_pandas")();
}

std::string repr_of(const table_handle& table) {
    const auto& cube = *table.cube;
    return "<tabvane.px_table: " + std::to_string(cube.dimensions.size()) + " dimensions, " +
           (cube.cells ? std::to_string(*cube.cells) : std::string("too many")) + " cells>";
}

constexpr const char* read_doc = R"(Reads and checks a PX file, and returns a px_table.

source: a str or os.PathLike path, a bytes-like object, a binary file
object with read(), or a URL; gzip input is unpacked. An http:// or https://
URL is fetched with urllib, timeout (None: 30) being the seconds that each
wait for the server may take; any other URL (s3://, memory://, ...) is opened
with fsspec.open(url, **storage_options). encoding: "auto" (UTF-8 when the
bytes are, else the file's CODEPAGE or CHARSET), "keep" (bytes as they are;
a byte that is not UTF-8 shows as U+FFFD in the texts) or a code page name.
language: one of the file's languages, in any case; None reads the default
one. A missing or unreadable file raises the matching OSError.)";

// The keyword arguments that choose a table's rows, stated once for every
// method that takes them; the C++ parameters follow in the same order.
auto row_arguments() {
    return std::make_tuple(py::kw_only(), py::arg("include_codes") = false, py::arg("include_labels") = true,
                           py::arg("skip_empty") = false, py::arg("markers") = "keep", py::arg("symbols") = false,
                           py::arg("time") = py::none(), py::arg("layout") = "long");
}

// The threads a sink may use; None: set_threads, TABVANE_THREADS or every core.
auto thread_argument() { return std::make_tuple(py::arg("threads") = py::none()); }

// The arguments of the Arrow routes, after the row arguments.
auto column_arguments() {
    return std::tuple_cat(
        row_arguments(),
        std::make_tuple(py::arg("values") = "number", py::arg("units") = false, py::arg("notes") = false),
        thread_argument());
}

template <typename function, typename arguments>
void define(py::class_<table_handle>& table, const char* name, function&& body, arguments&& args, const char* doc) {
    std::apply([&](auto&&... each) { table.def(name, std::forward<function>(body), each..., doc); }, args);
}

}  // namespace

void write_to_output(const py::object& output, const file_identity& origin,
                     const std::function<void(std::ostream&, const progress_hook&)>& write) {
    if (const auto path = path_of(output)) {
        const auto progress = interrupt_check_unlocked();
        const py::gil_scoped_release unlocked;
        write_to_path(*path, origin, [&](std::ostream& stream) { write(stream, progress); });
        return;
    }
    if (same_file(identity_of_object(output), origin)) fail_same_file();
    const auto progress = interrupt_check_locked();
    write_to_object(output, false, [&](std::ostream& stream) { write(stream, progress); });
}

std::shared_ptr<const px_cube> cube_of(const py::handle& object) {
    if (!py::isinstance<table_handle>(object)) return nullptr;
    return object.cast<const table_handle&>().cube;
}

void define_reader(py::module_& m) {
    py::class_<dimension_view>(m, "dimension", "One dimension of a px_table.")
        .def_readonly("name", &dimension_view::name)
        .def_readonly("labels", &dimension_view::labels)
        .def_readonly("codes", &dimension_view::codes, "None when the file gives no CODES")
        .def_readonly("keyed", &dimension_view::keyed, "True when a KEYS statement names it")
        .def_readonly("heading", &dimension_view::heading,
                      "True when HEADING names it, False for STUB: layout='wide' runs HEADING across")
        .def_property_readonly(
            "time", [](const dimension_view& d) { return d.meaning.time; },
            "a time_info for a time dimension (TIMEVAL), else None")
        .def_property_readonly("notes", [](const dimension_view& d) { return d.meaning.notes; })
        .def_property_readonly(
            "value_notes", [](const dimension_view& d) { return d.meaning.value_notes; },
            "the notes of each value, by label")
        .def_property_readonly(
            "elimination", [](const dimension_view& d) { return d.meaning.elimination; },
            "the label that stands for all values, True when it may be summed away, or None")
        .def_property_readonly("variable_type", [](const dimension_view& d) { return d.meaning.variable_type; })
        .def_property_readonly("domain", [](const dimension_view& d) { return d.meaning.domain; })
        .def_property_readonly("map", [](const dimension_view& d) { return d.meaning.map; })
        .def_property_readonly(
            "hierarchy", [](const dimension_view& d) { return d.meaning.hierarchy; },
            "each value's parent, by label (HIERARCHIES)")
        .def_property_readonly(
            "precision", [](const dimension_view& d) { return d.meaning.precision; },
            "decimals of the values that PRECISION names, by label")
        .def("__repr__", [](const dimension_view& d) {
            const auto count = py::len(d.labels);
            return "<tabvane.dimension " + py::repr(d.name).cast<std::string>() + ": " + std::to_string(count) +
                   (count == 1 ? " value>" : " values>");
        });

    py::class_<table_view>(m, "table_view", "A px_table's rows with chosen options, for Arrow consumers.")
        .def("__arrow_c_stream__", &arrow_stream, py::arg("requested_schema") = py::none())
        .def("to_pandas", [](const py::object& self) { return to_pandas(self); });

    py::class_<table_handle> table(m, "px_table", "A PX file, read and checked.");
    table.def_property_readonly("dimensions", &dimensions_of)
        .def_property_readonly("cells", &cells_of, "The number of cells; None when it passes 2**64 - 1")
        .def_property_readonly("title", [](const table_handle& t) { return meta_text_of(t, "TITLE"); })
        .def_property_readonly("contents", [](const table_handle& t) { return meta_text_of(t, "CONTENTS"); })
        .def_property_readonly(
            "units", [](const table_handle& t) { return units_of(*t.cube); },
            "the table's unit, where it has one for all its cells")
        .def_property_readonly(
            "content_dimension", [](const table_handle& t) { return content_dimension_of(*t.cube); },
            "the name of the dimension whose values are the contents (CONTVARIABLE), or None")
        .def_property_readonly(
            "contents_info", [](const table_handle& t) { return contents_of(*t.cube); },
            "for each content, by label: its units, decimals, precision, refperiod, ...")
        .def_property_readonly("decimals",
                               [](const table_handle& t) { return optional_number(t.cube->meaning.decimals); })
        .def_property_readonly("showdecimals",
                               [](const table_handle& t) { return optional_number(t.cube->meaning.showdecimals); })
        .def_property_readonly(
            "symbols", [](const table_handle& t) { return symbols_of(*t.cube); },
            "the text shown for each stored symbol (DATASYMBOL1 to 6, NIL, SUM)")
        .def_property_readonly("notes", [](const table_handle& t) { return notes_of(*t.cube); })
        .def_property_readonly("cell_notes", [](const table_handle& t) { return cell_notes_of(*t.cube); })
        .def_property_readonly(
            "datanotesum", [](const table_handle& t) { return optional_text(t.cube->meaning.datanotesum); },
            "the note symbol of a sum of cells with different notes (DATANOTESUM)")
        .def_property_readonly("source", [](const table_handle& t) { return meta_text_of(t, "SOURCE"); })
        .def_property_readonly("matrix", [](const table_handle& t) { return meta_text_of(t, "MATRIX"); })
        .def_property_readonly("language",
                               [](const table_handle& t) -> py::object {
                                   return t.cube->language.empty() ? py::object(py::none())
                                                                   : py::object(text(t.cube->language));
                               })
        .def_property_readonly("languages", [](const table_handle& t) { return texts(t.cube->languages); })
        .def_property_readonly("encoding", [](const table_handle& t) { return text(t.cube->source.encoding); })
        .def_property_readonly("meta", &meta_of)
        .def(
            "__arrow_c_stream__",
            [](const table_handle& t, const py::object& requested) {
                return arrow_stream(view_of(t, false, true, false, "keep", false, std::nullopt, "long", "number", false,
                                            false, py::none()),
                                    requested);
            },
            py::arg("requested_schema") = py::none())
        .def("__repr__", &repr_of);
    define(table, "to_csv", &to_csv,
           std::tuple_cat(std::make_tuple(py::arg("output")), row_arguments(), thread_argument()),
           "Writes the CSV to a path (str or os.PathLike) or a binary file object.");
    define(table, "to_json_stat", &to_json_stat,
           std::tuple_cat(std::make_tuple(py::arg("output"), py::kw_only()), thread_argument()),
           "Writes one JSON-stat 2.0 dataset to a path (str or os.PathLike) or a binary file object.");
    define(table, "table", &view_of, column_arguments(),
           "The table with these options, for pyarrow.table(), polars.DataFrame() or DuckDB.");
    define(
        table, "to_pandas",
        [](const table_handle& t, bool include_codes, bool include_labels, bool skip_empty, const std::string& markers,
           bool symbols, const std::optional<std::string>& time, const std::string& layout, const std::string& values,
           bool units, bool notes, const py::object& threads) {
            return to_pandas(py::cast(view_of(t, include_codes, include_labels, skip_empty, markers, symbols, time,
                                              layout, values, units, notes, threads)));
        },
        column_arguments(), "A pandas DataFrame with categorical dimension columns, through pyarrow.");
    define(
        table, "to_parquet",
        [](const table_handle& t, const py::object& path, bool include_codes, bool include_labels, bool skip_empty,
           const std::string& markers, bool symbols, const std::optional<std::string>& time, const std::string& layout,
           const std::string& values, bool units, bool notes, const py::object& threads) {
            write_parquet(*t.cube,
                          py::cast(view_of(t, include_codes, include_labels, skip_empty, markers, symbols, time, layout,
                                           values, units, notes, threads)),
                          path);
        },
        std::tuple_cat(std::make_tuple(py::arg("path")), column_arguments()),
        "Writes the table with these options to a Parquet file (a path or a binary file object), through "
        "pyarrow, with the title, contents, units, source, language and info() in its metadata.");
    table.def(
        "info",
        [](const table_handle& t) { return py::module_::import("json").attr("loads")(text(info_json(*t.cube))); },
        "What the file holds, as a dict: the JSON of the tool's --info.");

    define_meaning(m);
    m.def("read", &read, py::arg("source"), py::kw_only(), py::arg("encoding") = "auto",
          py::arg("language") = py::none(), py::arg("storage_options") = py::none(), py::arg("timeout") = py::none(),
          read_doc);
}

}  // namespace tabvane
