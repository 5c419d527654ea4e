/*
 * Runs the start-up dialogue. The menu is written, then one bounded line is read from input and
 * decoded as UTF-8. Unicode white space is trimmed from both ends, and a single digit is mapped to
 * a resolution choice; anything else is fatal.
 */
#include "console.hpp"

#include "platform/fatal.hpp"
#include "platform/utf8.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

namespace console {
namespace {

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
    // The loop ends once the line holds MAX_LINE_BYTES + 1 bytes without a line feed. For example,
    // 4097 bytes with no line feed come back here, which lets parse_choice tell that the line is
    // too long.
    while (line.size() <= MAX_LINE_BYTES) {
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
    return line;
}

ResolutionChoice parse_choice(std::string_view line) {
    const bool too_long = line.size() > MAX_LINE_BYTES;
    std::vector<char32_t> code_points;
    for (std::size_t at = 0; at < line.size();) {
        const auto decoded = platform::utf8::decode(line, at);
        // Only a too-long line forgives a sequence cut at its end, since its rest was never read.
        // Bytes that are not UTF-8 earlier in it are still fatal before "Invalid input.".
        if (decoded.status == platform::utf8::Status::Truncated && too_long) {
            break;
        }
        if (decoded.status != platform::utf8::Status::Valid) {
            platform::fatal("The input is not valid UTF-8.");
        }
        code_points.push_back(decoded.code_point);
        at += decoded.length;
    }
    if (too_long) {
        platform::fatal("Invalid input.");
    }
    auto first = code_points.begin();
    auto last = code_points.end();
    while (first != last && is_white_space(*first)) {
        ++first;
    }
    // The line feed kept by read_line is U+000A, white space, so it is trimmed here as well.
    while (last != first && is_white_space(*(last - 1))) {
        --last;
    }
    // For example, " 2\n" trims to the single code point '2'. That gives index 2, which is
    // 1280x720 fullscreen. "12" is two code points and is refused.
    if (last - first != 1 || *first < U'0' || *first > U'3') {
        platform::fatal("Invalid input.");
    }
    return RESOLUTION_CHOICES[static_cast<std::size_t>(*first - U'0')];
}

ResolutionChoice run_dialogue(std::FILE* in, std::FILE* out) {
    for (const std::string_view line : MENU_LINES) {
        write_line(out, line);
    }
    // The choice is parsed before GO_AHEAD, so invalid input stops the dialogue without the
    // go-ahead being written.
    const ResolutionChoice choice = parse_choice(read_line(in));
    write_line(out, GO_AHEAD);
    return choice;
}

} // namespace console
