/*
 * Tests the UTF-8 decoder. decode reads one sequence at an offset and reports Valid with its code
 * point and length, Invalid, or Truncated when the text ends inside a sequence that could still be
 * valid; first_invalid gives the offset of the lead byte of the first faulty sequence, or nothing.
 * A boundary table, an exhaustive round trip through an independent encoder and offset cases cover
 * both functions.
 */
#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::utf8::decode;
using platform::utf8::Decoded;
using platform::utf8::first_invalid;
using platform::utf8::Status;

// The shortest form of a code point, written out independently of the decoder.
std::string encode(char32_t c) {
    // Encodes any value up to 0x10FFFF, surrogates included, so the round trip can feed the
    // decoder surrogate encodings it must refuse. For 0xE9 it writes 0xC0 | 3 and 0x80 | 0x29, the
    // bytes C3 A9.
    std::string out;
    const auto put = [&](unsigned value) { out += static_cast<char>(value); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | c >> 6);
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | c >> 12);
        put(0x80 | (c >> 6 & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | c >> 18);
        put(0x80 | (c >> 12 & 0x3F));
        put(0x80 | (c >> 6 & 0x3F));
        put(0x80 | (c & 0x3F));
    }
    return out;
}

TEST(Utf8Decode, TableOfBoundariesAndFaults) {
    struct Case {
        const char* what;
        std::string bytes;
        Status status;
        char32_t code_point; // when valid; the length is then the whole of `bytes`
    };
    const Case cases[] = {
        {"NUL", std::string(1, '\0'), Status::Valid, 0},
        {"last of one byte", "\x7F", Status::Valid, 0x7F},
        {"first of two bytes", "\xC2\x80", Status::Valid, 0x80},
        {"last of two bytes", "\xDF\xBF", Status::Valid, 0x7FF},
        {"first of three bytes", "\xE0\xA0\x80", Status::Valid, 0x800},
        {"last before the surrogates", "\xED\x9F\xBF", Status::Valid, 0xD7FF},
        {"first after the surrogates", "\xEE\x80\x80", Status::Valid, 0xE000},
        {"byte-order mark", "\xEF\xBB\xBF", Status::Valid, 0xFEFF},
        {"last of three bytes", "\xEF\xBF\xBF", Status::Valid, 0xFFFF},
        {"first of four bytes", "\xF0\x90\x80\x80", Status::Valid, 0x10000},
        {"last code point", "\xF4\x8F\xBF\xBF", Status::Valid, 0x10FFFF},

        {"lone continuation", "\x80", Status::Invalid, 0},
        {"last continuation", "\xBF", Status::Invalid, 0},
        {"overlong NUL", "\xC0\x80", Status::Invalid, 0},
        {"overlong two bytes", "\xC1\xBF", Status::Invalid, 0},
        {"overlong three bytes", "\xE0\x9F\xBF", Status::Invalid, 0},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", Status::Invalid, 0},
        {"first surrogate", "\xED\xA0\x80", Status::Invalid, 0},
        {"last surrogate", "\xED\xBF\xBF", Status::Invalid, 0},
        {"above the last code point", "\xF4\x90\x80\x80", Status::Invalid, 0},
        {"lead F5", "\xF5\x80\x80\x80", Status::Invalid, 0},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", Status::Invalid, 0},
        {"FE", "\xFE", Status::Invalid, 0},
        {"FF", "\xFF", Status::Invalid, 0},
        {"two bytes, ASCII second", "\xC3(", Status::Invalid, 0},
        {"three bytes, ASCII third", "\xE2\x82x", Status::Invalid, 0},
        {"four bytes, lead in the middle", "\xF0\x9F\xC3\xA9", Status::Invalid, 0},

        {"two bytes cut short", "\xC3", Status::Truncated, 0},
        {"three bytes cut after one", "\xE2", Status::Truncated, 0},
        {"three bytes cut after two", "\xE2\x82", Status::Truncated, 0},
        {"four bytes cut after three", "\xF0\x9F\x98", Status::Truncated, 0},
        // What is present already rules these out, so they are not merely short.
        {"overlong beginning", "\xE0\x80", Status::Invalid, 0},
        {"surrogate beginning", "\xED\xA0", Status::Invalid, 0},
        {"too-high beginning", "\xF4\x90", Status::Invalid, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case decodes from offset 0 over the whole string, and first_invalid must flag
        // exactly the non-valid ones, Truncated included.
        const Decoded decoded = decode(c.bytes, 0);
        EXPECT_EQ(decoded.status, c.status);
        if (c.status == Status::Valid) {
            EXPECT_EQ(decoded.code_point, c.code_point);
            EXPECT_EQ(decoded.length, c.bytes.size());
        }
        EXPECT_EQ(first_invalid(c.bytes).has_value(), c.status != Status::Valid);
    }
}

TEST(Utf8Decode, EveryScalarValueRoundTripsAndEverySurrogateIsRefused) {
    // Covers all 1,114,112 values; ASSERT stops at the first failure instead of reporting one per
    // value.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const std::string bytes = encode(c);
        const Decoded decoded = decode(bytes, 0);
        if (c >= 0xD800 && c <= 0xDFFF) {
            ASSERT_EQ(decoded.status, Status::Invalid) << std::hex << static_cast<unsigned>(c);
            continue;
        }
        ASSERT_EQ(decoded.status, Status::Valid) << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(decoded.code_point, c);
        ASSERT_EQ(decoded.length, bytes.size());
    }
}

TEST(Utf8FirstInvalid, NamesTheLeadByteOfTheFirstFaultySequence) {
    // Offsets count bytes: in "caf\xE9!" the lone E9 lead is the fourth byte. A NUL inside the
    // string is an ordinary valid character.
    const std::pair<std::string, std::optional<std::size_t>> cases[] = {
        {"", std::nullopt},
        {"plain text", std::nullopt},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", std::nullopt},
        {"caf\xE9!", 3},
        {"\xC3\xA9\xE2\x82x", 2}, // the lead, not the byte that breaks the sequence
        {"ok\xE2\x82", 2},        // cut short at the end
        {"a\xC0\xAF\xFF", 1},     // only the first fault counts
        {std::string("nul\0ok", 6), std::nullopt},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(first_invalid(bytes), expected) << bytes;
    }
}

TEST(Utf8Decode, DecodesAtAnOffsetWithoutLookingBack) {
    // Offset 1 starts a three-byte sequence; offsets 2 and 4 start on continuation bytes, which
    // decode refuses rather than searching back for a lead.
    const std::string text = "x\xE2\x82\xAC\x80";
    EXPECT_EQ(decode(text, 1).code_point, U'\u20AC');
    EXPECT_EQ(decode(text, 1).length, 3u);
    EXPECT_EQ(decode(text, 2).status, Status::Invalid); // a continuation byte on its own
    EXPECT_EQ(decode(text, 4).status, Status::Invalid);
}

} // namespace
