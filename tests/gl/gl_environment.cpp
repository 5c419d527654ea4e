/*
 * Runs every test in one hidden 64x64 SDL window whose OpenGL 4.1 core context is made before the
 * first test and destroyed after the last. main registers the environment, so the context and the
 * loaded entry points exist before any fixture calls into GL. GlTest drains stale errors at SetUp
 * and checks for leaked bindings at TearDown.
 */
#include "gl_environment.hpp"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

using namespace platform::gl;

namespace gl_test {

// glGetError returns one pending code per call, so it is called until GL_NO_ERROR; with nothing
// pending the result is empty.
std::vector<GLenum> take_errors() {
    std::vector<GLenum> errors;
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        errors.push_back(error);
    }
    return errors;
}

std::array<std::uint8_t, 4> read_pixel(int x, int y) {
    std::array<std::uint8_t, 4> pixel{};
    // y counts from the bottom row, as glReadPixels does.
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

// The drained codes are dropped, so errors left by earlier code are not blamed on this test.
void GlTest::SetUp() { take_errors(); }

void GlTest::TearDown() {
    EXPECT_EQ(get_integer(GL_CURRENT_PROGRAM), 0) << "a program was left in use";
    EXPECT_EQ(get_integer(GL_VERTEX_ARRAY_BINDING), 0) << "a vertex array was left bound";
    EXPECT_EQ(get_integer(GL_ARRAY_BUFFER_BINDING), 0) << "an array buffer was left bound";
    EXPECT_EQ(get_integer(GL_FRAMEBUFFER_BINDING), 0) << "a framebuffer was left bound";
    // The texture and sampler queries see only the active unit, which a test may have changed.
    EXPECT_EQ(get_integer(GL_TEXTURE_BINDING_2D), 0) << "a texture was left bound";
    EXPECT_EQ(get_integer(GL_SAMPLER_BINDING), 0) << "a sampler was left bound";
    // Resets the active unit after the checks so the next test starts on unit 0.
    glActiveTexture(GL_TEXTURE0);
}

namespace {

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
            std::exit(1);
        }
        // Attributes only take effect if set before the window and context are created.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        window_ = SDL_CreateWindow("gl tests", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64,
                                   64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window_ == nullptr) {
            std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
            std::exit(1);
        }
        context_ = SDL_GL_CreateContext(window_);
        if (context_ == nullptr) {
            std::fprintf(stderr, "SDL_GL_CreateContext failed: %s\n", SDL_GetError());
            std::exit(1);
        }
        // SDL_GL_CreateContext makes the new context current, so the lookups resolve against it.
        platform::gl::load([](const char* name) { return SDL_GL_GetProcAddress(name); });
    }

    void TearDown() override {
        SDL_GL_DeleteContext(context_);
        SDL_DestroyWindow(window_);
        SDL_Quit();
    }

private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};

} // namespace
} // namespace gl_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new gl_test::Environment);
    return RUN_ALL_TESTS();
}
