#include "python/parquet.h"

#include <optional>
#include <string>
#include <string_view>

#include "engine/errors.h"
#include "engine/sinks/info.h"
#include "python/meaning.h"
#include "python/paths.h"

namespace py = pybind11;

namespace tabvane {

namespace {

py::module_ parquet_module() {
    try {
        return py::module_::import("pyarrow.parquet");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) throw;
        throw py::import_error("to_parquet needs pyarrow: pip install 'tabvane[arrow]' (or pip install pyarrow)");
    }
}

void add(py::dict& metadata, const char* key, const std::optional<std::string_view>& value) {
    if (value) metadata[key] = text(*value);
}

py::dict metadata_of(const px_cube& cube) {
    py::dict metadata;
    std::string joined;
    add(metadata, "tabvane.title", meta_text(cube.meta, "TITLE", joined));
    add(metadata, "tabvane.contents", meta_text(cube.meta, "CONTENTS", joined));
    add(metadata, "tabvane.units", cube.meaning.units);
    add(metadata, "tabvane.source", meta_text(cube.meta, "SOURCE", joined));
    if (!cube.language.empty()) add(metadata, "tabvane.language", cube.language);
    metadata["tabvane.info"] = text(info_json(cube));
    return metadata;
}

}  // namespace

void write_parquet(const px_cube& cube, const py::object& view, const py::object& where) {
    // Before anything is written: a mapped input cut short under the table
    // would fail every later read of it.
    if (same_file(identity_of_output(where), cube.source.origin)) fail_same_file();
    const auto parquet = parquet_module();
    const auto table = py::module_::import("pyarrow").attr("table")(view);
    parquet.attr("write_table")(table.attr("replace_schema_metadata")(metadata_of(cube)), where);
}

}  // namespace tabvane
