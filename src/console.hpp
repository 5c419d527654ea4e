#pragma once
// The start-up dialogue on the console: the title and the resolution menu, one line of input that
// picks an entry, and the go-ahead. Every line goes out in one write, so a reader of the pipe sees
// whole lines at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace console {

inline constexpr std::string_view TITLE = "Quillarine // Brastovel";

inline constexpr std::array<std::string_view, 7> MENU_LINES = {
    TITLE,
    "",
    "Resolution:",
    " - 0: Auto      Fullscreen (primary monitor res)",
    " - 1: 1920x1080 Fullscreen",
    " - 2: 1280x720  Fullscreen",
    " - 3: 1280x720  Windowed (resizeable)",
};

inline constexpr std::string_view GO_AHEAD = "Let's roll.";

struct ResolutionChoice {
    // (width, height) in pixels; none: the primary monitor's current resolution.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensions;
    bool fullscreen = false;
    friend bool operator==(const ResolutionChoice&, const ResolutionChoice&) = default;
};

// Indexed by the digit typed.
inline constexpr std::array<ResolutionChoice, 4> RESOLUTION_CHOICES = {{
    {std::nullopt, true},
    {std::pair{1920u, 1080u}, true},
    {std::pair{1280u, 720u}, true},
    {std::pair{1280u, 720u}, false},
}};

// Writes `line` and a line feed in one write and flushes it.
void write_line(std::FILE* out, std::string_view line);

// The longest line read whole. An answer is one digit with a little white space around it; a
// longer line is no answer, and reading it to its end could take all memory (/dev/zero).
inline constexpr std::size_t MAX_LINE_BYTES = 4096;

// The bytes up to and including the first line feed, or to the end of input, but no more than
// MAX_LINE_BYTES + 1: a longer result is a line too long to be an answer, whose rest stays
// unread. A read error is fatal.
std::string read_line(std::FILE* in);

// The menu entry that `line` names: after removing Unicode white space from both ends, exactly one
// of the digits 0 to 3. Bytes that are not UTF-8 are fatal; anything else, a line longer than
// MAX_LINE_BYTES included, is "Invalid input.". The bytes of a long line are checked too, but a
// sequence that its end cuts short is not held against it: the rest was never read.
ResolutionChoice parse_choice(std::string_view line);

// The whole dialogue: the menu, one line of input, then the go-ahead once the choice stands.
ResolutionChoice run_dialogue(std::FILE* in, std::FILE* out);

} // namespace console
