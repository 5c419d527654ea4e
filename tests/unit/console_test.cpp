/*
 * Checks the console start-up dialogue: run_dialogue prints a fixed resolution menu to one stream,
 * reads one line from another, turns it into a ResolutionChoice and answers with a go-ahead line.
 * The pieces it relies on, read_line, parse_choice and write_line, are also tested on their own.
 * Each test feeds bytes through a temporary FILE made by file_with and reads back what was printed
 * with contents_of. A refusal ends in a fatal error, which EXPECT_FATAL or
 * test_support::catch_fatal intercepts so its message can be compared. The cases fix the line
 * bound MAX_LINE_BYTES, Unicode white-space trimming and UTF-8 checking, and show that only bytes
 * actually read decide the outcome.
 */
#include "console.hpp"

#include "expect_fatal.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using console::ResolutionChoice;

// Deleter for File; std::unique_ptr calls it only for a non-null pointer. Closing a std::tmpfile
// stream also deletes the file.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A temporary file holding `contents`, positioned at its start.
File file_with(const std::string& contents) {
    // std::tmpfile opens the file for update, so the same stream can be written here and then read
    // by the code under test.
    File file(std::tmpfile());
    std::fwrite(contents.data(), 1, contents.size(), file.get());
    // Writing leaves the position at the end; without rewinding, the first read would meet end of
    // input at once.
    std::rewind(file.get());
    return file;
}

std::string contents_of(std::FILE* file) {
    // Rewinds first because the code under test leaves the position after its last write; the
    // whole file is returned whatever was read before.
    std::rewind(file);
    std::string text;
    // fgetc returns an int so that EOF can be told apart from a byte of 0xFF; only a real byte is
    // narrowed to char.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// UTF-8 of one code point.
std::string utf8(char32_t c) {
    std::string out;
    // Picks the length by range: below 0x80 one byte, below 0x800 two, below 0x10000 three, else
    // four. The lead byte carries the length marker and each continuation byte carries six bits
    // after a 10 prefix. For example 0x3000 gives 0xE3 0x80 0x80, and 0xA0 gives 0xC2 0xA0.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The exact text run_dialogue must print before it reads. The tests compare the whole output
// against it byte for byte, so any change to the menu must be made here too.
const std::string MENU = "Quillarine // Brastovel\n"
                         "\n"
                         "Resolution:\n"
                         " - 0: Auto      Fullscreen (primary monitor res)\n"
                         " - 1: 1920x1080 Fullscreen\n"
                         " - 2: 1280x720  Fullscreen\n"
                         " - 3: 1280x720  Windowed (resizeable)\n";

// Expected choices for menu entries 0 to 3. The optional pair holds width and height and is left
// empty for the automatic entry; the flag is true for the fullscreen entries and false only for
// the windowed one.
const ResolutionChoice AUTO{std::nullopt, true};
const ResolutionChoice FULL_HD{std::pair{1920u, 1080u}, true};
const ResolutionChoice HD{std::pair{1280u, 720u}, true};
const ResolutionChoice HD_WINDOWED{std::pair{1280u, 720u}, false};

TEST(ConsoleDialogue, PrintsTheMenuThenTheGoAheadForAnAcceptedChoice) {
    const File in = file_with("2\r\n");
    const File out(std::tmpfile());
    // "2" followed by a carriage return and line feed selects entry 2, and the go-ahead follows
    // the menu only after a choice is accepted.
    EXPECT_EQ(console::run_dialogue(in.get(), out.get()), HD);
    EXPECT_EQ(contents_of(out.get()), MENU + "Let's roll.\n");
}

TEST(ConsoleDialogue, RefusedChoiceEndsAfterTheMenuWithoutTheGoAhead) {
    const File in = file_with("4\n");
    const File out(std::tmpfile());
    // "4" is outside 0 to 3, so the dialogue ends fatally and the output must stop at the menu,
    // with no go-ahead written.
    EXPECT_FATAL(console::run_dialogue(in.get(), out.get()), "Invalid input.");
    EXPECT_EQ(contents_of(out.get()), MENU);
}

TEST(ConsoleDialogue, ReadsOnlyTheFirstLine) {
    // What follows the first line feed is never looked at, not even whether it is UTF-8.
    const File in = file_with("3\n\xff\xfe 1\n");
    const File out(std::tmpfile());
    EXPECT_EQ(console::run_dialogue(in.get(), out.get()), HD_WINDOWED);
}

TEST(ConsoleReadLine, StopsAfterTheFirstLineFeedOrAtTheEnd) {
    const File in = file_with("1\r\n2\n\n3");
    // Each call returns one line, including its line feed and any carriage return before it. The
    // last line has no line feed and comes back as it is at end of input; once input is exhausted
    // the result is empty rather than an error.
    EXPECT_EQ(console::read_line(in.get()), "1\r\n");
    EXPECT_EQ(console::read_line(in.get()), "2\n");
    EXPECT_EQ(console::read_line(in.get()), "\n");
    EXPECT_EQ(console::read_line(in.get()), "3");
    EXPECT_EQ(console::read_line(in.get()), "");
}

TEST(ConsoleReadLine, ReadErrorIsFatal) {
    // A stream open for writing only fails every read.
    const File in(std::fopen("/dev/null", "w"));
    ASSERT_TRUE(in);
    // read_line must tell a read error apart from end of input: end gives an empty string, while
    // an error is fatal with this message.
    EXPECT_FATAL(console::read_line(in.get()), "Couldn't read standard input");
}

// One row of the table test: a label printed on failure, the raw line bytes and the choice
// expected.
struct AcceptedCase {
    const char* what;
    std::string line;
    ResolutionChoice choice;
};

// Blanks may be ASCII or multi-byte Unicode white space on either side of the digit, and the line
// feed is optional; the digit alone decides the choice.
TEST(ConsoleChoice, AcceptsOneDigitWithWhiteSpaceAround) {
    const AcceptedCase cases[] = {
        {"bare 0", "0\n", AUTO},
        {"bare 1", "1\n", FULL_HD},
        {"bare 2", "2\n", HD},
        {"bare 3", "3\n", HD_WINDOWED},
        {"carriage return and line feed", "2\r\n", HD},
        {"blanks on both sides", "  3 \n", HD_WINDOWED},
        {"tab, no line feed", "1\t", FULL_HD},
        {"end of input right after the digit", "0", AUTO},
        {"vertical tab and form feed", "\v\f1\n", FULL_HD},
        {"ideographic space", utf8(0x3000) + "2" + utf8(0x3000), HD},
        {"no-break space and next line", utf8(0xA0) + "3" + utf8(0x85) + "\n", HD_WINDOWED},
    };
    for (const auto& c : cases) {
        // All cases share one assertion, so the label names the failing case.
        EXPECT_EQ(console::parse_choice(c.line), c.choice) << c.what;
    }
}

TEST(ConsoleChoice, TrimsEveryUnicodeWhiteSpaceCharacter) {
    // The 25 code points that have the Unicode White_Space property: nine are listed here, U+0009
    // to U+000D are added by the first loop and U+2000 to U+200A by the second.
    std::vector<char32_t> white_space = {0x20,   0x85,   0xA0,   0x1680, 0x2028,
                                         0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c = 0x09; c <= 0x0D; ++c) {
        white_space.push_back(c);
    }
    for (char32_t c = 0x2000; c <= 0x200A; ++c) {
        white_space.push_back(c);
    }
    for (const char32_t c : white_space) {
        const std::string blank = utf8(c);
        // Two copies in front check that a run of white space is trimmed, not just one character;
        // on failure the code point is printed in hex.
        EXPECT_EQ(console::parse_choice(blank + blank + "1" + blank), FULL_HD)
            << "U+" << std::hex << static_cast<unsigned>(c);
    }
}

TEST(ConsoleChoice, AnythingButOneDigitFromZeroToThreeIsInvalidInput) {
    // Each line must be refused with "Invalid input.": no digit, two digits, a digit outside 0 to
    // 3, a sign, a full-width digit or a digit of another script, and characters that look blank
    // but lack the White_Space property. The null byte after the digit is built with an explicit
    // length, because a string literal would end at it.
    const std::pair<const char*, std::string> cases[] = {
        {"end of input at once", ""},
        {"empty line", "\n"},
        {"blanks only", " \t\r\n"},
        {"two digits", "02\n"},
        {"digit 4", "4\n"},
        {"letter", "a\n"},
        {"digits with a blank between", "1 2\n"},
        {"full-width digit", utf8(0xFF12) + "\n"},
        {"zero-width space is not white space", utf8(0x200B) + "1\n"},
        {"byte-order mark is not white space", utf8(0xFEFF) + "1\n"},
        {"null character", std::string("1\0", 2)},
        {"sign", "+1\n"},
        {"digit 1 of another script", utf8(0x0661) + "\n"},
    };
    for (const auto& [what, line] : cases) {
        // catch_fatal returns an empty result when no fatal error occurred; ASSERT_TRUE then ends
        // the test before the message is read.
        const auto report = test_support::catch_fatal([&] { console::parse_choice(line); });
        ASSERT_TRUE(report) << what;
        EXPECT_EQ(report->message, "Invalid input.") << what;
    }
}

TEST(ConsoleChoice, BytesThatAreNotUtf8AreFatalBeforeTheChoiceIsLookedAt) {
    // Every line here would hold an acceptable digit if its bad bytes were set aside. The expected
    // message therefore shows that the UTF-8 check runs before the choice is looked at, and that
    // overlong forms and surrogates are refused rather than decoded.
    const std::pair<const char*, std::string> cases[] = {
        {"stray continuation byte", "\x80"
                                    "1\n"},
        {"invalid lead byte", "1\xff\n"},
        {"overlong digit", "\xc0\xb1\n"},
        {"overlong blank around a digit", "\xe0\x80\xa0"
                                          "1\n"},
        {"truncated sequence at the end", "1\xe3\x80"},
        {"surrogate", "\xed\xa0\x80"
                      "1\n"},
        {"above U+10FFFF", "\xf4\x90\x80\x80"
                           "1\n"},
    };
    for (const auto& [what, line] : cases) {
        const auto report = test_support::catch_fatal([&] { console::parse_choice(line); });
        ASSERT_TRUE(report) << what;
        EXPECT_EQ(report->message, "The input is not valid UTF-8.") << what;
    }
}

TEST(ConsoleReadLine, StopsOneByteAfterTheLongestLineAndLeavesTheRestUnread) {
    // The line is far longer than the bound. read_line returns exactly MAX_LINE_BYTES + 1 bytes,
    // one more than the longest accepted line, which is enough to know the line is too long.
    const File in = file_with(std::string(100'000, ' ') + "1\n2\n");
    EXPECT_EQ(console::read_line(in.get()), std::string(console::MAX_LINE_BYTES + 1, ' '));
    // ftell reports the stream's logical position, not how much stdio buffered. It shows that no
    // byte beyond those returned was consumed.
    EXPECT_EQ(std::ftell(in.get()), static_cast<long>(console::MAX_LINE_BYTES + 1));
}

// Through the whole dialogue, so the bound of the reading and that of the check must agree.
TEST(ConsoleDialogue, LinesLongerThanTheBoundAreInvalidInputEvenWhenTheyHoldADigit) {
    const std::size_t max = console::MAX_LINE_BYTES;
    const std::string ideographic_space = utf8(0x3000);
    struct Case {
        const char* what;
        std::string input;
        std::optional<ResolutionChoice> choice; // none: "Invalid input."
    };
    // Lengths traced: "the longest line" is max − 2 blanks, the digit and a line feed, max bytes
    // in all, and is accepted. Ended by the input, it is max − 1 blanks and the digit, again max
    // bytes. "One byte more" is max + 1 bytes and is refused although it holds a valid digit.
    const Case cases[] = {
        {"the longest line", std::string(max - 2, ' ') + "2\n", HD},
        {"the longest line, ended by the input", std::string(max - 1, ' ') + "2", HD},
        {"one byte more", std::string(max - 1, ' ') + "2\n", std::nullopt},
        {"the digit first, then blanks", "3" + std::string(max, ' ') + "\n", std::nullopt},
        {"endless blanks before the digit", std::string(1'000'000, ' ') + "1\n", std::nullopt},
        {"no line feed at all", std::string(1'000'000, '\0'), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const File in = file_with(c.input);
        const File out(std::tmpfile());
        if (c.choice) {
            EXPECT_EQ(console::run_dialogue(in.get(), out.get()), *c.choice);
            continue;
        }
        EXPECT_FATAL(console::run_dialogue(in.get(), out.get()), "Invalid input.");
        EXPECT_EQ(contents_of(out.get()), MENU);
        // Even a million bytes with no line feed leave the position at most one past the bound, so
        // a refused line is never read to its end.
        EXPECT_LE(std::ftell(in.get()), static_cast<long>(max + 1));
    }
    // Multi-byte white space fills the longest line exactly as well as blanks do.
    const File in = file_with(ideographic_space + std::string(max - 5, ' ') + "0");
    const File out(std::tmpfile());
    // The input is the three-byte ideographic space, max − 5 blanks and the digit: max − 1 bytes
    // with no line feed. It is accepted, so multi-byte white space is trimmed like a blank within
    // the bound.
    EXPECT_EQ(console::run_dialogue(in.get(), out.get()), AUTO);
}

// Of a line too long, the bytes that were read are checked first, as in any line; bytes past the
// bound are never read, so they cannot make it anything but "Invalid input.".
TEST(ConsoleDialogue, InALineTooLongOnlyTheBytesReadCanBeInvalidUtf8) {
    const std::size_t max = console::MAX_LINE_BYTES;
    const std::string euro = "\xe2\x82\xac";
    struct Case {
        const char* what;
        std::string input;
        const char* message;
    };
    // Where the bad byte lies decides the message. At offset 0 or at offset max it is among the
    // max + 1 bytes read, so the UTF-8 error wins; at offset max + 1 it is never read. The euro
    // sign starting at offset max − 1 is cut after two of its three bytes, a prefix that could
    // still be valid, so only the length is refused. The last sequence is already invalid within
    // the two bytes read.
    const Case cases[] = {
        {"invalid byte at the start", "\xff" + std::string(max + 10, ' ') + "1\n",
         "The input is not valid UTF-8."},
        {"invalid byte read to find the line too long", std::string(max, ' ') + "\xff\n",
         "The input is not valid UTF-8."},
        {"invalid byte past the bound", std::string(max + 1, ' ') + "\xff\n", "Invalid input."},
        {"valid sequence cut by the bound", std::string(max - 1, ' ') + euro + "\n",
         "Invalid input."},
        {"sequence already invalid before the bound", std::string(max - 1, ' ') + "\xe0\x80\x80",
         "The input is not valid UTF-8."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const File in = file_with(c.input);
        const File out(std::tmpfile());
        const auto report =
            test_support::catch_fatal([&] { console::run_dialogue(in.get(), out.get()); });
        ASSERT_TRUE(report);
        EXPECT_EQ(report->message, c.message);
    }
}

TEST(ConsoleWriteLine, EachLineIsOneWrite) {
    // A pipe shows what reached the file descriptor: the line must be there without a flush
    // of our own.
    int fds[2];
    // Makes the read end nonblocking, so that read returns −1 at once instead of hanging the test
    // if the line is still in a stdio buffer.
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    // A stream on a pipe is not an interactive device, so stdio buffers it fully. The line reaches
    // the pipe before the read only if write_line itself writes it out.
    std::FILE* out = fdopen(fds[1], "w");
    ASSERT_NE(out, nullptr);
    console::write_line(out, "Let's roll.");
    char buffer[64] = {};
    const auto got = read(fds[0], buffer, sizeof buffer);
    // Closed only after the read, because fclose flushes and would otherwise supply the line
    // itself.
    std::fclose(out);
    close(fds[0]);
    // A failed read returns −1, which is mapped to an empty string so that the comparison fails
    // instead of building a string with a negative length.
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "Let's roll.\n");
}

} // namespace
