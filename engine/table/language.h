// Reading a file in one of its languages: the language's own statements
// where it has them, the default language's where it has none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/table/header.h"

namespace tabvane {

// Two spellings of one language: the same letters in any case.
bool same_language(std::string_view a, std::string_view b);

// The file's languages: its LANGUAGES, or else its LANGUAGE alone.
std::vector<std::string> file_languages(const px_header& base);

// The file's own spelling of `asked`, matched without regard to case: empty
// for the default language (an empty `asked`, or the file's LANGUAGE).
// Throws for a language the file does not have, listing the ones it has.
std::string resolve_language(const px_header& base, std::string_view asked);

// The header in a language, from the default statements (`base`) and the
// language's own (`own`). The language's STUB and HEADING name the
// dimensions, in the order of the default statements, so that the cells
// keep their order; where it lacks one of the two, the default statement's
// dimensions stand for that part. A dimension takes the language's VALUES,
// CODES and KEYS where it has them, and else the default ones of the
// dimension at the same position.
px_header merge_language(const px_header& base, const px_header& own);

}  // namespace tabvane
