/*
 * Keeps the construction parameters next to the live RenderTarget so render_target can rebuild it
 * at a new size with the same depth, colour count and format. The width, height and binding
 * methods always refer to whichever target is current.
 */
#include "resizable_render_target.hpp"

namespace engine {

ResizableRenderTarget::ResizableRenderTarget(std::uint32_t width, std::uint32_t height,
                                             RenderTargetDepth depth,
                                             std::optional<std::uint32_t> color_attachments,
                                             std::optional<GLenum> internal_format)
    : width_(width), height_(height), depth_(depth), color_attachments_(color_attachments),
      internal_format_(internal_format),
      target_(width, height, depth, color_attachments, internal_format) {}

RenderTarget& ResizableRenderTarget::render_target(std::uint32_t width, std::uint32_t height) {
    if (width == width_ && height == height_) {
        return target_;
    }
    // A change in either dimension rebuilds: asking an 800x600 target for 800x601 makes a new
    // framebuffer and textures, and the move assignment then deletes the old GL objects.
    width_ = width;
    height_ = height;
    // Built before the assignment releases the old one, so the GL names never repeat.
    RenderTarget rebuilt(width, height, depth_, color_attachments_, internal_format_);
    target_ = std::move(rebuilt);
    return target_;
}

TextureBinding ResizableRenderTarget::bind_texture(std::uint32_t index, GLuint unit,
                                                   TextureWrapMode wrap) const {
    return target_.bind_texture(index, unit, wrap);
}

TextureBinding ResizableRenderTarget::bind_depth_texture(GLuint unit, TextureWrapMode wrap) const {
    return target_.bind_depth_texture(unit, wrap);
}

} // namespace engine
