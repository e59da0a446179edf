// Reading a file in one of its languages: which language a name asks for,
// and how the language's statements merge with the default ones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/table/language.h"
#include "tests/cpp/support.h"

namespace tabvane {
namespace {

using test_support::convert_in;
using test_support::join;
using test_support::read_text;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Sets only the two fields that the language requests below depend on and leaves the rest of the
// header as constructed. An empty language stands for a file that names no default, an empty list
// for one that declares no languages.
px_header languages(std::string language, std::vector<std::string> all) {
    px_header header;
    header.language = std::move(language);
    header.languages = std::move(all);
    return header;
}

// Serves two tables: in resolve_cases expected is the name returned, in unknown_cases it is the
// whole message of the exception. asked is a std::string because one case holds a zero byte, at
// which a C string would end.
struct resolve_case {
    const char* name;
    px_header base;
    std::string asked;
    const char* expected;
};

// A TEST_P runs for every case given to its fixture, so requests that resolve and requests that
// throw need a fixture each.
class resolve_language_cases : public ::testing::TestWithParam<resolve_case> {};

TEST_P(resolve_language_cases, gives_the_files_spelling_or_empty_for_the_default) {
    EXPECT_EQ(resolve_language(GetParam().base, GetParam().asked), GetParam().expected);
}

// A request for the default comes back empty whatever its case: "EN" against "en" gives "".
// Another language comes back as the file spells it, so "sv" against "SV" gives "SV". Without a
// declared default the first of the list does not become one: "Fi" against fi, sv gives "fi", not
// the empty string.
const resolve_case resolve_cases[] = {
    {"nothing_asked", languages("en", {"en", "sv"}), "", ""},
    {"nothing_asked_of_a_file_without_languages", languages("", {}), "", ""},
    {"default_in_another_case", languages("en", {"en", "sv"}), "EN", ""},
    {"default_declared_in_upper_case", languages("ES", {"ES", "ca"}), "es", ""},
    {"default_without_languages", languages("fi", {}), "FI", ""},
    {"other_language", languages("en", {"en", "sv"}), "sv", "sv"},
    {"other_language_in_the_files_spelling", languages("en", {"en", "SV"}), "sv", "SV"},
    {"languages_without_a_default", languages("", {"fi", "sv"}), "Fi", "fi"},
};

// The case's name becomes part of the test's name, so it has to be unique in its table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(language, resolve_language_cases, ::testing::ValuesIn(resolve_cases),
                         [](const auto& test) { return std::string(test.param.name); });

class unknown_language_cases : public ::testing::TestWithParam<resolve_case> {};

TEST_P(unknown_language_cases, lists_the_languages_of_the_file) {
    EXPECT_THAT([this] { resolve_language(GetParam().base, GetParam().asked); },
                ThrowsMessage<std::runtime_error>(StrEq(GetParam().expected)));
}

// The message lists the default first and does not repeat it: default sv with en, sv, fi is shown
// as "sv, en, fi". A default that the list lacks is shown all the same. The last case gives its
// length, 4, because the zero byte would otherwise cut the string to "s"; the message must show
// that byte and the line feed as escapes.
const resolve_case unknown_cases[] = {
    {"default_first", languages("sv", {"en", "sv", "fi"}), "de", "Language 'de' not in the file; it has sv, en, fi"},
    {"default_alone", languages("en", {}), "sv", "Language 'sv' not in the file; it has en"},
    {"default_not_among_the_languages", languages("en", {"fi"}), "sv", "Language 'sv' not in the file; it has en, fi"},
    {"languages_without_a_default", languages("", {"fi", "sv"}), "en", "Language 'en' not in the file; it has fi, sv"},
    {"none", languages("", {}), "sv", "Language 'sv' not in the file; it has none"},
    {"no_prefix_match", languages("en", {"en", "sv"}), "s", "Language 's' not in the file; it has en, sv"},
    {"control_bytes_shown", languages("", {}), std::string("s\0v\n", 4),
     "Language 's\\x00v\\x0a' not in the file; it has none"},
};

INSTANTIATE_TEST_SUITE_P(language, unknown_language_cases, ::testing::ValuesIn(unknown_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(read_cube, a_language_asked_in_any_case_is_read_and_named_as_the_file_spells_it) {
    const std::string px = "LANGUAGE=\"en\";\nLANGUAGES=\"en\",\"SV\";\nSTUB=\"a\";\nSTUB[SV]=\"b\";\nDATA=\n1\n";
    EXPECT_EQ(read_text(px, "sv").language, "SV");
    // The request "sv" has to match the statement STUB[SV] too, not just the entry in LANGUAGES;
    // otherwise the name would stay "a".
    EXPECT_EQ(read_text(px, "sv").dimensions[0].name, "b");
    EXPECT_EQ(read_text(px, "EN").language, "en");
    EXPECT_EQ(read_text(px, "EN").dimensions[0].name, "a");
    // An empty request reads the default language, and the list keeps the file's order and
    // spelling.
    EXPECT_EQ(join(read_text(px, "").languages), "en|SV");
}

// The default statements: region (North, South; codes N, S) by year, with
// the cells in their order.
const std::string languages_head = "LANGUAGE=\"en\";\nLANGUAGES=\"en\",\"sv\";\n";
// Only region has codes. With codes asked for, year therefore shows its labels in both columns, as
// in "N,Norr,2020,2020,1".
const std::string default_statements =
    "STUB=\"region\";\nHEADING=\"year\";\nVALUES(\"region\")=\"North\",\"South\";\n"
    "VALUES(\"year\")=\"2020\",\"2021\";\nCODES(\"region\")=\"N\",\"S\";\n";
// The last dimension runs fastest: 1 and 2 are North in 2020 and 2021, 3 and 4 are South.
const std::string cells = "DATA=\n1 2\n3 4;\n";

// The statements are pasted between the default ones and DATA, so each must bring its own
// semicolon and line end.
struct merge_case {
    const char* name;
    std::string statements;  // the Swedish ones, written after the default ones
    const char* expected;    // the CSV in Swedish, codes and labels
};

class merge_language_cases : public ::testing::TestWithParam<merge_case> {};

TEST_P(merge_language_cases, writes_the_cells_in_the_default_order) {
    row_options rows;
    // With codes and labels both written, a case shows for each of the two lists whether it came
    // from the language or from the default.
    rows.include_codes = true;
    EXPECT_EQ(convert_in(languages_head + default_statements + GetParam().statements + cells, "sv", rows),
              GetParam().expected);
}

// What the language leaves out is taken by position, not by name: område is the first dimension,
// as region is, and so gets the codes N and S. Stub and heading fall back separately, and a
// dimension that keeps its default name is addressed by it, as in VALUES[sv]("year"). As year has
// no codes, its code column follows the merged labels: "y20,y20", not "2020,y20".
const merge_case merge_cases[] = {
    {"own_lists",
     "STUB[sv]=\"område\";\nHEADING[sv]=\"år\";\nVALUES[sv](\"område\")=\"Norr\",\"Söder\";\n"
     "CODES[sv](\"område\")=\"n\",\"s\";\nVALUES[sv](\"år\")=\"2020\",\"2021\";\n",
     "område_code,område_label,år_code,år_label,value\n"
     "n,Norr,2020,2020,1\nn,Norr,2021,2021,2\ns,Söder,2020,2020,3\ns,Söder,2021,2021,4\n"},
    {"missing_lists_from_the_default_dimension_at_the_same_position",
     "STUB[sv]=\"område\";\nHEADING[sv]=\"år\";\nVALUES[sv](\"område\")=\"Norr\",\"Söder\";\n",
     "område_code,område_label,år_code,år_label,value\n"
     "N,Norr,2020,2020,1\nN,Norr,2021,2021,2\nS,Söder,2020,2020,3\nS,Söder,2021,2021,4\n"},
    {"no_dimension_statements_keeps_the_default_names", "VALUES[sv](\"region\")=\"Norr\",\"Söder\";\n",
     "region_code,region_label,year_code,year_label,value\n"
     "N,Norr,2020,2020,1\nN,Norr,2021,2021,2\nS,Söder,2020,2020,3\nS,Söder,2021,2021,4\n"},
    {"stub_without_heading_keeps_the_default_heading",
     "STUB[sv]=\"område\";\nVALUES[sv](\"område\")=\"Norr\",\"Söder\";\nVALUES[sv](\"year\")=\"y20\",\"y21\";\n",
     "område_code,område_label,year_code,year_label,value\n"
     "N,Norr,y20,y20,1\nN,Norr,y21,y21,2\nS,Söder,y20,y20,3\nS,Söder,y21,y21,4\n"},
    {"heading_without_stub_keeps_the_default_stub", "HEADING[sv]=\"år\";\nVALUES[sv](\"år\")=\"y20\",\"y21\";\n",
     "region_code,region_label,år_code,år_label,value\n"
     "N,North,y20,y20,1\nN,North,y21,y21,2\nS,South,y20,y20,3\nS,South,y21,y21,4\n"},
};

INSTANTIATE_TEST_SUITE_P(language, merge_language_cases, ::testing::ValuesIn(merge_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// HEADING[sv] comes before STUB[sv] here. If the order of statements decided the dimensions, år
// would come first and take region's lists, and the cell 2 would move from North in 2021 to South
// in 2020.
TEST(merge_language, statements_of_the_language_in_another_order_keep_the_default_order) {
    row_options rows;
    rows.include_codes = true;
    const std::string swedish =
        "HEADING[sv]=\"år\";\nSTUB[sv]=\"område\";\nVALUES[sv](\"område\")=\"Norr\",\"Söder\";\n";
    EXPECT_EQ(convert_in(languages_head + default_statements + swedish + cells, "sv", rows),
              "område_code,område_label,år_code,år_label,value\n"
              "N,Norr,2020,2020,1\nN,Norr,2021,2021,2\nS,Söder,2020,2020,3\nS,Söder,2021,2021,4\n");
}

TEST(merge_language, a_part_of_several_names_takes_each_default_list_by_position) {
    // A has labels of its own while B has none and takes b1 and b2 from the second name of the
    // default stub. The cube has 1 x 2 x 1 cells, hence two values.
    const std::string px = languages_head +
                           "STUB=\"a\",\"b\";\nHEADING=\"c\";\nVALUES(\"a\")=\"a1\";\nVALUES(\"b\")=\"b1\",\"b2\";\n"
                           "VALUES(\"c\")=\"c1\";\nSTUB[sv]=\"A\",\"B\";\nVALUES[sv](\"A\")=\"A1\";\nDATA=\n1 2\n";
    EXPECT_EQ(convert_in(px, "sv"), "A,B,c,value\nA1,b1,c1,1\nA1,b2,c1,2\n");
}

TEST(merge_language, the_default_keys_move_to_the_names_of_the_language) {
    const std::string keyed = languages_head + default_statements +
                              "STUB[sv]=\"område\";\nHEADING[sv]=\"år\";\n"
                              "VALUES[sv](\"område\")=\"Norr\",\"Söder\";\nKEYS(\"region\")=CODES;\n"
                              "DATA=\n\"S\",3 4\n";
    // KEYS names region, which the Swedish reading no longer has; the key must follow the
    // dimension to its new name and still be looked up by code.
    const auto cube = read_text(keyed, "sv");
    // Asserted, not just expected, because the next lines index keys[0].
    ASSERT_EQ(cube.keys.size(), 1u);
    EXPECT_EQ(cube.keys[0].name, "område");
    EXPECT_TRUE(cube.keys[0].by_codes);
    EXPECT_TRUE(cube.dimensions[0].keyed);
    // The only data line is keyed "S", a code that område inherits from region. Norr has no line,
    // so its two cells are 0.
    EXPECT_EQ(convert_in(keyed, "sv"), "område,år,value\nNorr,2020,0\nNorr,2021,0\nSöder,2020,3\nSöder,2021,4\n");
}

TEST(merge_language, keys_of_the_language_replace_the_default_ones) {
    const std::string keyed = languages_head + default_statements +
                              "STUB[sv]=\"område\";\nVALUES[sv](\"område\")=\"Norr\",\"Söder\";\n"
                              "KEYS(\"region\")=CODES;\nKEYS[sv](\"område\")=VALUES;\nDATA=\n\"Norr\",1 2\n";
    const auto cube = read_text(keyed, "sv");
    // One key, not two: the Swedish statement takes the place of the default one instead of adding
    // to it.
    ASSERT_EQ(cube.keys.size(), 1u);
    EXPECT_EQ(cube.keys[0].name, "område");
    EXPECT_FALSE(cube.keys[0].by_codes);
    // The line's key "Norr" is a label and no code, so it finds its row only if VALUES has
    // replaced CODES. The heading has no Swedish statement and stays year.
    EXPECT_EQ(convert_in(keyed, "sv"), "område,year,value\nNorr,2020,1\nNorr,2021,2\nSöder,2020,0\nSöder,2021,0\n");
}

TEST(merge_language, lists_are_checked_as_merged) {
    // The default lists agree; the language's labels with the default codes do not.
    const std::string px = languages_head + default_statements +
                           "STUB[sv]=\"område\";\nVALUES[sv](\"område\")=\"Norr\",\"Mitt\",\"Söder\";\n" + cells;
    // The Swedish labels in the file must not disturb a reading in the default language.
    EXPECT_NO_THROW(read_text(px, "en"));
    // The count is taken after the merge, so the message names område although the two codes were
    // written for region.
    EXPECT_THAT([&] { read_text(px, "sv"); },
                ThrowsMessage<std::runtime_error>(
                    StrEq("VALUES and CODES count mismatch for dimension 'område': 3 values vs 2 codes")));
}

}  // namespace
}  // namespace tabvane
