/*
 * Checks that platform::fatal produces a report, captured by test_support::catch_fatal, holding
 * the raw message and a diagnostic of the form file:line:column: message plus a line feed. It also
 * checks fatal_diagnostic with an explicit std::source_location, and that the stack unwinds so
 * local destructors run.
 */
#include "platform/fatal.hpp"

#include "expect_fatal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Fatal, DiagnosticCarriesTheMessageExactlyAfterTheSourceLocation) {
    const std::string message = "Shader compilation failed:\n0:1(1): error: syntax error";
    const auto report = test_support::catch_fatal([&] { platform::fatal(message); });
    ASSERT_TRUE(report);
    EXPECT_EQ(report->message, message);

    // file:line:column: message, and a line feed.
    const std::string file = __FILE__;
    // rfind with start position 0 can only match at index 0, so this is a prefix test.
    ASSERT_EQ(report->diagnostic.rfind(file + ":", 0), 0u) << report->diagnostic;
    const std::string tail = ": " + message + "\n";
    ASSERT_GE(report->diagnostic.size(), tail.size());
    EXPECT_EQ(report->diagnostic.substr(report->diagnostic.size() - tail.size()), tail);
    // The text between "file:" and ": message\n", in the form line:column, is split at its first
    // colon into two positive numbers.
    const std::string location =
        report->diagnostic.substr(file.size() + 1, report->diagnostic.size() - tail.size() - file.size() - 1);
    const auto colon = location.find(':');
    ASSERT_NE(colon, std::string::npos) << location;
    EXPECT_GT(std::stoi(location.substr(0, colon)), 0);
    EXPECT_GT(std::stoi(location.substr(colon + 1)), 0);
}

TEST(Fatal, LocationIsTheCallersNotTheHelpers) {
    // The location is taken here, so the expected string is built from this same line and column.
    const auto where = std::source_location::current();
    EXPECT_EQ(platform::fatal_diagnostic("Invalid input.", where),
              std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
                  std::to_string(where.column()) + ": Invalid input.");
}

TEST(Fatal, UnwindsSoOwnersReleaseNewestFirst) {
    std::string order;
    struct Owner {
        std::string& order;
        char name;
        ~Owner() { order += name; }
    };
    const auto report = test_support::catch_fatal([&] {
        Owner first{order, 'a'};
        Owner second{order, 'b'};
        platform::fatal("stop");
    });
    ASSERT_TRUE(report);
    // Locals are destroyed in reverse order of construction, so second appends 'b' before first
    // appends 'a'.
    EXPECT_EQ(order, "ba");
}

} // namespace
