// tabvane.read of a URL: http:// and https:// through urllib, any other
// scheme through fsspec, the body then read as bytes-like input is.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/source/source.h"
#include "engine/table/table.h"

namespace tabvane {

// The URL that `source` is: a str that begins with a scheme and "://"
// (http://, s3://, memory://, ...); none for anything else.
std::optional<std::string> url_of(const pybind11::handle& source);

// The table that `url` names. The body is fetched with the interpreter lock
// held, so that Ctrl-C stops a download, then read with it released.
// http(s): urllib asks for gzip and follows redirects; `timeout` (None: 30)
// bounds each wait for the server. An HTTP error status raises
// urllib.error.HTTPError, any other failure on the way URLError, each with
// the URL at the end of its message. Other schemes: fsspec.open(url,
// **storage_options); ImportError saying what to install without fsspec.
// A body without DATA= fails naming the URL, the one redirected to.
std::shared_ptr<const px_cube> read_url(const std::string& url, const pybind11::object& storage_options,
                                        const std::optional<double>& timeout, const source_options& decoding,
                                        const read_options& reading);

// For a source that is no URL: storage_options (unless empty) and timeout
// have nothing to apply to, and raise ValueError.
void refuse_url_options(const pybind11::object& storage_options, const std::optional<double>& timeout);

}  // namespace tabvane
