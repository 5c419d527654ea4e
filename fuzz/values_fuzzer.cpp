// Checks the value conversions of the project reader against the C library on the whole input:
// parse_float against strtof, parse_child_index against strtol, parse_bool against its two words.
// A disagreement prints the input and aborts.

#include "deserialization.hpp"

#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Goes to standard output: the fuzzing script silences the readers' own diagnostics on standard
// error.
[[noreturn]] void disagree(const char* what, const std::string& text, const std::string& detail) {
    std::printf("%s disagrees on \"", what);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isprint(byte) && c != '"' && c != '\\') {
            std::putchar(c);
        } else {
            std::printf("\\x%02x", byte);
        }
    }
    std::printf("\": %s\n", detail.c_str());
    std::fflush(stdout);
    std::abort();
}

struct FloatGrammar {
    bool matches = false;
    bool word = false; // "inf" or "NaN"
    std::size_t mantissa_digits = 0;
};

// The written forms the reader takes: an optional sign, then "inf", "NaN", or digits with at most
// one point and an optional exponent; a point without digits only when an exponent follows, which
// strtof does not take (it reads such a text as zero).
FloatGrammar float_grammar(std::string_view text) {
    FloatGrammar grammar;
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    const std::string_view body = text.substr(at);
    if (body == "inf" || body == "NaN") {
        grammar.matches = true;
        grammar.word = true;
        return grammar;
    }
    const auto digits = [&] {
        std::size_t count = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
            ++count;
        }
        return count;
    };
    grammar.mantissa_digits = digits();
    bool point = false;
    if (at < text.size() && text[at] == '.') {
        point = true;
        ++at;
        grammar.mantissa_digits += digits();
    }
    bool exponent = false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        if (digits() == 0) {
            return grammar;
        }
        exponent = true;
    }
    grammar.matches =
        at == text.size() && (grammar.mantissa_digits > 0 || (point && exponent));
    return grammar;
}

// Below this many mantissa digits a number is always read; the reader refuses only numbers whose
// reading would need hundreds of digits.
constexpr std::size_t FEW_DIGITS = 150;

void check_float(const std::string& text) {
    const std::optional<float> ours = deserialization::parse_float(text);
    const FloatGrammar grammar = float_grammar(text);
    if (ours && !grammar.matches) {
        disagree("parse_float", text, "read a text outside the grammar");
    }
    if (!ours) {
        if (grammar.matches && grammar.mantissa_digits < FEW_DIGITS) {
            disagree("parse_float", text, "refused a number of the grammar");
        }
        return;
    }
    const bool negative = text.front() == '-';
    if (!grammar.word && grammar.mantissa_digits == 0) {
        if (*ours != 0.0f || std::signbit(*ours) != negative) {
            disagree("parse_float", text, "a number without digits is not a signed zero");
        }
        return;
    }
    char* end = nullptr;
    errno = 0;
    const float reference = std::strtof(text.c_str(), &end);
    if (end != text.c_str() + text.size()) {
        disagree("parse_float", text, "strtof stops early");
    }
    if (std::isnan(reference) || std::isnan(*ours)) {
        if (std::isnan(reference) != std::isnan(*ours)) {
            disagree("parse_float", text, "only one is not a number");
        }
        return;
    }
    const auto our_bits = std::bit_cast<std::uint32_t>(*ours);
    const auto reference_bits = std::bit_cast<std::uint32_t>(reference);
    if (our_bits != reference_bits) {
        char detail[96];
        std::snprintf(detail, sizeof detail, "0x%08x, strtof 0x%08x", our_bits, reference_bits);
        disagree("parse_float", text, detail);
    }
}

void check_bool(const std::string& text) {
    const std::optional<bool> ours = deserialization::parse_bool(text);
    const std::optional<bool> expected = text == "true"    ? std::optional<bool>(true)
                                         : text == "false" ? std::optional<bool>(false)
                                                           : std::nullopt;
    if (ours != expected) {
        disagree("parse_bool", text, "not exactly \"true\" or \"false\"");
    }
}

void check_child_index(const std::string& text) {
    const std::optional<std::int32_t> ours = deserialization::parse_child_index(text);
    // strtol also skips leading white space, which the reader does not.
    std::optional<std::int32_t> expected;
    if (!text.empty() && !std::isspace(static_cast<unsigned char>(text.front()))) {
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (end == text.c_str() + text.size() && errno == 0 &&
            value >= std::numeric_limits<std::int32_t>::min() &&
            value <= std::numeric_limits<std::int32_t>::max()) {
            expected = static_cast<std::int32_t>(value);
        }
    }
    if (ours != expected) {
        disagree("parse_child_index", text,
                 (ours ? std::to_string(*ours) : std::string("refused")) + ", strtol " +
                     (expected ? std::to_string(*expected) : std::string("refused")));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check_float(text);
    check_bool(text);
    check_child_index(text);
    return 0;
}
