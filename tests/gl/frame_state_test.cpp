#include "frame_state.hpp"

#include "call_log.hpp"
#include "gl_environment.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using namespace platform::gl;

namespace {

// Puts back what the frame state changes, so later tests start from OpenGL's defaults.
class FrameState : public gl_test::GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        glGetIntegerv(GL_VIEWPORT, viewport_);
    }
    void TearDown() override {
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glDepthFunc(GL_LESS);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        GlTest::TearDown();
    }

  private:
    GLint viewport_[4] = {};
};

TEST_F(FrameState, SetsTheViewportClearsThenSetsDepthAndCullingInThisOrder) {
    glClearColor(0.5f, 0.25f, 1.0f, 0.0f); // a node's colour left over from the last frame
    gl_test::CallLog log;
    set_frame_state(40, 30);
    const std::vector<std::string> expected = {
        "glViewport(0, 0, 40, 30)", "glClearColor(0.000000, 0.000000, 0.000000, 1.000000)",
        "glClear(16640)",    // colour and depth
        "glDepthFunc(515)",  // less or equal
        "glEnable(2929)",    // depth test
        "glFrontFace(2305)", // counter-clockwise
        "glCullFace(1029)",  // back
        "glEnable(2884)",    // face culling
    };
    EXPECT_EQ(log.calls(), expected);
    EXPECT_EQ(gl_test::read_pixel(0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(gl_test::take_errors(), std::vector<GLenum>{});
}

TEST_F(FrameState, AMinimisedWindowsEmptySizePassesUnchanged) {
    gl_test::CallLog log;
    set_frame_state(0, 0);
    ASSERT_FALSE(log.calls().empty());
    EXPECT_EQ(log.calls().front(), "glViewport(0, 0, 0, 0)");
    EXPECT_EQ(gl_test::take_errors(), std::vector<GLenum>{});
}

} // namespace
