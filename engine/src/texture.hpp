#pragma once
// 2D textures, which carry no sampling state of their own, and TextureBinding, which binds a
// texture to a unit with a linear-filtering sampler made for that binding alone. Its release
// unbinds the unit's texture and sampler and deletes the sampler.

#include <GL/glcorearb.h>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace engine {

enum class TextureWrapMode : std::uint8_t { Repeat = 0, ClampToEdge = 1 };

namespace texture_data {
// Storage for a colour attachment (GL_RGBA unless another internal format is given).
struct Color {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// Storage for a depth attachment, always GL_DEPTH_COMPONENT24.
struct Depth {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// Image pixels packed as (a << 24) | (r << 16) | (g << 8) | b, row 0 first, width * height of them.
struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;
};
} // namespace texture_data

using TextureData = std::variant<texture_data::Color, texture_data::Depth, texture_data::Pixels>;

class TextureBinding;

class Texture {
  public:
    Texture(TextureData data, std::optional<GLenum> internal_format);
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    ~Texture();

    GLuint handle() const { return handle_; }

    [[nodiscard]] TextureBinding bind(GLuint unit, TextureWrapMode wrap) const;

  private:
    GLuint handle_ = 0;
};

// Leaves the binding's unit active after release; does not keep the texture alive.
class TextureBinding {
  public:
    TextureBinding(GLuint texture_name, GLuint unit, TextureWrapMode wrap);
    TextureBinding(const TextureBinding&) = delete;
    TextureBinding& operator=(const TextureBinding&) = delete;
    TextureBinding(TextureBinding&& other) noexcept;
    TextureBinding& operator=(TextureBinding&& other) noexcept;
    ~TextureBinding();

    GLuint unit() const { return unit_; }
    GLuint sampler() const { return sampler_; }

  private:
    void release() noexcept;

    GLuint unit_ = 0;
    GLuint sampler_ = 0;
};

} // namespace engine
