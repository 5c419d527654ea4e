/*
 * Checks engine::Context against a live OpenGL context from the GlTest fixture. A new context
 * reports its constructor values. Each push_* call returns a guard whose destruction pops that
 * stack and reapplies the entry now on top, both in the context and in GL where the stack mirrors
 * GL state (viewport, framebuffer binding). Pushed transforms replace rather than compose, and
 * times and renderers stack independently. The random generator starts from the same seed in every
 * context, and a moved guard pops only once.
 */
#include "context.hpp"

#include "asset_manager.hpp"
#include "gl_environment.hpp"
#include "render_target.hpp"
#include "renderer.hpp"

#include "expect_fatal.hpp"

#include <cmath>

using namespace platform::gl;

namespace {

using engine::Context;
using engine::Matrix;

class ContextTest : public gl_test::GlTest {
  protected:
    // Shared by every test; the first test's address check shows the context keeps a reference to
    // it rather than a copy.
    engine::AssetManager assets;
};

// Renderer that ignores every submission; it is pushed only so its address can be compared.
struct NullRenderer : engine::Renderer {
    void render_geometry(std::shared_ptr<engine::Geometry>, Matrix) override {}
};

TEST_F(ContextTest, FreshContextReportsWhatItWasGiven) {
    const Matrix transform = Matrix::translation(1.0f, 2.0f, 3.0f);
    Context context(assets, 0, 640, 360, 12.5, transform);
    EXPECT_EQ(context.x(), 0u);
    EXPECT_EQ(context.y(), 0u);
    EXPECT_EQ(context.width(), 640u);
    EXPECT_EQ(context.height(), 360u);
    EXPECT_EQ(context.time(), 12.5);
    EXPECT_EQ(context.transform(), transform);
    EXPECT_EQ(&context.asset_manager(), &assets);
    // With no renderer pushed, asking for one is fatal, and the message mentions the renderer.
    EXPECT_FATAL(context.renderer(), "renderer");
}

TEST_F(ContextTest, ViewportIsRestoredToTheNewTopOnEveryPop) {
    // Matches the GL viewport to the context's starting rectangle, which the final pop must bring
    // back.
    glViewport(0, 0, 64, 64);
    Context context(assets, 0, 64, 64, 0.0, Matrix::identity());
    {
        auto outer = context.push_viewport(10, 20, 30, 40);
        std::array<GLint, 4> viewport{};
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        EXPECT_EQ(viewport, (std::array<GLint, 4>{10, 20, 30, 40}));
        EXPECT_EQ(context.width(), 30u);
        {
            // Pushing updates the context's own accessors as well as GL: x() now reads the inner
            // rectangle's 1.
            auto inner = context.push_viewport(1, 2, 3, 4);
            EXPECT_EQ(context.x(), 1u);
        }
        // Popping the inner guard reapplies the outer rectangle instead of leaving the inner one
        // in GL.
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        EXPECT_EQ(viewport, (std::array<GLint, 4>{10, 20, 30, 40}));
    }
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, 64, 64}));
    EXPECT_EQ(context.height(), 64u);
}

TEST_F(ContextTest, RenderTargetsRebindTheNewTopOnEveryPop) {
    engine::RenderTarget first(8, 8, engine::RenderTargetDepth::None, std::nullopt, std::nullopt);
    engine::RenderTarget second(8, 8, engine::RenderTargetDepth::None, std::nullopt, std::nullopt);
    Context context(assets, 0, 64, 64, 0.0, Matrix::identity());
    {
        auto a = context.push_render_target(first);
        EXPECT_EQ(gl_test::get_integer(GL_FRAMEBUFFER_BINDING),
                  static_cast<GLint>(first.fbo_handle()));
        {
            auto b = context.push_render_target(second);
            EXPECT_EQ(gl_test::get_integer(GL_FRAMEBUFFER_BINDING),
                      static_cast<GLint>(second.fbo_handle()));
        }
        EXPECT_EQ(gl_test::get_integer(GL_FRAMEBUFFER_BINDING),
                  static_cast<GLint>(first.fbo_handle()));
    }
    // Once both guards are gone, the default framebuffer, 0, is bound again.
    EXPECT_EQ(gl_test::get_integer(GL_FRAMEBUFFER_BINDING), 0);
}

TEST_F(ContextTest, PushedTransformIsTakenAsGivenNotMultiplied) {
    Context context(assets, 0, 64, 64, 0.0, Matrix::translation(5.0f, 0.0f, 0.0f));
    const Matrix pushed = Matrix::scale(2.0f, 2.0f, 2.0f);
    {
        auto guard = context.push_transform(pushed);
        // Reads back the scale alone: the base translation by 5 is not multiplied onto it.
        EXPECT_EQ(context.transform(), pushed);
    }
    EXPECT_EQ(context.transform(), Matrix::translation(5.0f, 0.0f, 0.0f));
}

TEST_F(ContextTest, TimesAndRenderersStackAndPop) {
    Context context(assets, 0, 64, 64, 1.0, Matrix::identity());
    NullRenderer outer_renderer;
    NullRenderer inner_renderer;
    {
        // Time and renderer are separate stacks; the guards are destroyed in reverse order,
        // renderer first and then time.
        auto time = context.push_time(7.25);
        auto outer = context.push_renderer(outer_renderer);
        EXPECT_EQ(context.time(), 7.25);
        {
            auto inner = context.push_renderer(inner_renderer);
            EXPECT_EQ(&context.renderer(), &inner_renderer);
        }
        EXPECT_EQ(&context.renderer(), &outer_renderer);
    }
    EXPECT_EQ(context.time(), 1.0);
    // The renderer stack is empty again, so access is fatal, just as on a fresh context.
    EXPECT_FATAL(context.renderer(), "renderer");
}

TEST_F(ContextTest, EveryContextStartsItsGeneratorFromTheSameSeed) {
    Context first(assets, 0, 64, 64, 0.0, Matrix::identity());
    const std::uint32_t a = first.rng().next_u32();
    const float b = first.rng().next_f32();
    // Built with another time, 3.0, yet it yields the same numbers, so the seed does not follow
    // the time.
    Context second(assets, 0, 64, 64, 3.0, Matrix::identity());
    EXPECT_EQ(second.rng().next_u32(), a);
    EXPECT_EQ(second.rng().next_f32(), b);
    // Pins the first value, so any change to the seed or the generator fails here.
    EXPECT_EQ(a, 0x00055527u);
}

TEST_F(ContextTest, MovedGuardPopsOnce) {
    Context context(assets, 0, 64, 64, 1.0, Matrix::identity());
    {
        auto first = context.push_time(2.0);
        // The moved-from guard must do nothing when destroyed; only the moved-to guard pops, which
        // returns the time to 1.0 exactly once.
        auto moved = std::move(first);
        EXPECT_EQ(context.time(), 2.0);
    }
    EXPECT_EQ(context.time(), 1.0);
}

} // namespace
