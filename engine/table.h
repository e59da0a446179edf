// A PX file read and checked once, for the surfaces that show what it holds
// before converting it: the Python reader and the tool's --info.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/convert.h"

namespace tabvane {

// Its views point into its own `bytes`, so it stays where it was made.
struct px_table {
    px_table() = default;
    px_table(const px_table&) = delete;
    px_table& operator=(const px_table&) = delete;

    std::string bytes;      // the file as read, or the text made from it
    std::string_view text;  // the PX text in UTF-8 (under "keep", the bytes as they are)
    std::string_view data;  // its data section
    px_header header;       // in the language read
    std::string language;   // the language read; empty when the file names none
    std::string encoding;   // the code page the text was read in
    // Every other statement of the language read: keyword (NOTE,
    // ELIMINATION("region")) and its items, in file order.
    std::vector<std::pair<std::string, std::vector<std::string>>> meta;
};

// Reads `raw` (gzip bytes are inflated first) in `encoding` ("auto", "keep"
// or a code page) and `language` (empty: the file's default), and checks it
// as a conversion would, so that every failure comes here, before anything
// is converted.
std::unique_ptr<px_table> read_table(std::string raw, std::string_view encoding, std::string_view language);

// The CSV of the table, as convert_text writes it for the same options (the
// table's own language stands; options.language is not looked at).
void write_table_csv(const px_table& table, std::ostream& output, const convert_options& options);

// The items of a meta statement (TITLE, UNITS, ...) joined by spaces; none
// when the file has no such statement or it holds nothing.
std::optional<std::string> meta_text(const px_table& table, std::string_view keyword);

// The file's languages: its LANGUAGES, or else its LANGUAGE alone.
std::vector<std::string> file_languages(const px_table& table);

// The number of cells of the cube, saturating at the largest 64-bit number.
std::uint64_t cell_count(const px_table& table);

}  // namespace tabvane
