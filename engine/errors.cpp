/*
 * Turns the details of a failure into one message and throws it, so control does not come back to
 * the caller of a fail_ function. Most of them go through fail and throw a plain
 * std::runtime_error; failures of files, of the output and of a missing data section have types of
 * their own, which can be caught apart. Two helpers put values into the messages: text copies
 * bytes unchanged, while shown_name escapes control bytes.
 */
#include "engine/errors.h"

#include <cstdio>
#include <cstring>

#include "engine/text.h"

namespace tabvane {

namespace {

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Makes the std::string that the concatenations below need, as a string_view does not join to one
// with +. It escapes nothing: a NUL in `bytes` would end what() early for a reader of C strings.
std::string text(std::string_view bytes) { return std::string(bytes); }

// A name as the user gave it, whole: control bytes, NUL among them, are shown
// as \xNN rather than cutting the message short.
std::string shown_name(std::string_view name) {
    std::string shown;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, so names in UTF-8 stay readable.
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        static constexpr char digits[] = "0123456789abcdef";
        shown += "\\x";
        // The high half of the byte, then the low half: 0x1B gives digits[1] and digits[11], shown
        // as \x1b.
        shown += digits[byte >> 4];
        shown += digits[byte & 15];
    }
    return shown;
}

}  // namespace

// The amount is rounded up to whole megabytes of 1,000,000 bytes: 1 byte shows as 1 MB and
// 1,000,001 bytes as 2 MB. std::bad_alloc takes no text, so the message is kept in the class
// itself.
out_of_memory::out_of_memory(const char* doing, std::size_t bytes)
    : message(std::string("out of memory while ") + doing + " (" + std::to_string((bytes + 999999) / 1000000) +
              " MB)") {}

write_error::write_error(int code)
    : std::runtime_error(std::string("write error: ") + std::strerror(code)), error(code) {}

// The text comes from message_start, so that whoever recognises the message by that constant stays
// in step with it.
missing_data_section::missing_data_section(std::size_t statements)
    : std::runtime_error(text(message_start::no_data_section)), px_statements(statements) {}

void fail_no_data_section(std::size_t px_statements) { throw missing_data_section(px_statements); }

// What is thrown here is a plain std::runtime_error, so a handler for missing_data_section does
// not catch it and the count is gone. For the name a.px and no statements the message runs "a.px:
// DATA= section not found in PX file; it does not look like a PX file ...".
void fail_no_data_section_in(const missing_data_section& e, std::string_view name) {
    auto message = name.empty() ? text(e.what()) : text(name) + ": " + e.what();
    if (e.px_statements == 0) message += "; it does not look like a PX file (no KEYWORD=value; statement in it)";
    fail(message);
}

// The constant already ends with the opening quote, so only the closing one is added: "... for
// dimension 'region': 3 values vs 2 codes".
void fail_count_mismatch(std::string_view name, std::size_t values, std::size_t codes) {
    fail(text(message_start::count_mismatch) + text(name) + "': " + std::to_string(values) + " values vs " +
         std::to_string(codes) + " codes");
}

// This message and the next five spell out the "KEYS " that message_start::keys holds, so a change
// to either must be made in both.
void fail_keys_not_leading(std::string_view name) {
    fail("KEYS dimension '" + text(name) + "' is not one of the leading dimensions");
}

void fail_key_not_found(std::string_view key, std::string_view dimension) {
    fail("KEYS key '" + text(key) + "' not found in dimension '" + text(dimension) + "'");
}

// `keys` goes in without added quotes, here and in fail_line_value_count, so the caller supplies
// the combination in the form it is to be shown.
void fail_combination_listed_twice(std::string_view keys) {
    fail("KEYS combination " + text(keys) + " is listed twice");
}

void fail_line_value_count(std::string_view keys, std::uint64_t values, std::uint64_t cells) {
    fail("KEYS line " + text(keys) + " has " + std::to_string(values) + " values for " + std::to_string(cells) +
         " cells");
}

void fail_line_without_keys(std::size_t key_count, std::string_view line) {
    fail("KEYS data line does not begin with its " + std::to_string(key_count) + " quoted keys: '" +
         text(utf8_prefix(line, 60)) + "'");
}

void fail_too_many_cells() { fail("KEYS cube has too many cells"); }

// Begins with "JSON-stat:" and not "KEYS ", so a test for message_start::keys does not match it.
void fail_json_stat_too_many_cells() { fail("JSON-stat: the table has too many cells to count"); }

void fail_too_many_columns() { fail("HEADING has too many combinations for the wide layout"); }

// The reason is left out of the text and travels as `error`, so the message is the same for every
// errno.
void fail_open_input(int error) { throw file_error("Failed to open input file", error); }

void fail_read_input(int error) { throw file_error("Failed to read input file", error); }

// No system call failed here, so there is no errno to carry and the type is not file_error.
void fail_same_file() { fail("Input and output are the same file"); }

void fail_open_output(int error) { throw file_error("Failed to open output file", error); }

void fail_write_output() { throw output_error("Failed to write output file"); }

void fail_unknown_encoding(std::string_view name) { fail("Unknown encoding '" + shown_name(name) + "'"); }

// The offset counts from 0, at the first byte of the input as to_utf8 received it.
void fail_undecodable(std::string_view encoding, std::size_t offset) {
    fail("Input is not valid " + text(encoding) + " at byte " + std::to_string(offset));
}

// message_start::language ends with the opening quote, which is closed after the name. `available`
// is shown as the caller lists it.
void fail_unknown_language(std::string_view language, std::string_view available) {
    fail(text(message_start::language) + shown_name(language) + "' not in the file; it has " + text(available));
}

void fail_bad_gzip(std::string_view reason) { fail("Input is not valid gzip: " + text(reason)); }

void fail_bad_deflate(std::string_view reason) { fail("Input is not valid deflate data: " + text(reason)); }

void fail_unknown_content_encoding(std::string_view coding) {
    fail("Content-Encoding '" + shown_name(coding) + "' is not supported (only gzip and deflate)");
}

namespace {

// U+20AC for the UTF-8 bytes of a character; \xNN for a byte that begins none.
std::string code_point_of(std::string_view character) {
    const auto length = utf8_sequence_length(character);
    if (length == 0) return shown_name(character.substr(0, 1));
    // Indexed by the sequence length: the mask keeps the lead byte's share of the code point, and
    // entry 0 is a filler.
    static constexpr unsigned lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    auto code = static_cast<unsigned char>(character[0]) & lead_bits[length];
    // Each following byte adds six bits. For E2 82 AC the lead gives 2, then 2 << 6 | 0x02 = 0x82,
    // then 0x82 << 6 | 0x2C = 0x20AC.
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(character[i]) & 0x3Fu);
    // The longest result, "U+10FFFF", takes 9 bytes with its NUL. %04X pads short codes, so a tab
    // is U+0009.
    char digits[16];
    std::snprintf(digits, sizeof digits, "U+%04X", code);
    return digits;
}

}  // namespace

void fail_unwritable_character(std::string_view character, std::string_view code_page, std::string_view where) {
    // A character below 0x20, such as a newline, would disturb the message, so it appears as its
    // code point alone, U+000A. Others are shown both ways, as in '€' (U+20AC).
    const auto printable = utf8_sequence_length(character) > 0 && static_cast<unsigned char>(character[0]) >= 0x20;
    fail("Character " +
         (printable ? "'" + text(character) + "' (" + code_point_of(character) + ")" : code_point_of(character)) +
         " in " + text(where) + " cannot be written in " + shown_name(code_page));
}

void fail_no_column(std::string_view name, std::string_view keyword, std::string_view columns) {
    fail("No column '" + shown_name(name) + "' (" + text(keyword) + ") in the table; its columns are " + text(columns));
}

void fail_column_used_twice(std::string_view name) {
    fail("Column '" + shown_name(name) +
         "' is named twice: a column is one dimension, the values, the symbols or a dimension's codes");
}

void fail_no_dimensions() { fail("The table has no dimension column: a PX file needs at least one"); }

void fail_no_rows() { fail("The table has no rows"); }

void fail_value_column_type(std::string_view name, std::string_view type) {
    fail("The value column '" + shown_name(name) + "' holds " + text(type) + ", not numbers or text");
}

void fail_text_column_type(std::string_view name, std::string_view type) {
    fail("Column '" + shown_name(name) + "' holds " + text(type) +
         ", which has no text form: use text, integers, floats or dates");
}

// Rows are numbered from 0 here and in the other messages that give one, and each says so; a
// caller passes the index without adding 1.
void fail_null_in_column(std::string_view name, std::uint64_t row) {
    fail("Column '" + shown_name(name) + "' has a null at row " + std::to_string(row) +
         " (counting from 0): a dimension value cannot be missing");
}

void fail_combination_twice(std::string_view combination, std::uint64_t first_row, std::uint64_t second_row) {
    fail("The combination " + text(combination) + " is listed twice (rows " + std::to_string(first_row) + " and " +
         std::to_string(second_row) + ", counting from 0)");
}

// The dimension is the first argument but the second name in the message. All four have the same
// type, so a swapped pair would compile.
void fail_two_codes(std::string_view dimension, std::string_view label, std::string_view code, std::string_view other) {
    fail("Value '" + text(label) + "' of dimension '" + text(dimension) + "' has two codes, '" + text(code) +
         "' and '" + text(other) + "'");
}

void fail_blank_in_value(std::string_view value, std::uint64_t row) {
    fail("The value '" + text(value) + "' at row " + std::to_string(row) +
         " (counting from 0) holds a blank, which would split it in two in the data section");
}

void fail_not_a_number(std::string_view column, std::string_view value, std::uint64_t row) {
    fail("The value column '" + shown_name(column) + "' holds '" + text(value) + "' at row " + std::to_string(row) +
         " (counting from 0), which is neither a number nor a symbol (\".\" to \".......\", \"-\"): "
         "give markers in a symbol= column");
}

void fail_infinite_value(std::string_view column, std::uint64_t row) {
    fail("Column '" + shown_name(column) + "' holds an infinite number at row " + std::to_string(row) +
         " (counting from 0), which PX cannot write");
}

// The letters are written out in the text, so a change to the accepted units must be made here as
// well.
void fail_time_unit(std::string_view unit) {
    fail("time= takes a unit A, H, Q, M, W or D, not '" + shown_name(unit) + "'");
}

// The argument order is value, unit, dimension, while the message names the dimension before the
// unit.
void fail_not_a_period(std::string_view value, std::string_view unit, std::string_view dimension) {
    fail("Value '" + text(value) + "' of dimension '" + text(dimension) + "' names no period of unit " + text(unit));
}

// `problem` is the whole message: nothing is added, and control bytes in it are not escaped.
void fail_bad_metadata(std::string_view problem) { fail(text(problem)); }

// Asked for 'en' on a table read in 'fi', the message names 'fi' as the language it can be written
// in and tells how to read the file again with language='en'.
void fail_write_language(std::string_view asked, std::string_view read) {
    const auto read_in = "A px_table is written in the language it was read in ('" + text(read) + "')";
    fail(read_in + " or, with language=None, in all its languages; to write '" + shown_name(asked) +
         "', read the file with language='" + shown_name(asked) + "'");
}

}  // namespace tabvane
