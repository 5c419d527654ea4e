/*
 * Checks gl_error_name against every code from 1280 to 1287, plus 0 and the largest 32-bit value.
 * Only five codes get names and the rest give "Unknown". gl_error_line formats the code and name
 * as "GL ERROR (code): name".
 */
#include "gl_errors.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(GlErrorName, NamesTheFiveErrorsAndNothingElse) {
    const std::pair<std::uint32_t, std::string> cases[] = {
        {1280, "GL_INVALID_ENUM"},
        {1281, "GL_INVALID_VALUE"},
        {1282, "GL_INVALID_OPERATION"},
        {1283, "Unknown"}, // stack overflow: not among the named ones
        {1284, "Unknown"}, // stack underflow: likewise
        {1285, "GL_OUT_OF_MEMORY"},
        {1286, "GL_INVALID_FRAMEBUFFER_OPERATION"},
        {1287, "Unknown"},
        {0, "Unknown"},
        {0xFFFFFFFF, "Unknown"},
    };
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(gl_error_name(code), name) << code;
    }
}

TEST(GlErrorLine, PrintsTheCodeAsAnUnsignedDecimal) {
    EXPECT_EQ(gl_error_line(1282), "GL ERROR (1282): GL_INVALID_OPERATION");
    EXPECT_EQ(gl_error_line(1284), "GL ERROR (1284): Unknown");
    // 0xFFFFFFFF must print as 4294967295, not as -1.
    EXPECT_EQ(gl_error_line(0xFFFFFFFF), "GL ERROR (4294967295): Unknown");
}

} // namespace
