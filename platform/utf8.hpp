#pragma once
// Strict UTF-8: the shortest form only, no surrogates, nothing above U+10FFFF. The one decoder
// that every reader of text in the system shares.

#include <cstddef>
#include <optional>
#include <string_view>

namespace platform::utf8 {

enum class Status {
    Valid,
    // The bytes cannot begin a well-formed sequence, whatever follows them.
    Invalid,
    // A well-formed beginning that the end of the bytes cuts short.
    Truncated,
};

struct Decoded {
    Status status = Status::Invalid;
    char32_t code_point = 0; // when valid
    std::size_t length = 0;  // bytes taken, when valid
};

// The sequence that starts at `at`, which must lie inside `bytes`.
Decoded decode(std::string_view bytes, std::size_t at);

// The offset of the first sequence that is invalid or truncated; none when every byte is UTF-8.
std::optional<std::size_t> first_invalid(std::string_view bytes);

inline bool is_valid(std::string_view bytes) {
    return !first_invalid(bytes).has_value();
}

} // namespace platform::utf8
