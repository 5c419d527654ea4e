/*
 * Keeps the render state as stacks whose tops are the current values. Each push changes its stack
 * and, for framebuffers and viewports, makes the matching OpenGL call. The guard that each push
 * returns calls the matching pop when it is destroyed. The constructor gives the render target,
 * viewport, time and transform stacks one bottom value each but leaves the renderer stack empty,
 * so renderer() is fatal until a renderer is pushed. Popping the last framebuffer or viewport is
 * fatal, because the pop must rebind a new top. The other pops, and leave_child, do nothing once
 * empty or at zero.
 */
#include "context.hpp"

#include "platform/fatal.hpp"
#include "platform/gl.hpp"
#include "render_target.hpp"

using namespace platform::gl;

namespace engine {
namespace {

// Every context starts its generator from the same words, so a frame's draws repeat exactly.
constexpr std::uint32_t SEED_X = 0xAA;
constexpr std::uint32_t SEED_Y = 0xBB;
constexpr std::uint32_t SEED_Z = 0xCC;
constexpr std::uint32_t SEED_W = 0xDD;

// Fatal instead of undefined behaviour on an empty stack; the reference points into the vector, so
// a later push can invalidate it.
template <typename T> const T& top(const std::vector<T>& stack, const char* what) {
    if (stack.empty()) {
        platform::fatal(std::string("no current ") + what + " on the render context");
    }
    return stack.back();
}

} // namespace

// Each seeded stack starts with one value that describes the framebuffer and viewport the caller
// has already set up.
Context::Context(AssetManager& asset_manager, GLuint framebuffer, std::uint32_t width,
                 std::uint32_t height, double time, const Matrix& transform)
    : asset_manager_(&asset_manager), render_targets_{framebuffer},
      viewports_{Viewport{0, 0, width, height}}, times_{time}, transforms_{transform},
      rng_(SEED_X, SEED_Y, SEED_Z, SEED_W) {}

Renderer& Context::renderer() {
    return *top(renderers_, "renderer");
}

double Context::time() const {
    return top(times_, "time");
}

const Matrix& Context::transform() const {
    return top(transforms_, "transform");
}

const Viewport& Context::viewport() const {
    return top(viewports_, "viewport");
}

RenderTargetBinding Context::push_render_target(const RenderTarget& target) {
    const GLuint framebuffer = target.fbo_handle();
    // Binds before pushing; the guard's pop rebinds whatever framebuffer lies below.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    render_targets_.push_back(framebuffer);
    return RenderTargetBinding(*this);
}

ViewportBinding Context::push_viewport(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                       std::uint32_t height) {
    glViewport(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
               static_cast<GLsizei>(height));
    viewports_.push_back(Viewport{x, y, width, height});
    return ViewportBinding(*this);
}

RendererBinding Context::push_renderer(Renderer& renderer) {
    renderers_.push_back(&renderer);
    return RendererBinding(*this);
}

TimeBinding Context::push_time(double time) {
    times_.push_back(time);
    return TimeBinding(*this);
}

TransformBinding Context::push_transform(const Matrix& transform) {
    transforms_.push_back(transform);
    return TransformBinding(*this);
}

// Counts only; nothing here limits the depth, which the child-rendering step checks through
// nesting().
NestingBinding Context::enter_child() {
    ++nesting_;
    return NestingBinding(*this);
}

void Context::pop_render_target() {
    if (render_targets_.empty()) {
        platform::fatal("render target stack popped while empty");
    }
    render_targets_.pop_back();
    // If the constructor's own framebuffer was just popped, top() finds the stack empty and this
    // is fatal, so no stale binding survives.
    glBindFramebuffer(GL_FRAMEBUFFER, top(render_targets_, "render target"));
}

void Context::pop_viewport() {
    if (viewports_.empty()) {
        platform::fatal("viewport stack popped while empty");
    }
    viewports_.pop_back();
    // Restores the viewport below in OpenGL as well, so the GL state matches the stack again.
    const Viewport& current = top(viewports_, "viewport");
    glViewport(static_cast<GLint>(current.x), static_cast<GLint>(current.y),
               static_cast<GLsizei>(current.width), static_cast<GLsizei>(current.height));
}

void Context::pop_renderer() {
    // Unlike the framebuffer and viewport pops, an empty stack is no error here.
    if (!renderers_.empty()) {
        renderers_.pop_back();
    }
}

void Context::pop_time() {
    if (!times_.empty()) {
        times_.pop_back();
    }
}

void Context::pop_transform() {
    if (!transforms_.empty()) {
        transforms_.pop_back();
    }
}

void Context::leave_child() {
    // Stays at zero instead of wrapping the unsigned count.
    if (nesting_ > 0) {
        --nesting_;
    }
}

} // namespace engine
