/*
 * Resets the viewport, the clear, the depth test and culling at each frame's start, so none of
 * these depends on what an earlier frame left.
 */
#include "frame_state.hpp"

#include "platform/gl.hpp"

using namespace platform::gl;

void set_frame_state(std::uint32_t width, std::uint32_t height) {
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glEnable(GL_CULL_FACE);
}
