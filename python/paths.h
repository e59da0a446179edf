// Paths from Python objects: str and os.PathLike, in the file system's
// encoding; and the file that a path or file object stands for.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "engine/source/files.h"

namespace tabvane {

// The bytes of a path as open() would pass them to the system: a str or
// os.PathLike through os.fsencode, so that any name that open() accepts
// works. A path with a NUL in it would be cut there by the system: it is
// refused with ValueError("embedded null byte"), as open() refuses it.
std::string path_bytes(const pybind11::handle& path);

// path_bytes of a str or os.PathLike; none for any other object.
std::optional<std::string> path_of(const pybind11::handle& object);

// The file behind a file object, when it has one, so that an output never
// writes over the file read.
file_identity identity_of_object(const pybind11::handle& object);

// The file that an output names (a path) or writes to (a file object).
file_identity identity_of_output(const pybind11::handle& output);

// The OSError subclass that matches `error` (FileNotFoundError, ...), naming
// the path as Python gave it.
[[noreturn]] void raise_os_error(int error, const pybind11::handle& path);

}  // namespace tabvane
