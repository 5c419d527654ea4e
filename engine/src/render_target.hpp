#pragma once
// An offscreen framebuffer with up to 16 colour textures and an optional depth renderbuffer or
// depth texture, all owned. Creation leaves framebuffer 0 bound; completeness is never checked.

#include "texture.hpp"

#include <GL/glcorearb.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace engine {

enum class RenderTargetDepth : std::uint8_t { None = 0, Renderbuffer = 1, Texture = 2 };

inline constexpr std::uint32_t MAX_COLOR_ATTACHMENTS = 16;

class RenderTarget {
  public:
    // An absent count means one colour texture, an absent format GL_RGBA; more than
    // MAX_COLOR_ATTACHMENTS is fatal.
    RenderTarget(std::uint32_t width, std::uint32_t height, RenderTargetDepth depth,
                 std::optional<std::uint32_t> color_attachments,
                 std::optional<GLenum> internal_format);
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;
    RenderTarget(RenderTarget&& other) noexcept;
    RenderTarget& operator=(RenderTarget&& other) noexcept;
    ~RenderTarget();

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    GLuint fbo_handle() const { return fbo_; }
    std::optional<GLuint> depth_renderbuffer() const { return depth_renderbuffer_; }
    const std::vector<Texture>& color_textures() const { return color_textures_; }
    const std::optional<Texture>& depth_texture() const { return depth_texture_; }

    // Fatal when index is not below the number of colour textures.
    [[nodiscard]] TextureBinding bind_texture(std::uint32_t index, GLuint unit,
                                              TextureWrapMode wrap) const;
    // Fatal unless the target was made with RenderTargetDepth::Texture.
    [[nodiscard]] TextureBinding bind_depth_texture(GLuint unit, TextureWrapMode wrap) const;

  private:
    void release() noexcept;

    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    GLuint fbo_ = 0;
    std::optional<GLuint> depth_renderbuffer_;
    std::vector<Texture> color_textures_;
    std::optional<Texture> depth_texture_;
};

} // namespace engine
