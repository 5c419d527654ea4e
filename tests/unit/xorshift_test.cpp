/*
 * Pins the xorshift generator to known output from one fixed seed: the raw 32-bit words, the float
 * and double draws built from those words, and draws that stay below one. An all-zero seed is
 * expected to be refused fatally.
 */
#include "platform/xorshift.hpp"

#include "expect_fatal.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using platform::XorshiftGenerator;

// The frame seed's first eleven words, worked out by hand from the shift-and-xor step.
constexpr std::array<std::uint32_t, 11> FRAME_SEED_WORDS = {
    0x00055527, 0x00008844, 0x0006eee8, 0x000000dd, 0x2a86c197, 0x2ec02e2b,
    0x1986f4b5, 0x198019b0, 0x0516e96e, 0x2a882e91, 0x04855429};

TEST(Xorshift, StepFromTheFrameSeed) {
    XorshiftGenerator generator(0xAA, 0xBB, 0xCC, 0xDD);
    for (std::uint32_t expected : FRAME_SEED_WORDS) {
        EXPECT_EQ(generator.next_u32(), expected);
    }
}

TEST(Xorshift, FloatDrawTakesTheLow23BitsOfOneWord) {
    XorshiftGenerator generator(0xAA, 0xBB, 0xCC, 0xDD);
    // 8388608 is 2^23, so a 23-bit integer divided by it lies in [0, 1).
    EXPECT_EQ(generator.next_f32(), static_cast<float>(0x55527) / 8388608.0f);
    EXPECT_EQ(generator.next_f32(), static_cast<float>(0x8844) / 8388608.0f);
}

TEST(Xorshift, DoubleDrawJoinsLow20BitsOfTheFirstWordWithTheSecond) {
    XorshiftGenerator generator(0xAA, 0xBB, 0xCC, 0xDD);
    for (int i = 0; i < 9; ++i) {
        generator.next_u32();
    }
    // Nine words are skipped, so the double takes the tenth and eleventh. 4294967296 is 2^32 and
    // 4503599627370496 is 2^52: 20 bits shifted up by 32, plus 32 more, give a 52-bit integer
    // divided into [0, 1).
    const double expected =
        (static_cast<double>(0x2a882e91u & 0xFFFFFu) * 4294967296.0 + 0x04855429u) /
        4503599627370496.0;
    EXPECT_EQ(generator.next_f64(), expected);
}

TEST(Xorshift, DrawsStayBelowOne) {
    // Words with every low bit set give the largest draws.
    XorshiftGenerator generator(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    for (int i = 0; i < 1000; ++i) {
        // Both draws are taken in each iteration, so the float and double paths consume words in
        // turn from one stream.
        EXPECT_LT(generator.next_f32(), 1.0f);
        EXPECT_LT(generator.next_f64(), 1.0);
    }
}

TEST(Xorshift, ZeroSeedIsRefused) {
    EXPECT_FATAL(XorshiftGenerator(0, 0, 0, 0), "zero");
}

} // namespace
