/*
 * Checks that report_gl_errors writes a line with the code and name of a pending GL error to the
 * given stream, clears the queue, and writes nothing when no error is pending.
 */
#include "gl_errors.hpp"

#include "gl_environment.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace platform::gl;

namespace {

std::string contents_of(std::FILE* file) {
    // The report was written at the end of the file, so it is rewound before being read back.
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

class GlErrorReport : public gl_test::GlTest {};

TEST_F(GlErrorReport, WritesTheLineOfThePendingErrorAndLeavesNonePending) {
    // Mesa keeps only the first error until it is read, so one error is what a test can provoke.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
    // A negative width or height gives GL_INVALID_VALUE.
    glViewport(0, 0, -1, -1);
    report_gl_errors(out.get());
    EXPECT_EQ(contents_of(out.get()), "GL ERROR (1281): GL_INVALID_VALUE\n");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlErrorReport, WritesNothingWithoutErrors) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
    report_gl_errors(out.get());
    EXPECT_EQ(contents_of(out.get()), "");
}

} // namespace
