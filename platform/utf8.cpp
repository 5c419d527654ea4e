#include "platform/utf8.hpp"

namespace platform::utf8 {

Decoded decode(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return {Status::Valid, lead, 1};
    }
    // Narrowing the second byte's range per lead byte rules out overlong forms, surrogates and
    // values above U+10FFFF, so the value needs no check of its own afterwards.
    std::size_t length = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= bytes.size()) {
            return {Status::Truncated, 0, 0};
        }
        const unsigned char next = byte(at + k);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
            return {};
        }
        value = value << 6 | (next & 0x3Fu);
    }
    return {Status::Valid, value, length};
}

std::optional<std::size_t> first_invalid(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at; // the common case, without the call
            continue;
        }
        const Decoded decoded = decode(bytes, at);
        if (decoded.status != Status::Valid) {
            return at;
        }
        at += decoded.length;
    }
    return std::nullopt;
}

} // namespace platform::utf8
