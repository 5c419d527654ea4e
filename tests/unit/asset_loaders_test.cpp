/*
 * Checks that read_file_string returns a file's bytes unchanged when they are valid UTF-8,
 * including a byte order mark, mixed line endings and characters of every length. Invalid UTF-8 or
 * an unreadable path must end in a fatal error naming the path. Each test writes into a fresh
 * temporary directory that its fixture removes.
 */
#include "asset_loaders.hpp"

#include "expect_fatal.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;
using engine::asset_manager::read_file_string;

class ReadFileString : public testing::Test {
  protected:
    ReadFileString() {
        std::string pattern = (fs::temp_directory_path() / "quillarine-read-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer in place, so on success the buffer holds the
        // new directory's name; on failure dir_ stays empty.
        if (mkdtemp(pattern.data()) != nullptr) {
            dir_ = pattern;
        }
    }
    ~ReadFileString() override {
        std::error_code ignored;
        // The error_code overload reports failure through `ignored` instead of throwing from a
        // destructor.
        fs::remove_all(dir_, ignored);
    }

    std::string write(const std::string& bytes) {
        const std::string path = (dir_ / "shader.frag").string();
        // Binary mode writes the bytes as given, so the carriage-return cases reach the reader
        // unchanged; every call reuses the same file name.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path dir_;
};

struct TextCase {
    const char* name;
    std::string bytes;
};

// Lets gtest print a case by its name rather than by its raw bytes.
void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadsValidText : public ReadFileString, public testing::WithParamInterface<TextCase> {};

TEST_P(ReadsValidText, AsItIs) {
    EXPECT_EQ(read_file_string(write(GetParam().bytes)), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadsValidText,
    testing::Values(TextCase{"Empty", ""},
                    TextCase{"ByteOrderMarkKept", "\xEF\xBB\xBFvoid main() {}\n"},
                    TextCase{"LineEndingsKept", "a\r\nb\rc\n"},
                    TextCase{"LongerThanOneRead", std::string(200'000, 'x') + "\xC3\xA9"},
                    // Two, three and four bytes, up to the last code point.
                    TextCase{"MultiByte",
                             "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

class RefusesInvalidText : public ReadFileString, public testing::WithParamInterface<TextCase> {};

TEST_P(RefusesInvalidText, AsFatal) {
    const std::string path = write(GetParam().bytes);
    // The expected tail is the path followed by a closing quote, so the message must quote the
    // path.
    EXPECT_FATAL((void)read_file_string(path), path + "\" is not valid UTF-8");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RefusesInvalidText,
    testing::Values(TextCase{"LoneContinuation", "ok \x80"}, TextCase{"Latin1", "caf\xE9"},
                    TextCase{"Truncated", "\xE2\x82"},
                    TextCase{"TruncatedBeforeAscii", "\xE2\x82x"}, TextCase{"Overlong", "\xC0\xAF"},
                    TextCase{"OverlongThreeBytes", "\xE0\x80\xAF"},
                    TextCase{"Surrogate", "\xED\xA0\x80"},
                    TextCase{"AboveTheLastCodePoint", "\xF4\x90\x80\x80"},
                    TextCase{"InvalidLead", "\xFF"}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// The message ends with the system's reason, which differs for a missing file and for a directory.
TEST_F(ReadFileString, FilesThatCannotBeReadAreFatalWithTheReason) {
    EXPECT_FATAL((void)read_file_string((dir_ / "missing.vert").string()),
                 "missing.vert\": No such file or directory");
    EXPECT_FATAL((void)read_file_string(dir_.string()), "Is a directory");
}

} // namespace
