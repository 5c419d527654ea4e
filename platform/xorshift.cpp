/*
 * Steps a 128-bit xorshift state kept in four words. Each output word can also become a float or a
 * double in [0, 1), made by dividing its masked low bits by a power of two.
 */
#include "platform/xorshift.hpp"

#include "platform/fatal.hpp"

namespace platform {

XorshiftGenerator::XorshiftGenerator(std::uint32_t x, std::uint32_t y, std::uint32_t z,
                                     std::uint32_t w)
    : x_(x), y_(y), z_(z), w_(w) {
    // The OR of the four words is zero only when every word is zero, the one state the step maps
    // to itself.
    if ((x | y | z | w) == 0) {
        fatal("xorshift generator seeded with four zero words");
    }
}

std::uint32_t XorshiftGenerator::next_u32() {
    const std::uint32_t t = x_ ^ (x_ << 11);
    x_ = y_;
    y_ = z_;
    z_ = w_;
    w_ = w_ ^ (w_ >> 19) ^ t ^ (t >> 8);
    return w_;
}

float XorshiftGenerator::next_f32() {
    // Exact: a 23-bit integer over a power of two is representable as a float.
    return static_cast<float>(next_u32() & 0x7FFFFFu) / 8388608.0f;
}

double XorshiftGenerator::next_f64() {
    const std::uint64_t high = next_u32() & 0xFFFFFu;
    const std::uint64_t low = next_u32();
    // 2^52 = 4503599627370496, so the largest sum, 2^52 - 1, gives a double just below 1, and
    // every result is exact.
    return static_cast<double>((high << 32) | low) / 4503599627370496.0;
}

} // namespace platform
