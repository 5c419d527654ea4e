/*
 * Table-driven tests pin down two path helpers. The first, path_ends_with, compares an event path
 * with a watched path by whole components taken from the end. The second, parent_directory, drops
 * the last component. Each table row runs as its own test through gtest's value-parameterized
 * suites. The printers make a failing row readable in gtest's output.
 */
#include "asset_map.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

using engine::asset_manager::parent_directory;
using engine::asset_manager::path_ends_with;

// One row: the path from the notification, the path being watched, and whether the first ends with
// the second.
struct EndsWithCase {
    const char* event_path;
    const char* watched_path;
    bool matches;
};

// Used by gtest to name a failing row, for example "assets/end.png" ends with "assets/title.png":
// 0.
std::ostream& operator<<(std::ostream& out, const EndsWithCase& c) {
    return out << '"' << c.event_path << "\" ends with \"" << c.watched_path << "\": " << c.matches;
}

class PathEndsWith : public testing::TestWithParam<EndsWithCase> {};

TEST_P(PathEndsWith, ComparesWholeComponentsFromTheEnd) {
    // Worked case: for "assets/old/title.png" against "assets/title.png", the last components
    // "title.png" match, but the next ones, "old" and "assets", differ, so the result is false.
    EXPECT_EQ(path_ends_with(GetParam().event_path, GetParam().watched_path), GetParam().matches);
}

// Inner "." and empty components are skipped on both sides, but a leading "." counts. So
// "./assets/title.png" ends with "assets/title.png", yet "assets/title.png" does not end with
// "./assets/title.png", since the watched path has one component more than the event's.
INSTANTIATE_TEST_SUITE_P(
    Table, PathEndsWith,
    testing::Values(EndsWithCase{"assets/title.png", "assets/title.png", true},
                    EndsWithCase{"/tmp/demo/assets/title.png", "assets/title.png", true},
                    // A file of the same name one directory deeper is another file...
                    EndsWithCase{"assets/old/title.png", "assets/title.png", false},
                    // ...unless its last components are the watched ones.
                    EndsWithCase{"assets/old/assets/title.png", "assets/title.png", true},
                    EndsWithCase{"assets/end.png", "assets/title.png", false},
                    // Whole components, never a tail of one.
                    EndsWithCase{"assets/Quad.vert", "uad.vert", false},
                    EndsWithCase{"assets/Quad.vert", "Quad.vert", true},
                    EndsWithCase{"myassets/Quad.vert", "assets/Quad.vert", false},
                    EndsWithCase{"assets/Quad.vert.swp", "assets/Quad.vert", false},
                    // Case-sensitive.
                    EndsWithCase{"assets/Title.png", "assets/title.png", false},
                    // Either separator, repeated separators and inner "." components.
                    EndsWithCase{"assets\\title.png", "assets/title.png", true},
                    EndsWithCase{"assets/title.png", "assets\\title.png", true},
                    EndsWithCase{"assets//title.png", "assets/title.png", true},
                    EndsWithCase{"assets/./title.png", "assets/title.png", true},
                    EndsWithCase{"assets/title.png/", "assets/title.png", true},
                    EndsWithCase{"/tmp/x/assets/title.png", "assets//./title.png", true},
                    // A leading "." is a component of its own.
                    EndsWithCase{"./assets/title.png", "./assets/title.png", true},
                    EndsWithCase{"./assets/title.png", "assets/title.png", true},
                    EndsWithCase{"assets/title.png", "./assets/title.png", false},
                    // ".." is compared like any name.
                    EndsWithCase{"../assets/title.png", "../assets/title.png", true},
                    EndsWithCase{"x/assets/title.png", "../assets/title.png", false},
                    // The watched path may not have more components than the event's.
                    EndsWithCase{"title.png", "assets/title.png", false},
                    EndsWithCase{"", "title.png", false}));

// parent is std::nullopt where the path has no directory part.
struct ParentCase {
    const char* path;
    std::optional<std::string> parent;
};

// Prints "(none)" for a row whose path has no parent.
std::ostream& operator<<(std::ostream& out, const ParentCase& c) {
    return out << '"' << c.path << "\" -> " << c.parent.value_or("(none)");
}

class ParentDirectory : public testing::TestWithParam<ParentCase> {};

TEST_P(ParentDirectory, DropsTheLastComponent) {
    EXPECT_EQ(parent_directory(GetParam().path), GetParam().parent);
}

// The parent keeps a root "/" and an inner "." ("assets/./x.png" gives "assets/."), while the
// separators before the last component are dropped whether doubled or backslashed. A bare name, an
// empty path and "/" alone have no parent.
INSTANTIATE_TEST_SUITE_P(
    Table, ParentDirectory,
    testing::Values(ParentCase{"assets/Quad.vert", "assets"},
                    ParentCase{"assets/sub/x.png", "assets/sub"},
                    ParentCase{"/tmp/assets/x.png", "/tmp/assets"}, ParentCase{"/x.png", "/"},
                    ParentCase{"./x.png", "."}, ParentCase{"../x.png", ".."},
                    ParentCase{"assets//x.png", "assets"}, ParentCase{"assets\\x.png", "assets"},
                    ParentCase{"assets/./x.png", "assets/."},
                    // A bare file name has no directory part.
                    ParentCase{"x.png", std::nullopt}, ParentCase{"", std::nullopt},
                    ParentCase{"/", std::nullopt}));

} // namespace
