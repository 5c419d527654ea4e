/*
 * Creates 2D textures from a TextureData variant: describe turns each alternative into the
 * arguments of one glTexImage2D call, checking pixel arrays against their size first. The
 * constructor uploads with the texture bound only for that call. TextureBinding makes a sampler
 * per binding, puts it and the texture on a unit, and its release undoes both and deletes the
 * sampler.
 */
#include "texture.hpp"

#include "platform/fatal.hpp"
#include "platform/gl.hpp"

#include <string>
#include <utility>

using namespace platform::gl;

namespace engine {
namespace {

// The arguments of one glTexImage2D call; a null data pointer allocates the level without filling
// it.
struct Upload {
    std::uint32_t width;
    std::uint32_t height;
    GLenum internal_format;
    GLenum format;
    GLenum type;
    const void* data;
};

Upload describe(const TextureData& data, std::optional<GLenum> internal_format) {
    if (const auto* color = std::get_if<texture_data::Color>(&data)) {
        return {color->width, color->height,    internal_format.value_or(GL_RGBA),
                GL_RGBA,      GL_UNSIGNED_BYTE, nullptr};
    }
    if (const auto* depth = std::get_if<texture_data::Depth>(&data)) {
        return {depth->width,       depth->height, GL_DEPTH_COMPONENT24,
                GL_DEPTH_COMPONENT, GL_FLOAT,      nullptr};
    }
    const auto& pixels = std::get<texture_data::Pixels>(data);
    if (pixels.width == 0 || pixels.height == 0) {
        platform::fatal("Texture pixels are empty: " + std::to_string(pixels.width) + "x" +
                        std::to_string(pixels.height));
    }
    // GL reads width * height values whatever the array holds.
    const auto expected = std::uint64_t{pixels.width} * pixels.height;
    // The product is taken in 64 bits, so 65536x65536 gives 4294967296 instead of wrapping to 0. A
    // 3x2 image needs exactly 6 values; 5 or 7 are both fatal.
    if (pixels.pixels.size() != expected) {
        platform::fatal("Texture of " + std::to_string(pixels.width) + "x" +
                        std::to_string(pixels.height) + " needs " + std::to_string(expected) +
                        " pixels, got " + std::to_string(pixels.pixels.size()));
    }
    // GL_BGRA with GL_UNSIGNED_BYTE reads each value's bytes in memory order as blue, green, red,
    // alpha, which on a little-endian host is b, g, r, a of the packed value.
    return {pixels.width, pixels.height,    internal_format.value_or(GL_RGBA),
            GL_BGRA,      GL_UNSIGNED_BYTE, pixels.pixels.data()};
}

} // namespace

Texture::Texture(TextureData data, std::optional<GLenum> internal_format) {
    // describe runs first, so input that is fatal leaves no texture name generated.
    const Upload upload = describe(data, internal_format);
    glGenTextures(1, &handle_);
    glBindTexture(GL_TEXTURE_2D, handle_);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(upload.internal_format),
                 static_cast<GLsizei>(upload.width), static_cast<GLsizei>(upload.height), 0,
                 upload.format, upload.type, upload.data);
    // Leaves no 2D texture bound on whichever unit is active.
    glBindTexture(GL_TEXTURE_2D, 0);
}

Texture::Texture(Texture&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}

Texture& Texture::operator=(Texture&& other) noexcept {
    if (this != &other) {
        if (handle_ != 0) {
            glDeleteTextures(1, &handle_);
        }
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

Texture::~Texture() {
    if (handle_ != 0) {
        glDeleteTextures(1, &handle_);
    }
}

TextureBinding Texture::bind(GLuint unit, TextureWrapMode wrap) const {
    return TextureBinding(handle_, unit, wrap);
}

TextureBinding::TextureBinding(GLuint texture_name, GLuint unit, TextureWrapMode wrap)
    : unit_(unit) {
    // Repeat is 0 and maps to GL_REPEAT; any nonzero mode maps to GL_CLAMP_TO_EDGE.
    const GLint wrap_value = static_cast<std::uint8_t>(wrap) == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    // A sampler bound to a unit overrides the texture's own parameters there, so filtering and
    // wrap come only from this binding.
    glGenSamplers(1, &sampler_);
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, wrap_value);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, wrap_value);
    // The unit is selected before the texture is bound, so the texture lands on it: unit 2 uses
    // GL_TEXTURE2.
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture_name);
    glBindSampler(unit, sampler_);
}

// The moved-from binding keeps its unit but loses its sampler, and release keys on the sampler
// alone, so only the new owner unbinds the unit.
TextureBinding::TextureBinding(TextureBinding&& other) noexcept
    : unit_(other.unit_), sampler_(std::exchange(other.sampler_, 0)) {}

TextureBinding& TextureBinding::operator=(TextureBinding&& other) noexcept {
    if (this != &other) {
        release();
        unit_ = other.unit_;
        sampler_ = std::exchange(other.sampler_, 0);
    }
    return *this;
}

TextureBinding::~TextureBinding() {
    release();
}

// Unbinds texture and sampler on the binding's own unit, then deletes the sampler and zeroes it so
// a second release does nothing.
void TextureBinding::release() noexcept {
    if (sampler_ == 0) {
        return;
    }
    glActiveTexture(GL_TEXTURE0 + unit_);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindSampler(unit_, 0);
    glDeleteSamplers(1, &sampler_);
    sampler_ = 0;
}

} // namespace engine
