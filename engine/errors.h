// Every failure the system reports, one function per message. The messages
// are part of the interface: callers and tests match them byte for byte.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tabvane {

// A write to a file descriptor failed; the message is "write error: " and
// the system's text for `error`.
class write_error : public std::runtime_error {
public:
    explicit write_error(int code);
    int error;
};

// A file could not be opened, read or written; `error` is the errno of the
// system call that failed, so that a caller can add the reason.
class file_error : public std::runtime_error {
public:
    file_error(const std::string& message, int code) : std::runtime_error(message), error(code) {}
    int error;
};

// The output refused bytes. Raised once, at the first failed write, so that
// nothing more is written and the conversion stops.
class output_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Memory ran out while the input was read, inflated or transcoded: a
// MemoryError in Python and "out of memory ..." from the tool, with the
// amount that was asked for.
class out_of_memory : public std::bad_alloc {
public:
    out_of_memory(const char* doing, std::size_t bytes);
    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

// How the messages of a bad input begin, for whoever must recognise them.
namespace message_start {
constexpr std::string_view no_data_section = "DATA= section not found in PX file";
constexpr std::string_view count_mismatch = "VALUES and CODES count mismatch for dimension '";
constexpr std::string_view keys = "KEYS ";
constexpr std::string_view language = "Language '";
}  // namespace message_start

// No line begins with DATA= outside double quotes. The message is convert's;
// `px_statements` counts the statements of the header that looked like PX
// (KEYWORD=...), so that a surface that names its input can say more.
class missing_data_section : public std::runtime_error {
public:
    explicit missing_data_section(std::size_t px_statements);
    std::size_t px_statements;
};
[[noreturn]] void fail_no_data_section(std::size_t px_statements);

// The same failure for an input that has a name (none: empty): the name,
// then the message, and a hint when nothing in it looked like PX.
[[noreturn]] void fail_no_data_section_in(const missing_data_section& e, std::string_view name);

// A dimension's VALUES and CODES lists differ in length.
[[noreturn]] void fail_count_mismatch(std::string_view name, std::size_t values, std::size_t codes);

// A KEYS statement names a dimension that comes after a dense one.
[[noreturn]] void fail_keys_not_leading(std::string_view name);

// A data line's key is not among its dimension's labels (or codes).
[[noreturn]] void fail_key_not_found(std::string_view key, std::string_view dimension);

// Two data lines hold the same combination of keys.
[[noreturn]] void fail_combination_listed_twice(std::string_view keys);

// A keyed line's values do not fill its combination's cells.
[[noreturn]] void fail_line_value_count(std::string_view keys, std::uint64_t values, std::uint64_t cells);

// A data line of a KEYS file does not start with its quoted keys; the line is
// shown up to its first 60 bytes, cut between characters.
[[noreturn]] void fail_line_without_keys(std::size_t key_count, std::string_view line);

// The product of a KEYS cube's dimension lengths does not fit 64 bits.
[[noreturn]] void fail_too_many_cells();

// JSON-stat gives every cell a place in one array: a table whose cells
// pass 2^64 - 1 has none.
[[noreturn]] void fail_json_stat_too_many_cells();

// The wide layout's value columns, the product of the HEADING dimensions'
// lengths, do not fit 64 bits.
[[noreturn]] void fail_too_many_columns();

// Path mode and the tool: the input cannot be opened, or is not a file that can be read.
[[noreturn]] void fail_open_input(int error);

// The input was opened but reading it failed.
[[noreturn]] void fail_read_input(int error);

// Input and output are one file, by whatever paths or links.
[[noreturn]] void fail_same_file();

// The output cannot be created or opened for writing.
[[noreturn]] void fail_open_output(int error);

// Writing or closing the output failed; what was written before stays.
[[noreturn]] void fail_write_output();

// The code page of an encoding option, or of the file's CODEPAGE, is unknown.
[[noreturn]] void fail_unknown_encoding(std::string_view name);

// A byte at `offset` is not a character of the code page.
[[noreturn]] void fail_undecodable(std::string_view encoding, std::size_t offset);

// The language asked for is not one of the file's.
[[noreturn]] void fail_unknown_language(std::string_view language, std::string_view available);

// gzip input that zlib cannot inflate.
[[noreturn]] void fail_bad_gzip(std::string_view reason);

// A response body sent as "deflate" that zlib cannot inflate.
[[noreturn]] void fail_bad_deflate(std::string_view reason);

// A response body in a Content-Encoding other than gzip, deflate or identity.
[[noreturn]] void fail_unknown_content_encoding(std::string_view coding);

// Writing PX. A character (its UTF-8 bytes) that the output's code page
// lacks, and where it stands (a keyword, or the data section).
[[noreturn]] void fail_unwritable_character(std::string_view character, std::string_view code_page,
                                            std::string_view where);

// A column that a keyword names (stub=, value=, ...) is not in the table;
// `columns` lists the table's.
[[noreturn]] void fail_no_column(std::string_view name, std::string_view keyword, std::string_view columns);

// A column named twice among the dimensions, or as a dimension and as the
// value, symbol or codes column.
[[noreturn]] void fail_column_used_twice(std::string_view name);

// The table gives no dimension column, or no rows.
[[noreturn]] void fail_no_dimensions();
[[noreturn]] void fail_no_rows();

// A value column whose type (`type`, as Arrow names it) is neither numbers
// nor text; a dimension, symbol or codes column whose type cannot be text.
[[noreturn]] void fail_value_column_type(std::string_view name, std::string_view type);
[[noreturn]] void fail_text_column_type(std::string_view name, std::string_view type);

// A null where a dimension (or its codes) needs a value.
[[noreturn]] void fail_null_in_column(std::string_view name, std::uint64_t row);

// Two rows hold one combination of dimension values, shown as name='value', ...
[[noreturn]] void fail_combination_twice(std::string_view combination, std::uint64_t first_row,
                                         std::uint64_t second_row);

// A value of a dimension with two different codes.
[[noreturn]] void fail_two_codes(std::string_view dimension, std::string_view label, std::string_view code,
                                 std::string_view other);

// A symbol or text value with a blank in it, which would split it in two in
// the data section.
[[noreturn]] void fail_blank_in_value(std::string_view value, std::uint64_t row);

// A text in the value column that is neither a number nor a symbol of the
// data section.
[[noreturn]] void fail_not_a_number(std::string_view column, std::string_view value, std::uint64_t row);

// An infinite number, which PX cannot write.
[[noreturn]] void fail_infinite_value(std::string_view column, std::uint64_t row);

// time=: a unit other than A, H, Q, M, W and D, or a value that names no
// period of the unit.
[[noreturn]] void fail_time_unit(std::string_view unit);
[[noreturn]] void fail_not_a_period(std::string_view value, std::string_view unit, std::string_view dimension);

// A metadata keyword of write() that is not one of the format's forms:
// `problem` says which and why.
[[noreturn]] void fail_bad_metadata(std::string_view problem);

// A px_table is written in the language it was read in, or in all of them.
[[noreturn]] void fail_write_language(std::string_view asked, std::string_view read);

}  // namespace tabvane
