#include "engine/sinks/json_text.h"

#include <charconv>

#include "engine/cells/numbers.h"
#include "engine/cells/rows.h"
#include "engine/text.h"

namespace tabvane {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Appends a run of valid UTF-8 with its quotes, backslashes and control
// characters escaped.
void append_escaped_run(std::string& out, std::string_view run) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t copied = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        const auto byte = static_cast<unsigned char>(run[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        out.append(run.substr(copied, i - copied));
        copied = i + 1;
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                out.append("\\u00").append(1, hex[byte >> 4]).append(1, hex[byte & 15]);
        }
    }
    out.append(run.substr(copied));
}

// The digits from `i` on; false when there are none.
bool skip_digits(std::string_view token, std::size_t& i) {
    const auto start = i;
    while (i < token.size() && is_digit(token[i])) ++i;
    return i > start;
}

enum class number_shape { none, plain, with_exponent };

// Whether `token` is a JSON number, and whether it has an exponent.
number_shape json_number_shape(std::string_view token) {
    std::size_t i = !token.empty() && token[0] == '-' ? 1 : 0;
    if (i < token.size() && token[i] == '0') ++i;
    else if (!skip_digits(token, i)) return number_shape::none;
    if (i < token.size() && token[i] == '.' && !skip_digits(token, ++i)) return number_shape::none;
    if (i == token.size()) return number_shape::plain;
    if (token[i] != 'e' && token[i] != 'E') return number_shape::none;
    if (++i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (!skip_digits(token, i) || i != token.size()) return number_shape::none;
    return number_shape::with_exponent;
}

// Digits of a JSON number that no double overflows without an exponent.
constexpr std::size_t safe_digits = 300;

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t pos = 0;
    for (;;) {
        const auto start = pos;
        const bool valid = skip_valid_utf8(text, pos, text.size());
        append_escaped_run(out, text.substr(start, pos - start));
        if (valid) break;
        out += "\xEF\xBF\xBD";
        ++pos;
    }
    out += '"';
}

bool is_json_number(std::string_view token) { return json_number_shape(token) != number_shape::none; }

json_cell json_cell_of(std::string_view token, number_text& scratch) {
    // Most tokens are short JSON numbers without an exponent, which every
    // double reads: they stand as they are, without being read.
    if (token.size() <= safe_digits && json_number_shape(token) == number_shape::plain) return {token, {}};
    const auto split = split_symbol(token);
    if (!split.is_number) return {{}, split.symbol};
    if (!split.symbol.empty() || is_json_number(token)) return {split.value, split.symbol};
    double number = 0;
    parse_number(token, number);  // split_symbol read it as a number
    const auto written = std::to_chars(scratch.data(), scratch.data() + scratch.size(), number);
    return {std::string_view(scratch.data(), static_cast<std::size_t>(written.ptr - scratch.data())), {}};
}

}  // namespace tabvane
