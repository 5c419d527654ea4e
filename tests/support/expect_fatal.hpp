#pragma once
// Runs code that must end in a fatal error and hands back what it reported.

#include "platform/fatal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace test_support {

struct FatalReport {
    std::string message;    // the text given to fatal
    std::string diagnostic; // what reached standard error
};

// The report of the fatal error that `code` raised, or nothing (with a test failure) if it
// returned normally.
template <typename Code> std::optional<FatalReport> catch_fatal(Code&& code) {
    testing::internal::CaptureStderr();
    try {
        code();
    } catch (const platform::FatalError& error) {
        return FatalReport{error.what(), testing::internal::GetCapturedStderr()};
    }
    testing::internal::GetCapturedStderr();
    ADD_FAILURE() << "expected a fatal error, but the code returned normally";
    return std::nullopt;
}

} // namespace test_support

// Fails the test unless `statement` ends in a fatal error whose message contains `expected`.
#define EXPECT_FATAL(statement, expected)                                                          \
    do {                                                                                           \
        auto report_ = ::test_support::catch_fatal([&] { statement; });                            \
        if (report_) {                                                                             \
            EXPECT_NE(report_->message.find(expected), std::string::npos)                          \
                << "fatal message was: " << report_->message;                                      \
        }                                                                                          \
    } while (false)
