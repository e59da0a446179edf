/*
 * Takes in a table from an Arrow stream capsule and writes its cells as text for a PX file. The
 * arrow_table constructor drains the stream, keeps the batches, and gives each column one chunk
 * per kept batch. Readers then address a cell by batch and by row within that batch; batch_of
 * finds the batch of a table row, and its entry in `starts` gives the difference. Two routes lead
 * to text: append_text and append_dictionary_item for names and periods, append_value_token for
 * data values. Both choose the reader by Arrow format string, and the chunks are borrowed from the
 * table, so it must outlive its columns' use.
 */
#include "python/arrow_input.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "engine/cells/numbers.h"
#include "engine/errors.h"
#include "engine/table/time.h"

namespace py = pybind11;

namespace tabvane {

namespace {

// `i` counts items, not bytes. The copy through memcpy reads the value whatever the buffer's
// alignment.
template <typename number>
number load(const void* buffer, std::int64_t i) {
    number value;
    std::memcpy(&value, static_cast<const char*>(buffer) + i * static_cast<std::int64_t>(sizeof(number)), sizeof value);
    return value;
}

// Arrow bitmaps start at the least significant bit: item 10 is bit 2 of byte 1.
bool bit_set(const void* bits, std::int64_t i) {
    return (static_cast<const unsigned char*>(bits)[i >> 3] >> (i & 7)) & 1;
}

// The length test keeps longer formats that merely begin with one of these letters from passing.
bool is_integer_format(std::string_view format) {
    return format.size() == 1 && std::string_view("cCsSiIlL").find(format[0]) != std::string_view::npos;
}
bool is_float_format(std::string_view format) { return format == "f" || format == "g"; }
// Strings with 32-bit offsets, with 64-bit offsets, and string views; string_at reads all three.
bool is_string_format(std::string_view format) { return format == "u" || format == "U" || format == "vu"; }
// Days in 32 bits and milliseconds in 64 bits; day_at brings both to days.
bool is_date_format(std::string_view format) { return format == "tdD" || format == "tdm"; }
// So d:10,2 passes with its one comma, and d:10,2,256 with two does not.
bool is_decimal_format(std::string_view format) {
    // d:precision,scale with 128 bits, the width unless a third number says otherwise.
    return format.substr(0, 2) == "d:" && std::count(format.begin(), format.end(), ',') == 1;
}

// Also reads dictionary indices. The default case takes both 64-bit formats, and an unsigned value
// above the signed maximum would come out negative, which is why append_integer loads 'L' itself.
std::int64_t integer_at(const ArrowArray& array, char format, std::int64_t i) {
    switch (format) {
        case 'c':
            return load<std::int8_t>(array.buffers[1], i);
        case 'C':
            return load<std::uint8_t>(array.buffers[1], i);
        case 's':
            return load<std::int16_t>(array.buffers[1], i);
        case 'S':
            return load<std::uint16_t>(array.buffers[1], i);
        case 'i':
            return load<std::int32_t>(array.buffers[1], i);
        case 'I':
            return load<std::uint32_t>(array.buffers[1], i);
        default:
            return load<std::int64_t>(array.buffers[1], i);
    }
}

void append_integer(const ArrowArray& array, char format, std::int64_t i, std::string& out) {
    // The longest 64-bit integer takes 20 characters, sign included, so to_chars has room.
    char digits[24];
    const auto end = format == 'L'
                         ? std::to_chars(digits, digits + sizeof digits, load<std::uint64_t>(array.buffers[1], i)).ptr
                         : std::to_chars(digits, digits + sizeof digits, integer_at(array, format, i)).ptr;
    out.append(digits, end);
}

// The shortest text that reads back to the same number; false for NaN and
// the infinities, which have none in PX.
bool append_float(const ArrowArray& array, std::string_view format, std::int64_t i, std::string& out) {
    char digits[40];
    std::to_chars_result written{};
    if (format == "f") {
        // Kept as a float for to_chars: 0.1f is written 0.1, where the same value widened to
        // double would give 0.10000000149011612.
        const auto value = load<float>(array.buffers[1], i);
        if (!std::isfinite(value)) return false;
        written = std::to_chars(digits, digits + sizeof digits, value);
    } else {
        const auto value = load<double>(array.buffers[1], i);
        if (!std::isfinite(value)) return false;
        written = std::to_chars(digits, digits + sizeof digits, value);
    }
    out.append(digits, written.ptr);
    return true;
}

// Arrow's 128-bit decimals; the compilers that build tabvane have the type.
__extension__ typedef __int128 int128;
__extension__ typedef unsigned __int128 uint128;

// Writes the stored integer with its point moved by the scale. The digits are gathered last first
// and padded with zeros until one stands before the point: 5 at scale 2 becomes 500, reversed 005,
// then 0.05. A negative scale adds zeros instead, so 7 at scale -2 is 700.
void append_decimal(const ArrowArray& array, std::string_view format, std::int64_t i, std::string& out) {
    int scale = 0;
    const auto comma = format.find(',');
    std::from_chars(format.data() + comma + 1, format.data() + format.size(), scale);
    const auto value = load<int128>(array.buffers[1], i);
    // Negated as unsigned, because the most negative 128-bit value has no positive counterpart in
    // the signed type.
    uint128 magnitude = value < 0 ? -static_cast<uint128>(value) : static_cast<uint128>(value);
    std::string digits;
    // The body runs at least once, so zero still gets a digit.
    do {
        digits += static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude > 0);
    while (scale > 0 && static_cast<int>(digits.size()) <= scale) digits += '0';
    std::reverse(digits.begin(), digits.end());
    if (value < 0) out += '-';
    if (scale > 0) digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
    else digits.append(static_cast<std::size_t>(-scale), '0');
    out += digits;
}

// The view points into the array's own buffers and lasts only as long as they do. With offsets,
// item i runs from offset i to offset i + 1.
std::string_view string_at(const ArrowArray& array, std::string_view format, std::int64_t i) {
    const auto* data = static_cast<const char*>(array.buffers[2]);
    if (format == "u") {
        const auto start = load<std::int32_t>(array.buffers[1], i);
        return {data + start, static_cast<std::size_t>(load<std::int32_t>(array.buffers[1], i + 1) - start)};
    }
    if (format == "U") {
        const auto start = load<std::int64_t>(array.buffers[1], i);
        return {data + start, static_cast<std::size_t>(load<std::int64_t>(array.buffers[1], i + 1) - start)};
    }
    // A view of 16 bytes: the length, then the bytes themselves up to 12, or
    // a prefix, the data buffer's number and the offset in it.
    const auto* view = static_cast<const char*>(array.buffers[1]) + 16 * i;
    std::int32_t length = 0, buffer = 0, offset = 0;
    std::memcpy(&length, view, 4);
    if (length <= 12) return {view + 4, static_cast<std::size_t>(length)};
    // Bytes 4 to 7 hold the prefix and are passed over. The data buffers come after the validity
    // and the views, hence the 2 added to the number.
    std::memcpy(&buffer, view + 8, 4);
    std::memcpy(&offset, view + 12, 4);
    return {static_cast<const char*>(array.buffers[2 + buffer]) + offset, static_cast<std::size_t>(length)};
}

day_number day_at(const ArrowArray& array, std::string_view format, std::int64_t i) {
    if (format == "tdD") return load<std::int32_t>(array.buffers[1], i);
    const auto milliseconds = load<std::int64_t>(array.buffers[1], i);
    const auto day = 86400000;
    // Rounds down to the day, where plain division would round towards zero: -1 ms gives -((1 +
    // 86399999) / 86400000) = -1, which is 1969-12-31, and not day 0.
    return static_cast<day_number>(milliseconds >= 0 ? milliseconds / day : -((-milliseconds + day - 1) / day));
}

// The array and row that hold a cell's value: for a dictionary, its item.
struct value_at {
    const ArrowArray* array;
    // Views the column's format string, so the column must outlive this.
    std::string_view format;
    std::int64_t index;
};

// `row` counts within the batch. Offsets apply twice, as the array and its dictionary may both be
// slices: row 4 at array offset 10 reads slot 14, and an index of 2 there with a dictionary offset
// of 3 means item 5. Ask is_null first, because the slot under a null has no defined content.
value_at locate(const arrow_column& column, std::size_t batch, std::uint64_t row) {
    const auto& array = *column.chunks[batch];
    const auto i = static_cast<std::int64_t>(row) + array.offset;
    if (column.dictionary_format.empty()) return {&array, column.format, i};
    const auto& items = *array.dictionary;
    return {&items, column.dictionary_format, integer_at(array, column.format[0], i) + items.offset};
}

// The last branch reads the buffer as floating point, so the column must have passed
// has_text_form. With a time unit a date becomes the code of its period: 2024-02-15 with Q is
// 2024Q1.
void append_text_of(const value_at& at, char time_unit, std::string& out) {
    if (is_string_format(at.format)) out += string_at(*at.array, at.format, at.index);
    else if (is_integer_format(at.format)) append_integer(*at.array, at.format[0], at.index, out);
    else if (is_date_format(at.format)) {
        const auto day = day_at(*at.array, at.format, at.index);
        out += time_unit != 0 ? period_code(day, time_unit) : iso_date(day);
    } else if (!append_float(*at.array, at.format, at.index, out)) {
        out += "NaN";
    }
}

// A symbol of the data section: one to seven dots, or "-" for nil.
bool is_px_symbol(std::string_view text) {
    if (text == "-") return true;
    return !text.empty() && text.size() <= 7 && text.find_first_not_of('.') == std::string_view::npos;
}

// A text value: a number as it is, an empty text missing, a symbol in
// quotes (quoted or not in the column); any other text is refused.
void append_text_token(std::string_view text, const arrow_column& column, std::uint64_t row, std::string& out) {
    double number = 0;
    if (text.empty()) {
        out += "\"..\"";
        return;
    }
    // Parsed only as a test: the text goes out as it stands, not as the number would be written
    // again.
    if (parse_number(text, number)) {
        out += text;
        return;
    }
    // One pair of quotes is taken off and put back below, so a symbol comes out quoted once either
    // way. The length test keeps a single quote character from counting as a pair.
    const auto bare =
        text.size() >= 2 && text.front() == '"' && text.back() == '"' ? text.substr(1, text.size() - 2) : text;
    if (!is_px_symbol(bare)) fail_not_a_number(column.name, text, row);
    out.append("\"").append(bare).append("\"");
}

[[noreturn]] void fail_stream(ArrowArrayStream& stream, const char* doing) {
    // The reason is the stream's own memory and may be null. It is copied into the exception
    // before unwinding releases the stream.
    const char* reason = stream.get_last_error ? stream.get_last_error(&stream) : nullptr;
    throw std::runtime_error(std::string("The table's Arrow stream failed ") + doing + (reason ? ": " : "") +
                             (reason ? reason : ""));
}

}  // namespace

arrow_table::arrow_table(const py::object& capsule) {
    // On a capsule of another name this returns null with a Python error set, which is passed on
    // as it is.
    auto* stream = static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(capsule.ptr(), "arrow_array_stream"));
    if (stream == nullptr) throw py::error_already_set();
    // Releases the stream however the constructor ends. Its release then becomes null, which tells
    // the capsule's destructor that nothing is left to free; the schema and the batches have
    // release callbacks of their own.
    struct stream_release {
        ArrowArrayStream* held;
        ~stream_release() {
            if (held->release) held->release(held);
        }
    } release{stream};
    if (stream->get_schema(stream, &schema) != 0) fail_stream(*stream, "to give its schema");
    for (std::int64_t c = 0; c < schema.n_children; ++c) {
        const auto& child = *schema.children[c];
        arrow_column column;
        column.name = child.name ? child.name : "";
        column.format = child.format;
        if (child.dictionary) {
            // Left empty for a plain column, which is how the functions here tell the two kinds
            // apart.
            column.dictionary_format = child.dictionary->format;
            // Bit 1 is Arrow's flag for a dictionary whose order has meaning.
            column.ordered = (child.flags & 1) != 0;
        }
        columns.push_back(std::move(column));
    }
    // Entry b is the first table row of batch b, and the last entry is the number of rows: batches
    // of 3 and 5 rows give 0, 3, 8.
    starts.push_back(0);
    for (;;) {
        ArrowArray batch{};
        if (stream->get_next(stream, &batch) != 0) fail_stream(*stream, "to give its rows");
        if (batch.release == nullptr) break;
        // Empty batches are released and left out, so `starts` strictly increases and batch
        // numbers count only batches with rows.
        if (batch.length == 0) {
            batch.release(&batch);
            continue;
        }
        // Copying the struct moves it, as the interface allows: the stored copy is now the one to
        // release, and the local one must not be.
        batches.push_back(batch);
        starts.push_back(starts.back() + static_cast<std::uint64_t>(batch.length));
    }
    // Chunk b of a column belongs to batch b. The pointers lead to child arrays outside the
    // vector, which stay where they are.
    for (auto& batch : batches)
        for (std::size_t c = 0; c < columns.size(); ++c) columns[c].chunks.push_back(batch.children[c]);
}

// The columns' chunk pointers end here too. A batch does not depend on the schema, so the order of
// release is free.
arrow_table::~arrow_table() {
    for (auto& batch : batches)
        if (batch.release) batch.release(&batch);
    if (schema.release) schema.release(&schema);
}

// Finds the first start beyond the row and steps back one: with starts 0, 3, 8, row 3 stops at the
// 8 and gives batch 1. The row must be below the last entry, or the result names no batch.
std::size_t arrow_table::batch_of(std::uint64_t row) const {
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), row) - starts.begin() - 1);
}

// The first match wins when names repeat; null when there is none. The pointer is good while the
// table lives.
const arrow_column* arrow_table::find(const std::string& name) const {
    for (const auto& column : columns)
        if (column.name == name) return &column;
    return nullptr;
}

std::string arrow_table::names() const {
    std::string names;
    for (const auto& column : columns) names += (names.empty() ? "" : ", ") + column.name;
    return names;
}

// A count of -1 means not yet counted, so only 0 settles it without the bitmap. An absent bitmap
// means no nulls, and a set bit means the value is present.
bool is_null(const arrow_column& column, std::size_t batch, std::uint64_t row) {
    const auto& array = *column.chunks[batch];
    if (array.null_count == 0 || array.buffers[0] == nullptr) return false;
    return !bit_set(array.buffers[0], static_cast<std::int64_t>(row) + array.offset);
}

void append_text(const arrow_column& column, std::size_t batch, std::uint64_t row, char time_unit, std::string& out) {
    append_text_of(locate(column, batch, row), time_unit, out);
}

// For dictionary columns only. Batches may bring different dictionaries, so lengths and indices
// hold for their own batch.
std::int64_t dictionary_length(const arrow_column& column, std::size_t batch) {
    return column.chunks[batch]->dictionary->length;
}

// The index as stored, without the dictionary's own offset, which append_dictionary_item adds.
// Passing the result straight to that function is therefore right, and adding the offset
// beforehand would count it twice.
std::int64_t dictionary_index(const arrow_column& column, std::size_t batch, std::uint64_t row) {
    const auto& array = *column.chunks[batch];
    return integer_at(array, column.format[0], static_cast<std::int64_t>(row) + array.offset);
}

void append_dictionary_item(const arrow_column& column, std::size_t batch, std::int64_t index, char time_unit,
                            std::string& out) {
    const auto& items = *column.chunks[batch]->dictionary;
    append_text_of({&items, column.dictionary_format, index + items.offset}, time_unit, out);
}

// Judges a dictionary column by its items. Decimals are left out, since append_text_of has no
// branch for them.
bool has_text_form(const arrow_column& column) {
    const std::string_view format = column.dictionary_format.empty() ? column.format : column.dictionary_format;
    return is_string_format(format) || is_integer_format(format) || is_float_format(format) || is_date_format(format);
}

bool holds_strings(const arrow_column& column) {
    return is_string_format(column.dictionary_format.empty() ? column.format : column.dictionary_format);
}

// A dictionary column does not count, even when its items are numbers.
bool holds_numbers(const arrow_column& column) {
    return column.dictionary_format.empty() &&
           (is_integer_format(column.format) || is_float_format(column.format) || is_decimal_format(column.format));
}

// `row` finds the cell within its batch, while `table_row` serves only the error messages. The
// floating-point branch comes last and takes whatever the others did not.
void append_value_token(const arrow_column& column, std::size_t batch, std::uint64_t row, std::string& out,
                        std::uint64_t table_row) {
    const auto at = locate(column, batch, row);
    if (is_integer_format(at.format)) append_integer(*at.array, at.format[0], at.index, out);
    else if (is_decimal_format(at.format)) append_decimal(*at.array, at.format, at.index, out);
    else if (is_string_format(at.format))
        append_text_token(string_at(*at.array, at.format, at.index), column, table_row, out);
    else if (!append_float(*at.array, at.format, at.index, out)) {
        // append_float has written nothing when it returns false. NaN then becomes the missing
        // symbol, while an infinity is reported as an error.
        if (!std::isnan(at.format == "f" ? load<float>(at.array->buffers[1], at.index)
                                         : load<double>(at.array->buffers[1], at.index)))
            fail_infinite_value(column.name, table_row);
        out += "\"..\"";
    }
}

// Tests prefixes where a format carries parameters, as in w:16 or +s. Case matters: tD is a
// duration, while a date such as tdD reaches the last line and is named by its format.
std::string type_name(const arrow_column& column) {
    const std::string_view format = column.dictionary_format.empty() ? column.format : column.dictionary_format;
    if (format == "b") return "booleans";
    if (format == "n") return "nulls only";
    if (format == "e") return "float16 numbers";
    if (format.substr(0, 2) == "ts") return "timestamps";
    if (format.substr(0, 2) == "tt") return "times of day";
    if (format.substr(0, 2) == "tD" || format.substr(0, 2) == "ti") return "durations";
    if (format == "z" || format == "Z" || format == "vz" || format.substr(0, 2) == "w:") return "binary data";
    if (format.substr(0, 2) == "d:") return "decimals of 256 bits";
    if (format.substr(0, 1) == "+") return "nested values";
    return "Arrow type '" + std::string(format) + "'";
}

}  // namespace tabvane
