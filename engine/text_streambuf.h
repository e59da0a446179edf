// An input stream over a text that is read in place.
#pragma once

#include <streambuf>
#include <string_view>

namespace tabvane {

// Lets a stream read a text that someone else keeps alive, without a copy of
// its own.
class text_streambuf : public std::streambuf {
public:
    explicit text_streambuf(std::string_view text) {
        // The get area is only ever read from.
        auto* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

}  // namespace tabvane
