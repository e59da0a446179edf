// The source: which code page a file is read in, what its bytes become, and
// how gzip input is inflated.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/source/encoding.h"
#include "engine/source/gzip.h"
#include "engine/source/source.h"
#include "engine/table/table.h"

namespace tabvane {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The pieces that UTF-8 is checked and iconv is fed in.
constexpr std::size_t piece = std::size_t{1} << 24;

px_source source_of(std::string_view raw, const std::string& encoding) {
    source_options options;
    options.encoding = encoding;
    return make_source({byte_buffer::copy_of(raw), {}}, options);
}

// `text` deflated: 15 window bits, +16 in a gzip member, negative bare.
std::string deflated(std::string_view text, int window_bits) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// One gzip member holding `text`.
std::string gzip_of(std::string_view text) { return deflated(text, 15 + 16); }

struct choice_case {
    const char* name;
    std::string raw;
    const char* choice;
    const char* expected;
};

class choose_code_page_cases : public ::testing::TestWithParam<choice_case> {};

TEST_P(choose_code_page_cases, names_the_code_page_to_read) {
    EXPECT_EQ(choose_code_page(GetParam().raw, GetParam().choice, {}), GetParam().expected);
}

// "\xE9" alone is not UTF-8, so "auto" turns to the file's own keywords.
const choice_case choice_cases[] = {
    {"keep_in_any_case", "\xE9", "KEEP", "keep"},
    {"utf8_spelt_without_hyphen", "\xC3\xA9", "UTF8", "utf-8"},
    {"other_name_as_given", "\xC3\xA9", "Windows-1252", "Windows-1252"},
    {"auto_valid_utf8", "STUB=\"\xC3\xA9\";", "auto", "utf-8"},
    {"auto_empty_input_is_utf8", "", "auto", "utf-8"},
    {"utf8_bytes_under_a_wrong_codepage", "CODEPAGE=\"iso-8859-1\";\nSTUB=\"\xC3\xA9\";", "auto", "utf-8"},
    {"declared_codepage", "CODEPAGE=\"iso-8859-2\";\nSTUB=\"\xE9\";", "auto", "iso-8859-2"},
    {"declared_codepage_spelt_as_the_file_spells_it", "CODEPAGE=\"ISO-8859-1\";\nSTUB=\"\xE9\";", "Auto", "ISO-8859-1"},
    {"codepage_before_charset", "CHARSET=\"ANSI\";\nCODEPAGE=\"iso-8859-2\";\nSTUB=\"\xE9\";", "auto", "iso-8859-2"},
    {"charset_ansi", "CHARSET=\"ANSI\";\nSTUB=\"\xE9\";", "auto", "windows-1252"},
    {"charset_ansi_in_any_case", "CHARSET=\"ansi\";\nSTUB=\"\xE9\";", "auto", "windows-1252"},
    {"other_charset_is_dos", "CHARSET=\"OEM\";\nSTUB=\"\xE9\";", "auto", "cp850"},
    {"neither_keyword_is_dos", "STUB=\"\xE9\";", "auto", "cp850"},
    {"empty_codepage_counts_as_none", "CODEPAGE=\"\";\nSTUB=\"\xE9\";", "auto", "cp850"},
    {"codepage_in_the_data_section_is_data", "STUB=\"\xE9\";\nDATA=\nCODEPAGE=\"iso-8859-2\";", "auto", "cp850"},
    {"byte_order_mark_before_codepage",
     "\xEF\xBB\xBF"
     "CODEPAGE=\"iso-8859-2\";\nSTUB=\"\xE9\";",
     "auto", "iso-8859-2"},
    {"latin1_holding_c1_bytes_is_windows", "CODEPAGE=\"iso-8859-1\";\nSTUB=\"\x80\";", "auto", "windows-1252"},
    {"latin9_holding_c1_bytes_is_windows", "CODEPAGE=\"ISO-8859-15\";\nSTUB=\"\x96\x9F\";", "auto", "windows-1252"},
    {"latin1_above_c1_stays", "CODEPAGE=\"iso-8859-1\";\nSTUB=\"\xA0\xFF\";", "auto", "iso-8859-1"},
    {"only_latin1_and_latin9_switch", "CODEPAGE=\"iso-8859-2\";\nSTUB=\"\x80\";", "auto", "iso-8859-2"},
    {"explicit_latin1_never_switches", "CODEPAGE=\"iso-8859-1\";\nSTUB=\"\x80\";", "iso-8859-1", "iso-8859-1"},
};

INSTANTIATE_TEST_SUITE_P(encoding, choose_code_page_cases, ::testing::ValuesIn(choice_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(choose_code_page, a_byte_that_windows_1252_leaves_undefined_keeps_the_declared_code_page) {
    for (const char* undefined : {"\x81", "\x8D", "\x8F", "\x90", "\x9D"}) {
        SCOPED_TRACE(::testing::PrintToString(undefined));
        // Also when the undefined byte comes after a byte that would switch.
        const auto px = std::string("CODEPAGE=\"iso-8859-15\";\nSTUB=\"\x80") + undefined + "\";";
        EXPECT_EQ(choose_code_page(px, "auto", {}), "iso-8859-15");
        EXPECT_EQ(source_of(px, "auto").text,
                  std::string("CODEPAGE=\"iso-8859-15\";\nSTUB=\"\xC2\x80\xC2") + undefined + "\";");
    }
}

struct source_case {
    const char* name;
    std::string raw;
    const char* choice;
    const char* encoding;
    std::string text;
};

class make_source_cases : public ::testing::TestWithParam<source_case> {};

TEST_P(make_source_cases, decodes_the_bytes_to_utf8) {
    const auto source = source_of(GetParam().raw, GetParam().choice);
    EXPECT_EQ(source.encoding, GetParam().encoding);
    EXPECT_EQ(source.text, GetParam().text);
}

const std::string latin1_file = "CODEPAGE=\"iso-8859-1\";\nSTUB=\"Gen\xE8ve\";";

const source_case source_cases[] = {
    {"latin1", latin1_file, "auto", "iso-8859-1", "CODEPAGE=\"iso-8859-1\";\nSTUB=\"Gen\xC3\xA8ve\";"},
    {"windows_1252_switch", "CODEPAGE=\"iso-8859-1\";\nSTUB=\"\x80\";", "auto", "windows-1252",
     "CODEPAGE=\"iso-8859-1\";\nSTUB=\"\xE2\x82\xAC\";"},
    {"ansi", "CHARSET=\"ANSI\";\nSTUB=\"\x93q\x94\";", "auto", "windows-1252",
     "CHARSET=\"ANSI\";\nSTUB=\"\xE2\x80\x9Cq\xE2\x80\x9D\";"},
    {"dos_code_page", "STUB=\"caf\x82\";", "auto", "cp850", "STUB=\"caf\xC3\xA9\";"},
    {"keep_leaves_any_byte", std::string("STUB=\"\xFF\x00\x80\";", 11), "keep", "keep",
     std::string("STUB=\"\xFF\x00\x80\";", 11)},
    {"explicit_name_beats_valid_utf8", "\xC3\xA9", "windows-1252", "windows-1252", "\xC3\x83\xC2\xA9"},
    {"utf8_stays_as_it_is_with_its_mark", "\xEF\xBB\xBFSTUB=\"\xC3\xA9\";", "utf-8", "utf-8",
     "\xEF\xBB\xBFSTUB=\"\xC3\xA9\";"},
    {"empty_input", "", "auto", "utf-8", ""},
    {"gzip_then_code_page", gzip_of(latin1_file), "auto", "iso-8859-1",
     "CODEPAGE=\"iso-8859-1\";\nSTUB=\"Gen\xC3\xA8ve\";"},
    {"gzip_under_keep_is_inflated", gzip_of("STUB=\"\xFF\";"), "keep", "keep", "STUB=\"\xFF\";"},
};

INSTANTIATE_TEST_SUITE_P(encoding, make_source_cases, ::testing::ValuesIn(source_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(make_source, a_byte_order_mark_before_an_8_bit_file_hides_no_statement) {
    // A mark marks UTF-8, never content, also before bytes that are not UTF-8.
    auto source = source_of("\xEF\xBB\xBFSTUB=\"caf\x82\";\nDATA=\n1\n", "auto");
    EXPECT_EQ(source.encoding, "cp850");
    const auto cube = read_cube(std::move(source), {});
    ASSERT_EQ(cube.dimensions.size(), 1u);
    EXPECT_EQ(cube.dimensions[0].name, "caf\xC3\xA9");
}

struct failure_case {
    const char* name;
    std::string raw;
    std::string choice;
    const char* message;
};

class make_source_failures : public ::testing::TestWithParam<failure_case> {};

TEST_P(make_source_failures, fail_with_the_exact_message) {
    EXPECT_THAT([&] { source_of(GetParam().raw, GetParam().choice); },
                ThrowsMessage<std::runtime_error>(StrEq(GetParam().message)));
}

const failure_case failure_cases[] = {
    {"unknown_name", "STUB=\"a\";", "no-such-code-page", "Unknown encoding 'no-such-code-page'"},
    {"empty_name", "STUB=\"a\";", "", "Unknown encoding ''"},
    {"name_holding_a_nul", "STUB=\"a\";", std::string("utf\0-8", 6), "Unknown encoding 'utf\\x00-8'"},
    {"unknown_codepage_of_the_file", "CODEPAGE=\"no-such\";\n\xE9", "auto", "Unknown encoding 'no-such'"},
    {"codepage_of_the_file_holding_a_nul", std::string("CODEPAGE=\"a\0b\";\n\xE9", 17), "auto",
     "Unknown encoding 'a\\x00b'"},
    {"utf8_with_a_stray_byte",
     "ab\xFF"
     "cd",
     "utf-8", "Input is not valid utf-8 at byte 2"},
    {"utf8_named_as_given", "abc\xC3", "UTF8", "Input is not valid UTF8 at byte 3"},
    {"utf8_cut_in_a_sequence", "\xE2\x82\xAC\xE2\x82", "utf-8", "Input is not valid utf-8 at byte 3"},
    {"utf8_overlong", "x\xC0\xAF", "utf-8", "Input is not valid utf-8 at byte 1"},
    {"utf8_overlong_three_bytes", "x\xE0\x80\xAF", "utf-8", "Input is not valid utf-8 at byte 1"},
    {"utf8_surrogate", "xy\xED\xA0\x80", "utf-8", "Input is not valid utf-8 at byte 2"},
    {"utf8_past_the_last_code_point", "\xF4\x90\x80\x80", "utf-8", "Input is not valid utf-8 at byte 0"},
    {"declared_utf8_that_is_not", "CODEPAGE=\"UTF-8\";\n\xE9", "auto", "Input is not valid UTF-8 at byte 18"},
    {"windows_1252_undefined_byte", "abcd\x81", "windows-1252", "Input is not valid windows-1252 at byte 4"},
    {"declared_windows_1252_undefined_byte", "CODEPAGE=\"windows-1252\";\n\x90", "auto",
     "Input is not valid windows-1252 at byte 25"},
    {"ascii_high_byte", "abc\xE9", "ascii", "Input is not valid ascii at byte 3"},
};

INSTANTIATE_TEST_SUITE_P(encoding, make_source_failures, ::testing::ValuesIn(failure_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(choose_code_page, refuses_an_empty_name_or_one_holding_a_nul_before_reading) {
    EXPECT_THAT([] { choose_code_page("a", "", {}); }, ThrowsMessage<std::runtime_error>(StrEq("Unknown encoding ''")));
    EXPECT_THAT([] { choose_code_page("a", std::string_view("keep\0", 5), {}); },
                ThrowsMessage<std::runtime_error>(StrEq("Unknown encoding 'keep\\x00'")));
}

// UTF-8 is checked in pieces of 16 MiB: a sequence may start in one and end
// in the next, and an offset counts from the start of the input.
TEST(check_utf8, a_sequence_across_pieces_is_whole_and_offsets_are_true) {
    for (const std::size_t before : {piece - 1, piece - 2, piece - 3}) {
        SCOPED_TRACE(before);
        const std::string straddling = std::string(before, 'a') + "\xF0\x9F\x98\x80" + "b";
        EXPECT_TRUE(is_valid_utf8(straddling, {}));
        EXPECT_EQ(choose_code_page(straddling, "utf-8", {}), "utf-8");
        EXPECT_THAT(
            [&] { choose_code_page(straddling + "\xFF", "utf-8", {}); },
            ThrowsMessage<std::runtime_error>(StrEq("Input is not valid utf-8 at byte " + std::to_string(before + 5))));
    }
    EXPECT_THAT([] { choose_code_page(std::string(piece, 'a') + "\x80", "utf-8", {}); },
                ThrowsMessage<std::runtime_error>(StrEq("Input is not valid utf-8 at byte 16777216")));
    EXPECT_EQ(choose_code_page(std::string(piece - 1, 'a') + "\x80", "auto", {}), "cp850");
}

// iconv is fed the same pieces: a UTF-16 surrogate pair across their border
// decodes whole, and a bad unit past it is reported where it stands.
TEST(transcode, a_sequence_across_pieces_is_whole_and_offsets_are_true) {
    std::string utf16(piece - 2, '\0');
    for (std::size_t i = 0; i < utf16.size(); i += 2) utf16[i] = 'a';
    utf16.append("\x3D\xD8\x00\xDE", 4);  // U+1F600 from piece - 2 to piece + 2
    const auto source = source_of(utf16, "utf-16le");
    EXPECT_EQ(source.text, std::string((piece - 2) / 2, 'a') + "\xF0\x9F\x98\x80");
    EXPECT_THAT(
        [&] {
            source_of(utf16 + std::string("b\0\x00\xDC"
                                          "c\0",
                                          6),
                      "utf-16le");
        },
        ThrowsMessage<std::runtime_error>(StrEq("Input is not valid utf-16le at byte 16777220")));
}

struct gzip_case {
    const char* name;
    std::string raw;
    std::string text;
};

class gzip_cases : public ::testing::TestWithParam<gzip_case> {};

TEST_P(gzip_cases, inflates_every_member) { EXPECT_EQ(source_of(GetParam().raw, "keep").text, GetParam().text); }

const gzip_case inflated_cases[] = {
    {"one_member", gzip_of("STUB=\"a\";\nDATA=\n1;\n"), "STUB=\"a\";\nDATA=\n1;\n"},
    {"two_members_as_cat_joins_them", gzip_of("STUB=\"a\";\n") + gzip_of("DATA=\n1;\n"), "STUB=\"a\";\nDATA=\n1;\n"},
    {"empty_member_between", gzip_of("a") + gzip_of("") + gzip_of("b"), "ab"},
    {"trailing_garbage_is_passed_over", gzip_of("STUB=\"a\";") + std::string("\0\0garbage", 9), "STUB=\"a\";"},
    {"magic_alone_is_not_gzip", "\x1f", "\x1f"},
    {"not_gzip",
     "\x1f\x8a"
     "abc",
     "\x1f\x8a"
     "abc"},
};

INSTANTIATE_TEST_SUITE_P(gzip, gzip_cases, ::testing::ValuesIn(inflated_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(gunzip, grows_past_a_trailer_that_gives_only_the_last_member) {
    const std::string large(20'000'000, 'x');
    EXPECT_EQ(source_of(gzip_of(large) + gzip_of("end"), "keep").text, large + "end");
}

TEST(gunzip, input_cut_anywhere_is_an_unexpected_end) {
    const auto whole = gzip_of("STUB=\"a\";\nVALUES(\"a\")=\"x\",\"y\";\nDATA=\n1 2;\n");
    for (std::size_t size = 2; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_THAT([&] { source_of(whole.substr(0, size), "keep"); },
                    ThrowsMessage<std::runtime_error>(StrEq("Input is not valid gzip: unexpected end of file")));
    }
    EXPECT_THAT([&] { source_of(whole + whole.substr(0, 12), "keep"); },
                ThrowsMessage<std::runtime_error>(StrEq("Input is not valid gzip: unexpected end of file")));
}

TEST(gunzip, damage_is_reported_with_zlibs_reason) {
    auto checksum = gzip_of("STUB=\"a\";");
    checksum[checksum.size() - 8] ^= 1;
    auto length = gzip_of("STUB=\"a\";");
    length[length.size() - 4] ^= 1;
    const struct {
        const char* name;
        std::string raw;
        const char* message;
    } cases[] = {
        {"checksum", checksum, "Input is not valid gzip: incorrect data check"},
        {"length", length, "Input is not valid gzip: incorrect length check"},
        {"method", std::string("\x1f\x8b\x07\0\0\0\0\0\0\x03", 10) + "abcdefgh",
         "Input is not valid gzip: unknown compression method"},
        {"garbage_that_begins_like_gzip", gzip_of("a") + "\x1f\x8bxx",
         "Input is not valid gzip: unknown compression method"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT([&] { source_of(c.raw, "keep"); }, ThrowsMessage<std::runtime_error>(StrEq(c.message)));
    }
}

struct content_case {
    const char* name;
    std::string body;
    const char* coding;
    std::string file;  // what the file's bytes are once the coding is undone
};

class content_cases : public ::testing::TestWithParam<content_case> {};

TEST_P(content_cases, undoes_the_content_encoding_only) {
    const auto& c = GetParam();
    EXPECT_EQ(decode_content(byte_buffer::copy_of(c.body), c.coding).view(), c.file);
}

const std::string px = "STUB=\"a\";\nDATA=\n1;\n";
const content_case content_cases_list[] = {
    {"none", px, "", px},
    {"identity_in_any_case", px, " Identity ", px},
    {"gzip", gzip_of(px), "gzip", px},
    {"gzip_in_capitals", gzip_of(px), "GZIP", px},
    {"x_gzip", gzip_of(px), "x-gzip", px},
    {"deflate_as_zlib_data", deflated(px, 15), "deflate", px},
    {"deflate_bare", deflated(px, -15), "deflate", px},
    // A .px.gz served compressed once more: the file's own gzip stays for the source.
    {"gzip_file_sent_as_gzip", gzip_of(gzip_of(px)), "gzip", gzip_of(px)},
    {"gzip_file_sent_as_it_is", gzip_of(px), "", gzip_of(px)},
};

INSTANTIATE_TEST_SUITE_P(decode_content, content_cases, ::testing::ValuesIn(content_cases_list),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(decode_content, refuses_other_codings_and_damaged_bodies) {
    const struct {
        const char* name;
        std::string body;
        const char* coding;
        const char* message;
    } cases[] = {
        {"brotli", px, "br", "Content-Encoding 'br' is not supported (only gzip and deflate)"},
        {"two_codings", px, "gzip, gzip", "Content-Encoding 'gzip, gzip' is not supported (only gzip and deflate)"},
        {"gzip_cut", gzip_of(px).substr(0, 12), "gzip", "Input is not valid gzip: unexpected end of file"},
        {"deflate_cut", deflated(px, 15).substr(0, 6), "deflate",
         "Input is not valid deflate data: unexpected end of file"},
        {"plain_text_as_deflate", px, "deflate", "Input is not valid deflate data: invalid distance too far back"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT([&] { decode_content(byte_buffer::copy_of(c.body), c.coding); },
                    ThrowsMessage<std::runtime_error>(StrEq(c.message)));
    }
}

}  // namespace
}  // namespace tabvane
