#include "console.hpp"

#include "platform/fatal.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

namespace console {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. Null when the bytes are
// not UTF-8.
std::optional<std::vector<char32_t>> decode_utf8(std::string_view bytes) {
    std::vector<char32_t> code_points;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int length = 0;
        char32_t value = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            length = 1;
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
            minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        if (bytes.size() - i < static_cast<std::size_t>(length)) {
            return std::nullopt;
        }
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            value = value << 6 | (next & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return std::nullopt;
        }
        code_points.push_back(value);
        i += static_cast<std::size_t>(length);
    }
    return code_points;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

} // namespace

void write_line(std::FILE* out, std::string_view line) {
    std::string buffer(line);
    buffer.push_back('\n');
    std::fwrite(buffer.data(), 1, buffer.size(), out);
    std::fflush(out);
}

std::string read_line(std::FILE* in) {
    std::string line;
    for (;;) {
        const int c = std::fgetc(in);
        if (c == EOF) {
            if (std::ferror(in) != 0) {
                platform::fatal(std::string("Couldn't read standard input: ") +
                                std::strerror(errno));
            }
            return line;
        }
        line.push_back(static_cast<char>(c));
        if (c == '\n') {
            return line;
        }
    }
}

ResolutionChoice parse_choice(std::string_view line) {
    const auto code_points = decode_utf8(line);
    if (!code_points) {
        platform::fatal("The input is not valid UTF-8.");
    }
    auto first = code_points->begin();
    auto last = code_points->end();
    while (first != last && is_white_space(*first)) {
        ++first;
    }
    while (last != first && is_white_space(*(last - 1))) {
        --last;
    }
    if (last - first != 1 || *first < U'0' || *first > U'3') {
        platform::fatal("Invalid input.");
    }
    return RESOLUTION_CHOICES[static_cast<std::size_t>(*first - U'0')];
}

ResolutionChoice run_dialogue(std::FILE* in, std::FILE* out) {
    for (const std::string_view line : MENU_LINES) {
        write_line(out, line);
    }
    const ResolutionChoice choice = parse_choice(read_line(in));
    write_line(out, GO_AHEAD);
    return choice;
}

} // namespace console
