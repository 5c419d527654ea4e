/*
 * Tests the three text readers of deserialization: parse_float, parse_bool and parse_child_index,
 * each returning an empty optional for text it refuses. Float results are compared as bit patterns
 * through bits(), so the sign of zero and single rounding steps count. expect_floats drives each
 * float table and treats a missing expected pattern as a required refusal. The cases trace
 * rounding to nearest even, overflow to infinity and underflow to zero, the digit limit after
 * normalising, and the exact spellings accepted.
 */
#include "deserialization.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using deserialization::parse_bool;
using deserialization::parse_child_index;
using deserialization::parse_float;

constexpr std::uint32_t POSITIVE_INFINITY = 0x7f800000;
constexpr std::uint32_t NEGATIVE_INFINITY = 0xff800000;
constexpr std::uint32_t NEGATIVE_ZERO = 0x80000000;
constexpr std::uint32_t LARGEST_FLOAT = 0x7f7fffff;
constexpr std::uint32_t SMALLEST_DENORMAL = 0x00000001;

// Bit comparison is needed because 0.0f and -0.0f compare equal as floats.
std::uint32_t bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

struct FloatCase {
    std::string text;
    std::optional<std::uint32_t> expected_bits; // absent: invalid
};

void expect_floats(const std::vector<FloatCase>& cases) {
    for (const FloatCase& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        const std::optional<float> value = parse_float(c.text);
        if (!c.expected_bits) {
            // gtest builds the streamed message only on failure, when a value is present to print.
            EXPECT_EQ(value, std::nullopt) << *value;
            continue;
        }
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(bits(*value), *c.expected_bits)
            << *value << " instead of " << std::bit_cast<float>(*c.expected_bits);
    }
}

// 16777216 has an even last bit and 16777218 an odd one, so 16777217 rounds down; the tiny extra
// fraction in the last case breaks the tie upward, so every digit is read.
TEST(ParseFloat, AcceptsEveryWrittenFormAndRoundsToNearest) {
    expect_floats({
        {"1e3", bits(1000.0f)},
        {"1E+3", bits(1000.0f)},
        {"25e-1", bits(2.5f)},
        {".5", bits(0.5f)},
        {"5.", bits(5.0f)},
        {"5.e1", bits(50.0f)},
        {".5E1", bits(5.0f)},
        {"+2.25", bits(2.25f)},
        {"-2.25", bits(-2.25f)},
        {"00012.3400e1", bits(123.4f)},
        {"0.1", 0x3dcccccd},
        {"0", 0},
        {"000", 0},
        {"0.", 0},
        {".0", 0},
        {"0e99", 0},
        {".e5", 0}, // a point without digits reads as zero when an exponent follows
        {"+.E-7", 0},
        {"-0", NEGATIVE_ZERO},
        {"-0.000", NEGATIVE_ZERO},
        {"-.e1", NEGATIVE_ZERO},
        {"inf", POSITIVE_INFINITY},
        {"+inf", POSITIVE_INFINITY},
        {"-inf", NEGATIVE_INFINITY},
        // Ties go to the even neighbour: 2^24 + 1 and 2^24 + 3 lie halfway.
        {"16777217", bits(16777216.0f)},
        {"16777219", bits(16777220.0f)},
        {"16777217.000000000000000000001", bits(16777218.0f)},
    });
}

// The smallest denormal, 2^-149, is about 1.401e-45, and its half, about 7.006e-46, is the tie, so
// 7.1e-46 rounds up and 7e-46 down to zero. 0.00001e46 is 1e41 once mantissa and exponent combine,
// hence infinity.
TEST(ParseFloat, GivesInfinityOrZeroBeyondTheFloatRange) {
    expect_floats({
        {"3.4028235e38", LARGEST_FLOAT},
        {"340282356779733661637539395458142568447", LARGEST_FLOAT},
        // Exactly halfway to 2^128: the tie rounds to even, which is past the largest float.
        {"340282356779733661637539395458142568448", POSITIVE_INFINITY},
        {"3.4028236e38", POSITIVE_INFINITY},
        {"-3.4028236e38", NEGATIVE_INFINITY},
        {"1e39", POSITIVE_INFINITY},
        {"1e40", POSITIVE_INFINITY},
        {"0.00001e46", POSITIVE_INFINITY},
        {"1" + std::string(45, '0'), POSITIVE_INFINITY},
        {"1.17549435e-38", 0x00800000},
        {"1.1754942e-38", 0x007fffff},
        {"1.4e-45", SMALLEST_DENORMAL},
        {"7.1e-46", SMALLEST_DENORMAL},
        {"7e-46", 0},
        {"1e-46", 0},
        {"-1e-46", NEGATIVE_ZERO},
        {"1e-48", 0},
        {"1e-49", 0},
        {"0." + std::string(60, '0') + "1", 0},
        {"1e99999999999999999", POSITIVE_INFINITY},
        {"1e-99999999999999999", 0},
    });
}

// A zero significand wins over an exponent of any size; otherwise a huge exponent alone decides
// infinity or zero, keeping the sign.
TEST(ParseFloat, ExponentsOfEighteenOrMoreDigitsDecideAloneExceptForZero) {
    expect_floats({
        {"1e100000000000000000", POSITIVE_INFINITY},
        // A zero stays zero however large its exponent.
        {"0e100000000000000000", 0},
        {"-0.000e100000000000000000", NEGATIVE_ZERO},
        {".e+100000000000000000", 0},
        {"-1e100000000000000000", NEGATIVE_INFINITY},
        {"1e-100000000000000000", 0},
        {"-9e-100000000000000000", NEGATIVE_ZERO},
        // Leading zeros of the exponent do not count.
        {"1e000000000000000000000001", bits(10.0f)},
        {"1e-00000000000000000000000000000001", bits(0.1f)},
    });
}

TEST(ParseFloat, LimitsTheDigitsThatAReadingNeedsAfterNormalising) {
    const std::string one = "1";
    expect_floats({
        // 2 + 178 fraction digits + (17 + 178) = 375 digits: still read.
        {"12." + std::string(177, '0') + one, bits(12.0f)},
        // 1 + 179 + (17 + 179) = 376: invalid.
        {"1." + std::string(178, '0') + one, std::nullopt},
        {"-1." + std::string(178, '0') + one, std::nullopt},
        // Trailing zeros of the fraction and leading zeros behind the point are dropped first.
        {"1.5" + std::string(400, '0'), bits(1.5f)},
        {"0." + std::string(400, '0') + "1e400", bits(0.1f)},
        {std::string(400, '0') + "2", bits(2.0f)},
        {"4" + std::string(38, '0') + "." + std::string(400, '0'), POSITIVE_INFINITY},
        // Leading digits at decimal position 41 or -49 decide before the digits are counted;
        // at 40 or -48 the count still applies.
        {"1" + std::string(40, '0') + "." + std::string(300, '1'), POSITIVE_INFINITY},
        {"1" + std::string(39, '0') + "." + std::string(300, '1'), std::nullopt},
        {"0." + std::string(49, '0') + std::string(200, '1'), 0},
        {"0." + std::string(48, '0') + std::string(200, '1'), std::nullopt},
    });
}

TEST(ParseFloat, RejectsEveryOtherText) {
    std::vector<FloatCase> cases;
    // Whitespace, other spellings of inf and nan, hex, suffixes, separators, doubled signs and
    // non-ASCII digits are all refused.
    for (const std::string text :
         {"",      "+",      "-",     ".",        "+.",       "-.",    "1,5",   " 1",
          "1 ",    "\t1",    "1\n",   "Infinity", "infinity", "INF",   "Inf",   "nan",
          "NAN",   "nan(1)", "NaN ",  " inf",     "0x10",     "0X1p3", "+-1",   "-+1",
          "--1",   "++1",    "1e",    "1e+",      "1E-",      "e5",    "E5",    ".e",
          "1.2.3", "1e5.0",  "1e1e1", "1f",       "1.0f",     "- 1",   "1_000", "\xef\xbc\x91",
          "١",     "1e 5",   "inf1",  "infNaN"}) {
        cases.push_back({text, std::nullopt});
    }
    expect_floats(cases);
}

TEST(ParseFloat, NotANumberAsWrittenWithEitherSign) {
    // NaN is accepted only in this exact spelling, with either sign; the check is isnan rather
    // than a bit pattern, leaving payload and sign open.
    for (const std::string text : {"NaN", "+NaN", "-NaN"}) {
        SCOPED_TRACE(text);
        const auto value = parse_float(text);
        ASSERT_TRUE(value.has_value());
        EXPECT_TRUE(std::isnan(*value));
    }
}

TEST(ParseBool, AcceptsOnlyTheTwoWordsExactly) {
    // Exact, case-sensitive matches only; surrounding whitespace is refused.
    EXPECT_EQ(parse_bool("true"), true);
    EXPECT_EQ(parse_bool("false"), false);
    for (const std::string text :
         {"", "True", "TRUE", "False", "1", "0", "yes", "no", " true", "true ", "false\n", "t"}) {
        EXPECT_EQ(parse_bool(text), std::nullopt) << "\"" << text << "\"";
    }
}

TEST(ParseChildIndex, ReadsSignedDecimalsWithinThirtyTwoBits) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> expected;
    };
    // The minimum is written as -2147483647 - 1 because 2147483648 does not fit an int. Leading
    // zeros do not count toward the range, and -0 reads as 0.
    const std::vector<Case> cases = {
        {"0", 0},
        {"7", 7},
        {"+7", 7},
        {"-1", -1},
        {"-0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"+2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-0000000000002147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"-+1", std::nullopt},
        {"--1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x1", std::nullopt},
        {"1a", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_child_index(c.text), c.expected) << "\"" << c.text << "\"";
    }
}

} // namespace
