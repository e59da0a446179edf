// tabvane.read: a PX table object with its metadata, CSV output with every
// option, and Arrow output.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <memory>
#include <ostream>

#include "engine/progress.h"
#include "engine/source/files.h"

#include "engine/table/table.h"

namespace tabvane {

// Adds `read`, and the `px_table`, `dimension` and `table_view` classes, to the module.
void define_reader(pybind11::module_& m);

// Runs `write` into `output`: into a path (str or os.PathLike) with the
// interpreter lock released, or into a file object's write() in blocks with
// it held; neither may be the file `origin` names. Every table written
// from Python goes through here.
void write_to_output(const pybind11::object& output, const file_identity& origin,
                     const std::function<void(std::ostream&, const progress_hook&)>& write);

// The table of a px_table, shared; null for any other object.
std::shared_ptr<const px_cube> cube_of(const pybind11::handle& object);

}  // namespace tabvane
