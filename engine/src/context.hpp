#pragma once
// The render state one frame carries down the node tree: five stacks whose tops are the current
// values, the depth of child nesting, and the frame's seeded generator. Nodes change a value only
// by pushing; the returned guard pops it again and, for framebuffers and viewports, makes the new
// top current in OpenGL. The context owns nothing but its stacks and the generator.

#include "matrix.hpp"
#include "platform/xorshift.hpp"

#include <GL/glcorearb.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace engine {

class AssetManager;
class Renderer;
class RenderTarget;
class Context;

struct Viewport {
    std::uint32_t x, y, width, height;
};

// One guard type per stack. Each refers only to its context and pops the top of its stack.
template <typename Tag> class ContextBinding {
  public:
    explicit ContextBinding(Context& context) : context_(&context) {}
    ContextBinding(const ContextBinding&) = delete;
    ContextBinding& operator=(const ContextBinding&) = delete;
    ContextBinding(ContextBinding&& other) noexcept : context_(other.context_) {
        other.context_ = nullptr;
    }
    ContextBinding& operator=(ContextBinding&&) = delete;
    ~ContextBinding();

  private:
    Context* context_;
};

namespace context_stack {
struct RenderTargets;
struct Renderers;
struct Viewports;
struct Times;
struct Transforms;
struct Nesting;
} // namespace context_stack

using RenderTargetBinding = ContextBinding<context_stack::RenderTargets>;
using RendererBinding = ContextBinding<context_stack::Renderers>;
using ViewportBinding = ContextBinding<context_stack::Viewports>;
using TimeBinding = ContextBinding<context_stack::Times>;
using TransformBinding = ContextBinding<context_stack::Transforms>;
using NestingBinding = ContextBinding<context_stack::Nesting>;

class Context {
  public:
    // Makes no OpenGL call: the caller has bound `framebuffer` and set the viewport itself.
    Context(AssetManager& asset_manager, GLuint framebuffer, std::uint32_t width,
            std::uint32_t height, double time, const Matrix& transform);
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    AssetManager& asset_manager() { return *asset_manager_; }
    // Fatal when no renderer is current (a cube outside any renderer).
    Renderer& renderer();
    std::uint32_t x() const { return viewport().x; }
    std::uint32_t y() const { return viewport().y; }
    std::uint32_t width() const { return viewport().width; }
    std::uint32_t height() const { return viewport().height; }
    double time() const;
    const Matrix& transform() const;
    platform::XorshiftGenerator& rng() { return rng_; }

    [[nodiscard]] RenderTargetBinding push_render_target(const RenderTarget& target);
    [[nodiscard]] ViewportBinding push_viewport(std::uint32_t x, std::uint32_t y,
                                                std::uint32_t width, std::uint32_t height);
    [[nodiscard]] RendererBinding push_renderer(Renderer& renderer);
    [[nodiscard]] TimeBinding push_time(double time);
    // Pushes the matrix as given: callers push complete world matrices (local * transform()).
    [[nodiscard]] TransformBinding push_transform(const Matrix& transform);

    // How many children deep the render is; the child-rendering step enters one level per child,
    // so it can bound the depth before the stack runs out.
    std::size_t nesting() const { return nesting_; }
    [[nodiscard]] NestingBinding enter_child();

  private:
    template <typename Tag> friend class ContextBinding;

    const Viewport& viewport() const;
    void pop_render_target();
    void pop_viewport();
    void pop_renderer();
    void pop_time();
    void pop_transform();
    void leave_child();

    AssetManager* asset_manager_;
    std::vector<Renderer*> renderers_;
    std::vector<GLuint> render_targets_;
    std::vector<Viewport> viewports_;
    std::vector<double> times_;
    std::vector<Matrix> transforms_;
    std::size_t nesting_ = 0;
    platform::XorshiftGenerator rng_;
};

template <typename Tag> ContextBinding<Tag>::~ContextBinding() {
    if (context_ == nullptr) {
        return;
    }
    if constexpr (std::is_same_v<Tag, context_stack::RenderTargets>) {
        context_->pop_render_target();
    } else if constexpr (std::is_same_v<Tag, context_stack::Renderers>) {
        context_->pop_renderer();
    } else if constexpr (std::is_same_v<Tag, context_stack::Viewports>) {
        context_->pop_viewport();
    } else if constexpr (std::is_same_v<Tag, context_stack::Times>) {
        context_->pop_time();
    } else if constexpr (std::is_same_v<Tag, context_stack::Transforms>) {
        context_->pop_transform();
    } else {
        context_->leave_child();
    }
}

} // namespace engine
