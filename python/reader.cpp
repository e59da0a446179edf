#include "python/reader.h"

#include <pybind11/stl.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/columns.h"
#include "engine/errors.h"
#include "engine/files.h"
#include "engine/table.h"
#include "engine/text.h"
#include "python/arrow.h"
#include "python/interrupts.h"
#include "python/object_mode.h"
#include "python/path_mode.h"

namespace py = pybind11;

namespace tabvane {

namespace {

// A file's texts as str. Under encoding="keep" they may hold bytes that are
// not UTF-8: each such byte shows as U+FFFD.
py::str text(std::string_view bytes) {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "replace"));
}

py::list texts(const std::vector<std::string>& items) {
    py::list list;
    for (const auto& item : items) list.append(text(item));
    return list;
}

struct reader {
    std::unique_ptr<px_table> table;
    // The file it was read from, so that to_csv never writes over it.
    input_file origin;
};

struct dimension {
    py::object name;
    py::object labels;
    py::object codes;
    bool keyed;
};

struct arrow_table {
    std::shared_ptr<const reader> source;
    column_options options;
};

convert_options row_options(bool include_codes, bool include_labels, bool skip_empty, const std::string& markers) {
    const auto mode = marker_mode_named(markers);
    if (!mode) throw py::value_error("markers must be 'keep', 'bare' or 'empty', not '" + markers + "'");
    auto options = flag_options(include_codes, include_labels, skip_empty);
    options.markers = *mode;
    return options;
}

// A str or os.PathLike as a str path; none for anything else.
std::optional<py::str> path_of(const py::handle& source) {
    if (py::isinstance<py::str>(source)) return py::reinterpret_borrow<py::str>(source);
    if (!py::hasattr(source, "__fspath__")) return std::nullopt;
    return py::str(py::module_::import("os").attr("fsdecode")(source));
}

std::string bytes_of(const py::handle& data) {
    const py::buffer buffer = py::reinterpret_borrow<py::buffer>(data);
    const auto info = buffer.request();
    return {static_cast<const char*>(info.ptr), static_cast<std::size_t>(info.size * info.itemsize)};
}

// The OSError subclass that matches `error` (FileNotFoundError, ...), naming the path.
[[noreturn]] void raise_os_error(int error, const py::str& path) {
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
    throw py::error_already_set();
}

input_file read_source(const py::object& source) {
    if (const auto path = path_of(source)) {
        const auto name = path->cast<std::string>();
        int error = 0;
        input_file input;
        {
            const py::gil_scoped_release unlocked;
            try {
                input = read_file(name);
            } catch (const file_error& e) {
                error = e.error;
            }
        }
        if (error != 0) raise_os_error(error, *path);
        return input;
    }
    input_file input;
    if (PyObject_CheckBuffer(source.ptr())) input.text = bytes_of(source);
    else if (py::hasattr(source, "read")) input.text = bytes_of(source.attr("read")());
    else throw py::type_error("source must be a path, a bytes-like object or a binary file object");
    return input;
}

std::shared_ptr<reader> read(const py::object& source, const std::string& encoding,
                             const std::optional<std::string>& language) {
    auto made = std::make_shared<reader>();
    made->origin = read_source(source);
    const py::gil_scoped_release unlocked;
    made->table = read_table(std::move(made->origin.text), encoding, language.value_or(""));
    return made;
}

py::object meta_text_of(const reader& r, const char* keyword) {
    const auto joined = meta_text(*r.table, keyword);
    return joined ? py::object(text(*joined)) : py::object(py::none());
}

std::vector<dimension> dimensions_of(const reader& r) {
    const auto& header = r.table->header;
    std::vector<dimension> dimensions;
    for (const auto& entry : header.dimensions) {
        const std::string name(trim_px(entry));
        const auto values = header.values.find(name);
        const auto codes = header.codes.find(name);
        const bool keyed = header.key_names.count(name) > 0;
        dimensions.push_back({text(name), values == header.values.end() ? texts({name}) : texts(values->second),
                              codes == header.codes.end() ? py::object(py::none()) : py::object(texts(codes->second)),
                              keyed});
    }
    return dimensions;
}

py::dict meta_of(const reader& r) {
    py::dict meta;
    for (const auto& [key, items] : r.table->meta) meta[text(key)] = texts(items);
    return meta;
}

// A path gets the CSV with the interpreter lock released; a file object gets
// it in blocks, with the lock held.
void to_csv(const std::shared_ptr<reader>& r, const py::object& output, bool include_codes, bool include_labels,
            bool skip_empty, const std::string& markers) {
    auto options = row_options(include_codes, include_labels, skip_empty, markers);
    const auto write = [&](std::ostream& stream) { write_table_csv(*r->table, stream, options); };
    if (const auto path = path_of(output)) {
        const auto name = path->cast<std::string>();
        refuse_embedded_null(name);
        options.on_progress = interrupt_check_unlocked();
        const py::gil_scoped_release unlocked;
        write_to_path(name, r->origin, write);
    } else {
        options.on_progress = interrupt_check_locked();
        write_to_object(output, false, write);
    }
}

arrow_table table_of(const std::shared_ptr<reader>& r, bool include_codes, bool include_labels, bool skip_empty,
                     const std::string& markers, const std::string& values) {
    if (values != "number" && values != "text")
        throw py::value_error("values must be 'number' or 'text', not '" + values + "'");
    column_options options;
    options.rows = row_options(include_codes, include_labels, skip_empty, markers);
    options.text_values = values == "text";
    return {r, options};
}

py::capsule arrow_stream(const arrow_table& view, const py::object&) {
    auto options = view.options;
    options.rows.on_progress = interrupt_check_unlocked();
    std::shared_ptr<const table_columns> columns;
    {
        const py::gil_scoped_release unlocked;
        px_header header = view.source->table->header;
        columns = std::make_shared<const table_columns>(collect_columns(header, view.source->table->data, options));
    }
    return arrow_stream_capsule(std::move(columns));
}

py::object to_pandas(const py::object& view) {
    py::module_ pyarrow;
    try {
        pyarrow = py::module_::import("pyarrow");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) throw;
        throw py::import_error("to_pandas needs pyarrow and pandas: pip install 'tabvane[arrow]' "
                               "(or pip install pyarrow pandas)");
    }
    return pyarrow.attr("table")(view).attr("to_pandas")();
}

constexpr const char* read_doc = R"(Reads and checks a PX file, and returns a px_table.

source: a str or os.PathLike path, a bytes-like object, or a binary file
object with read(); gzip input is unpacked. encoding: "auto" (UTF-8 when the
bytes are, else the file's CODEPAGE or CHARSET), "keep" (bytes as they are;
a byte that is not UTF-8 shows as U+FFFD in the texts) or a code page name.
language: one of the file's languages; None reads the default one.
A missing or unreadable file raises the matching OSError.)";

}  // namespace

void define_reader(py::module_& m) {
    py::class_<dimension>(m, "dimension", "One dimension of a px_table.")
        .def_readonly("name", &dimension::name)
        .def_readonly("labels", &dimension::labels)
        .def_readonly("codes", &dimension::codes, "None when the file gives no CODES")
        .def_readonly("keyed", &dimension::keyed, "True when a KEYS statement names it")
        .def("__repr__", [](const dimension& d) {
            return "<tabvane.dimension " + py::repr(d.name).cast<std::string>() + ": " +
                   std::to_string(py::len(d.labels)) + " values>";
        });

    py::class_<arrow_table>(m, "arrow_table", "A table of a px_table with chosen options, for Arrow consumers.")
        .def("__arrow_c_stream__", &arrow_stream, py::arg("requested_schema") = py::none())
        .def("to_pandas", [](const py::object& self) { return to_pandas(self); });

    py::class_<reader, std::shared_ptr<reader>>(m, "px_table", "A PX file, read and checked.")
        .def_property_readonly("dimensions", &dimensions_of)
        .def_property_readonly("cells", [](const reader& r) { return cell_count(*r.table); })
        .def_property_readonly("title", [](const reader& r) { return meta_text_of(r, "TITLE"); })
        .def_property_readonly("contents", [](const reader& r) { return meta_text_of(r, "CONTENTS"); })
        .def_property_readonly("units", [](const reader& r) { return meta_text_of(r, "UNITS"); })
        .def_property_readonly("source", [](const reader& r) { return meta_text_of(r, "SOURCE"); })
        .def_property_readonly("matrix", [](const reader& r) { return meta_text_of(r, "MATRIX"); })
        .def_property_readonly("language", [](const reader& r) -> py::object {
            return r.table->language.empty() ? py::object(py::none()) : py::object(text(r.table->language));
        })
        .def_property_readonly("languages", [](const reader& r) { return texts(file_languages(*r.table)); })
        .def_property_readonly("encoding", [](const reader& r) { return text(r.table->encoding); })
        .def_property_readonly("meta", &meta_of)
        .def("to_csv", &to_csv, py::arg("output"), py::kw_only(), py::arg("include_codes") = false,
             py::arg("include_labels") = true, py::arg("skip_empty") = false, py::arg("markers") = "keep",
             "Writes the CSV to a path (str or os.PathLike) or a binary file object.")
        .def("table", &table_of, py::kw_only(), py::arg("include_codes") = false, py::arg("include_labels") = true,
             py::arg("skip_empty") = false, py::arg("markers") = "keep", py::arg("values") = "number",
             "The table with these options, for pyarrow.table(), polars.DataFrame() or DuckDB.")
        .def("__arrow_c_stream__",
             [](const std::shared_ptr<reader>& r, const py::object& requested) {
                 return arrow_stream(table_of(r, false, true, false, "keep", "number"), requested);
             },
             py::arg("requested_schema") = py::none())
        .def("to_pandas",
             [](const std::shared_ptr<reader>& r, bool include_codes, bool include_labels, bool skip_empty,
                const std::string& markers, const std::string& values) {
                 return to_pandas(py::cast(table_of(r, include_codes, include_labels, skip_empty, markers, values)));
             },
             py::kw_only(), py::arg("include_codes") = false, py::arg("include_labels") = true,
             py::arg("skip_empty") = false, py::arg("markers") = "keep", py::arg("values") = "number",
             "A pandas DataFrame with categorical dimension columns, through pyarrow.")
        .def("__repr__", [](const reader& r) {
            return "<tabvane.px_table: " + std::to_string(r.table->header.dimensions.size()) + " dimensions, " +
                   std::to_string(cell_count(*r.table)) + " cells>";
        });

    m.def("read", &read, py::arg("source"), py::kw_only(), py::arg("encoding") = "auto",
          py::arg("language") = py::none(), read_doc);
}

}  // namespace tabvane
