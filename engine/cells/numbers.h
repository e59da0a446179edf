// The numbers of the data section: which tokens are numbers, and the double
// each one reads as.
#pragma once

#include <cstddef>
#include <string_view>

namespace tabvane {

// True when `text` has the form of a PX number: an optional sign, digits
// with an optional fraction (12, -3.149, .5, 5.), and an optional exponent
// (4.6528966396471E7). Then `number` is the nearest double; one too small
// for a double is 0 with its sign. False for anything else, nan and inf
// among them, and for a number too large for a double.
bool parse_number(std::string_view text, double& number);

// The same, where `readable` bytes from text.data() on may be read (at least
// text.size()): with eight, a short integer is read in one step.
bool parse_number(std::string_view text, double& number, std::size_t readable);

}  // namespace tabvane
