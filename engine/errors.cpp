#include "engine/errors.h"

#include <cstring>

#include "engine/text.h"

namespace tabvane {

namespace {

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::string text(std::string_view bytes) { return std::string(bytes); }

// A name as the user gave it, whole: control bytes, NUL among them, are shown
// as \xNN rather than cutting the message short.
std::string shown_name(std::string_view name) {
    std::string shown;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        static constexpr char digits[] = "0123456789abcdef";
        shown += "\\x";
        shown += digits[byte >> 4];
        shown += digits[byte & 15];
    }
    return shown;
}

}  // namespace

out_of_memory::out_of_memory(const char* doing, std::size_t bytes)
    : message(std::string("out of memory while ") + doing + " (" + std::to_string((bytes + 999999) / 1000000) +
              " MB)") {}

write_error::write_error(int code)
    : std::runtime_error(std::string("write error: ") + std::strerror(code)), error(code) {}

missing_data_section::missing_data_section(std::size_t statements)
    : std::runtime_error(text(message_start::no_data_section)), px_statements(statements) {}

void fail_no_data_section(std::size_t px_statements) { throw missing_data_section(px_statements); }

void fail_no_data_section_in(const missing_data_section& e, std::string_view name) {
    auto message = name.empty() ? text(e.what()) : text(name) + ": " + e.what();
    if (e.px_statements == 0) message += "; it does not look like a PX file (no KEYWORD=value; statement in it)";
    fail(message);
}

void fail_count_mismatch(std::string_view name, std::size_t values, std::size_t codes) {
    fail(text(message_start::count_mismatch) + text(name) + "': " + std::to_string(values) +
         " values vs " + std::to_string(codes) + " codes");
}

void fail_keys_not_leading(std::string_view name) {
    fail("KEYS dimension '" + text(name) + "' is not one of the leading dimensions");
}

void fail_key_not_found(std::string_view key, std::string_view dimension) {
    fail("KEYS key '" + text(key) + "' not found in dimension '" + text(dimension) + "'");
}

void fail_combination_listed_twice(std::string_view keys) {
    fail("KEYS combination " + text(keys) + " is listed twice");
}

void fail_line_value_count(std::string_view keys, std::uint64_t values, std::uint64_t cells) {
    fail("KEYS line " + text(keys) + " has " + std::to_string(values) + " values for " +
         std::to_string(cells) + " cells");
}

void fail_line_without_keys(std::size_t key_count, std::string_view line) {
    fail("KEYS data line does not begin with its " + std::to_string(key_count) + " quoted keys: '" +
         text(utf8_prefix(line, 60)) + "'");
}

void fail_too_many_cells() { fail("KEYS cube has too many cells"); }

void fail_too_many_columns() { fail("HEADING has too many combinations for the wide layout"); }

void fail_open_input(int error) { throw file_error("Failed to open input file", error); }

void fail_read_input(int error) { throw file_error("Failed to read input file", error); }

void fail_same_file() { fail("Input and output are the same file"); }

void fail_open_output(int error) { throw file_error("Failed to open output file", error); }

void fail_write_output() { throw output_error("Failed to write output file"); }

void fail_unknown_encoding(std::string_view name) { fail("Unknown encoding '" + shown_name(name) + "'"); }

void fail_undecodable(std::string_view encoding, std::size_t offset) {
    fail("Input is not valid " + text(encoding) + " at byte " + std::to_string(offset));
}

void fail_unknown_language(std::string_view language, std::string_view available) {
    fail(text(message_start::language) + shown_name(language) + "' not in the file; it has " + text(available));
}

void fail_bad_gzip(std::string_view reason) { fail("Input is not valid gzip: " + text(reason)); }

}  // namespace tabvane
