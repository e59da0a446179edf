// Paths from Python objects: str and os.PathLike, in the file system's encoding.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace tabvane {

// The bytes of a path as open() would pass them to the system: a str or
// os.PathLike through os.fsencode, so that any name that open() accepts
// works. A path with a NUL in it would be cut there by the system: it is
// refused with ValueError("embedded null byte"), as open() refuses it.
std::string path_bytes(const pybind11::handle& path);

// path_bytes of a str or os.PathLike; none for any other object.
std::optional<std::string> path_of(const pybind11::handle& object);

// The OSError subclass that matches `error` (FileNotFoundError, ...), naming
// the path as Python gave it.
[[noreturn]] void raise_os_error(int error, const pybind11::handle& path);

}  // namespace tabvane
