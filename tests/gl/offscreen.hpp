/*
 * render_offscreen builds a local RenderTarget with a depth renderbuffer and the requested colour
 * format, saves the viewport and clear colour, clears the target to transparent black, runs draw,
 * and copies the pixels into an Image. render_rgba8 and render_float pick the internal format,
 * read type and pixel type that go together. Image stores the rows in the order glReadPixels
 * returns them.
 */
#pragma once
// Draws into a fresh offscreen target and reads every pixel back, bottom row first. Leaves
// framebuffer 0 bound and the viewport and clear colour as it found them.

#include "platform/gl.hpp"
#include "render_target.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace gl_test {

template <typename Pixel> struct Image {
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;

    // Row-major from the bottom row: at(2, 3) on an 8-wide image reads index 3 * 8 + 2 = 26.
    const Pixel& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

using Rgba8 = std::array<std::uint8_t, 4>;
using RgbaFloat = std::array<float, 4>;

template <typename Pixel>
Image<Pixel> render_offscreen(int width, int height, GLenum internal_format, GLenum type,
                              const std::function<void()>& draw) {
    using namespace platform::gl;
    // The target is a local, so its lifetime ends on return; the pixels are copied out before
    // that.
    const engine::RenderTarget target(static_cast<std::uint32_t>(width),
                                      static_cast<std::uint32_t>(height),
                                      engine::RenderTargetDepth::Renderbuffer, 1, internal_format);
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    std::array<GLfloat, 4> clear_color{};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_color.data());

    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo_handle());
    glViewport(0, 0, width, height);
    glClearColor(0.0F, 0.0F, 0.0F, 0.0F);
    // Every pixel starts as transparent black, which tests treat as untouched.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    // Each Pixel must hold four components of the read type, since glReadPixels writes GL_RGBA.
    Image<Pixel> image{width, height, std::vector<Pixel>(static_cast<std::size_t>(width * height))};
    glReadPixels(0, 0, width, height, GL_RGBA, type, image.pixels.data());

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The saved values are restored only after the read-back, so draw may change them freely.
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glClearColor(clear_color[0], clear_color[1], clear_color[2], clear_color[3]);
    return image;
}

inline Image<Rgba8> render_rgba8(int width, int height, const std::function<void()>& draw) {
    return render_offscreen<Rgba8>(width, height, GL_RGBA8, GL_UNSIGNED_BYTE, draw);
}

inline Image<RgbaFloat> render_float(int width, int height, const std::function<void()>& draw) {
    return render_offscreen<RgbaFloat>(width, height, GL_RGBA32F, GL_FLOAT, draw);
}

} // namespace gl_test
