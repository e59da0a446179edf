// Rows are written without allocating: the allocations of a conversion do not
// grow with the number of data rows.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>

#include "engine/convert.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// Every form of the global operators is replaced, so that all of them agree
// (a sanitizer checks that what one allocates another frees).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size) {
    if (void* p = operator new(size, std::nothrow)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace tabvane {
namespace {

// Takes every byte and keeps none, so the output costs no allocation.
class discarding_streambuf : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

long allocations_for(std::size_t value_lines) {
    std::string px = "STUB=\"d\",\"a\",\"b\";\nHEADING=\"c\";\nVALUES(\"d\")=\"d0\"";
    for (int i = 1; i < 1000; ++i) px += ",\"d" + std::to_string(i) + "\"";
    px +=
        ";\nVALUES(\"a\")=\"x, 1\",\"y\";\nVALUES(\"b\")=\"p\",\"q\",\"r\";\n"
        "VALUES(\"c\")=\"1\",\"2\",\"3\",\"4\",\"5\";\nCODES(\"c\")=\"c1\",\"c2\",\"c3\",\"c4\",\"c5\";\nDATA=\n";
    for (std::size_t i = 0; i < value_lines; ++i) px += "1 \".\" 3,5 \"q\"\"\" 5\n";
    std::istringstream input(px);
    discarding_streambuf sink;
    std::ostream output(&sink);
    const long before = allocations;
    convert_stream(input, output, true, true, false);
    return allocations - before;
}

TEST(allocations, do_not_grow_with_the_number_of_rows) {
    // 30,000 cells, so every value of both inputs gets a row.
    EXPECT_EQ(allocations_for(6), allocations_for(6000));
}

}  // namespace
}  // namespace tabvane
