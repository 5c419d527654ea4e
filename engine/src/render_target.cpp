/*
 * Creates and owns a framebuffer with a chosen number of colour textures and an optional depth
 * attachment, either a renderbuffer or a sampleable depth texture. Moves take every handle and
 * leave the source with none, so only one object ever releases them. Construction leaves
 * framebuffer 0 bound rather than restoring the previous binding.
 */
#include "render_target.hpp"

#include "platform/fatal.hpp"
#include "platform/gl.hpp"

#include <array>
#include <string>
#include <utility>

using namespace platform::gl;

namespace engine {
namespace {

// glDrawBuffers reads the first count entries, so attachment i is routed to draw buffer i.
constexpr std::array<GLenum, MAX_COLOR_ATTACHMENTS> draw_buffer_table{
    GL_COLOR_ATTACHMENT0,  GL_COLOR_ATTACHMENT1,  GL_COLOR_ATTACHMENT2,  GL_COLOR_ATTACHMENT3,
    GL_COLOR_ATTACHMENT4,  GL_COLOR_ATTACHMENT5,  GL_COLOR_ATTACHMENT6,  GL_COLOR_ATTACHMENT7,
    GL_COLOR_ATTACHMENT8,  GL_COLOR_ATTACHMENT9,  GL_COLOR_ATTACHMENT10, GL_COLOR_ATTACHMENT11,
    GL_COLOR_ATTACHMENT12, GL_COLOR_ATTACHMENT13, GL_COLOR_ATTACHMENT14, GL_COLOR_ATTACHMENT15,
};

// An absent count means one attachment, and anything above MAX_COLOR_ATTACHMENTS stops the
// program. Zero passes through and yields a target with no colour textures.
std::uint32_t checked_count(std::optional<std::uint32_t> color_attachments) {
    const std::uint32_t count = color_attachments.value_or(1);
    if (count > MAX_COLOR_ATTACHMENTS) {
        platform::fatal("A render target has at most " + std::to_string(MAX_COLOR_ATTACHMENTS) +
                        " colour attachments, " + std::to_string(count) + " asked for");
    }
    return count;
}

} // namespace

RenderTarget::RenderTarget(std::uint32_t width, std::uint32_t height, RenderTargetDepth depth,
                           std::optional<std::uint32_t> color_attachments,
                           std::optional<GLenum> internal_format)
    : width_(width), height_(height) {
    const std::uint32_t count = checked_count(color_attachments);
    // The framebuffer stays bound while attachments are added, because glFramebufferTexture and
    // glFramebufferRenderbuffer act on the bound GL_FRAMEBUFFER.
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    color_textures_.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each colour texture matches the target's size, and the optional internal format is
        // passed through unchanged.
        Texture texture(texture_data::Color{width, height}, internal_format);
        glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, texture.handle(), 0);
        color_textures_.push_back(std::move(texture));
    }
    // With count 3 this enables GL_COLOR_ATTACHMENT0 to 2, so a fragment shader's outputs 0 to 2
    // land in textures 0 to 2.
    glDrawBuffers(static_cast<GLsizei>(count), draw_buffer_table.data());
    switch (depth) {
    // A 24-bit depth renderbuffer supports depth testing but cannot be sampled. Only the Texture
    // case gives bind_depth_texture something to bind.
    case RenderTargetDepth::Renderbuffer: {
        GLuint renderbuffer = 0;
        glGenRenderbuffers(1, &renderbuffer);
        depth_renderbuffer_ = renderbuffer;
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, static_cast<GLsizei>(width),
                              static_cast<GLsizei>(height));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        break;
    }
    case RenderTargetDepth::Texture:
        depth_texture_.emplace(texture_data::Depth{width, height}, std::nullopt);
        glFramebufferTexture(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depth_texture_->handle(), 0);
        break;
    case RenderTargetDepth::None:
        break;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The source keeps its size but loses its framebuffer, renderbuffer and textures, so its later
// release deletes nothing.
RenderTarget::RenderTarget(RenderTarget&& other) noexcept
    : width_(other.width_), height_(other.height_), fbo_(std::exchange(other.fbo_, 0)),
      depth_renderbuffer_(std::exchange(other.depth_renderbuffer_, std::nullopt)),
      color_textures_(std::exchange(other.color_textures_, {})),
      depth_texture_(std::exchange(other.depth_texture_, std::nullopt)) {}

RenderTarget& RenderTarget::operator=(RenderTarget&& other) noexcept {
    // Without this check, a self-move would release its own handles and then copy back the zeroed
    // values.
    if (this != &other) {
        release();
        width_ = other.width_;
        height_ = other.height_;
        fbo_ = std::exchange(other.fbo_, 0);
        depth_renderbuffer_ = std::exchange(other.depth_renderbuffer_, std::nullopt);
        color_textures_ = std::exchange(other.color_textures_, {});
        depth_texture_ = std::exchange(other.depth_texture_, std::nullopt);
    }
    return *this;
}

RenderTarget::~RenderTarget() {
    release();
}

// Each step zeroes or empties what it frees, so a second call finds nothing left to delete.
void RenderTarget::release() noexcept {
    if (fbo_ != 0) {
        glDeleteFramebuffers(1, &fbo_);
        fbo_ = 0;
    }
    if (depth_renderbuffer_) {
        glDeleteRenderbuffers(1, &*depth_renderbuffer_);
        depth_renderbuffer_.reset();
    }
    for (Texture& texture : color_textures_) {
        // Each texture is moved into a local that is destroyed at the end of its iteration.
        const Texture released = std::move(texture);
    }
    color_textures_.clear();
    depth_texture_.reset();
}

TextureBinding RenderTarget::bind_texture(std::uint32_t index, GLuint unit,
                                          TextureWrapMode wrap) const {
    // Indices run from 0 to one less than the count given at construction. Anything outside that
    // range stops the program.
    if (index >= color_textures_.size()) {
        platform::fatal("Colour texture " + std::to_string(index) +
                        " does not exist; the target has " +
                        std::to_string(color_textures_.size()));
    }
    return color_textures_[index].bind(unit, wrap);
}

TextureBinding RenderTarget::bind_depth_texture(GLuint unit, TextureWrapMode wrap) const {
    // Only a target built with RenderTargetDepth::Texture has a depth texture. Asking the others
    // for one stops the program.
    if (!depth_texture_) {
        platform::fatal("The render target has no depth texture");
    }
    return depth_texture_->bind(unit, wrap);
}

} // namespace engine
