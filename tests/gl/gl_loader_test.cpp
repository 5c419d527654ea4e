/*
 * Checks that the environment's context meets the version and profile it asked for, and that an
 * entry the loader could not resolve fails with its name when called.
 */
#include "gl_environment.hpp"

#include "expect_fatal.hpp"

#include <SDL.h>

#include <string>

using namespace platform::gl;

namespace {

TEST(GlLoader, ContextIsOpenGl41CoreOrNewer) {
    const GLint major = gl_test::get_integer(GL_MAJOR_VERSION);
    const GLint minor = gl_test::get_integer(GL_MINOR_VERSION);
    EXPECT_TRUE(major > 4 || (major == 4 && minor >= 1)) << major << "." << minor;
    EXPECT_TRUE(gl_test::get_integer(GL_CONTEXT_PROFILE_MASK) & GL_CONTEXT_CORE_PROFILE_BIT);
}

TEST(GlLoader, EntryThatWasNotFoundFailsWithItsNameWhenCalled) {
    // Reload with a lookup that does not know one entry; loading itself does not fail.
    platform::gl::load([](const char* name) -> void* {
        return std::string(name) == "glGenSamplers" ? nullptr : SDL_GL_GetProcAddress(name);
    });
    GLuint sampler = 0;
    EXPECT_FATAL(glGenSamplers(1, &sampler), "glGenSamplers");
    // The failed call must not write its output.
    EXPECT_EQ(sampler, 0u);

    // Restores the full table so later tests get every entry.
    platform::gl::load([](const char* name) { return SDL_GL_GetProcAddress(name); });
    glGenSamplers(1, &sampler);
    EXPECT_NE(sampler, 0u);
    glDeleteSamplers(1, &sampler);
}

} // namespace
