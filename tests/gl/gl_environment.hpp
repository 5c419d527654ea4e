#pragma once
// Every GL test runs against one hidden window with an OpenGL 4.1 core context, made once for the
// whole test program. Each test leaves the bindings as it found them.

#include "platform/gl.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace gl_test {

inline GLint get_integer(GLenum name) {
    GLint value = 0;
    platform::gl::glGetIntegerv(name, &value);
    return value;
}

// The internal format of level 0 of a 2D texture, as the driver reports it.
inline GLint texture_internal_format(GLuint texture) {
    using namespace platform::gl;
    GLint format = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_2D, 0);
    return format;
}

// Drains pending errors so that a test starts clean; returns the codes it found.
std::vector<GLenum> take_errors();

// The RGBA bytes of one pixel of the currently bound read framebuffer.
std::array<std::uint8_t, 4> read_pixel(int x, int y);

// Bindings that tests must leave as they found them.
class GlTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace gl_test
