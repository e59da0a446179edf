// Helpers shared by the engine's tests.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/convert.h"
#include "engine/sinks/csv_writer.h"
#include "engine/table/table.h"

namespace tabvane::test_support {

struct options {
    bool include_codes = false;
    bool include_labels = true;
    bool skip_empty = false;
};

inline std::string convert_text(std::string_view px, options o = {}) {
    std::istringstream input{std::string(px)};
    std::ostringstream output;
    convert_stream(input, output, o.include_codes, o.include_labels, o.skip_empty);
    return output.str();
}

// The conversion of `px` fails with exactly `message`, and nothing is written.
inline void expect_fails_before_output(std::string_view px, const std::string& message,
                                       options o = {true, true, false}) {
    std::istringstream input{std::string(px)};
    std::ostringstream output;
    EXPECT_THAT([&] { convert_stream(input, output, o.include_codes, o.include_labels, o.skip_empty); },
                ::testing::ThrowsMessage<std::runtime_error>(::testing::StrEq(message)));
    EXPECT_EQ(output.str(), "");
}

// The table of `px` as it is, in `language`.
inline px_cube read_text(std::string_view px, const std::string& language = {}) {
    read_options reading;
    reading.language = language;
    return read_cube(source_as_it_is({byte_buffer::borrow(px), {}}), reading);
}

// The CSV of `px` read in `language`.
inline std::string convert_in(std::string_view px, const std::string& language, const row_options& rows = {}) {
    std::ostringstream output;
    write_csv(read_text(px, language), {rows, 1}, output);
    return output.str();
}

inline std::string join(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : "|") + item;
    return text;
}

// A one-line picture of a header, e.g. "dims=a|b values[a]=x|y codes[a]=1|2".
inline std::string describe(const px_header& header) {
    std::string text = "dims=" + join(header.dimensions);
    for (const auto& [name, items] : header.values) text += " values[" + name + "]=" + join(items);
    for (const auto& [name, items] : header.codes) text += " codes[" + name + "]=" + join(items);
    for (const auto& key : header.keys) text += " keys[" + key.name + "]=" + (key.by_codes ? "CODES" : "VALUES");
    return text;
}

}  // namespace tabvane::test_support
