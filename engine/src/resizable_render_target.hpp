#pragma once
// Holds one RenderTarget and rebuilds it, with the same depth, colour count and format, whenever
// it is asked for at another size. The new target is made before the old one is released.

#include "render_target.hpp"

#include <cstdint>
#include <optional>

namespace engine {

class ResizableRenderTarget {
  public:
    ResizableRenderTarget(std::uint32_t width, std::uint32_t height, RenderTargetDepth depth,
                          std::optional<std::uint32_t> color_attachments,
                          std::optional<GLenum> internal_format);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    GLuint fbo_handle() const { return target_.fbo_handle(); }
    const RenderTarget& current() const { return target_; }

    // The current target, rebuilt first when the size differs; the same size makes no GL call.
    RenderTarget& render_target(std::uint32_t width, std::uint32_t height);

    [[nodiscard]] TextureBinding bind_texture(std::uint32_t index, GLuint unit,
                                              TextureWrapMode wrap) const;
    [[nodiscard]] TextureBinding bind_depth_texture(GLuint unit, TextureWrapMode wrap) const;

  private:
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    RenderTargetDepth depth_ = RenderTargetDepth::None;
    std::optional<std::uint32_t> color_attachments_;
    std::optional<GLenum> internal_format_;
    RenderTarget target_;
};

} // namespace engine
