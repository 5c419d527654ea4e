#pragma once
// One array buffer filled once with the data of one vertex attribute. Its binding guard binds
// the buffer to GL_ARRAY_BUFFER and, on release, binds none.

#include <GL/glcorearb.h>

#include <cstdint>
#include <span>

namespace engine {

class VertexBufferBinding;

class VertexBuffer {
  public:
    explicit VertexBuffer(std::span<const float> data);
    explicit VertexBuffer(std::span<const std::int32_t> data);
    VertexBuffer(const VertexBuffer&) = delete;
    VertexBuffer& operator=(const VertexBuffer&) = delete;
    VertexBuffer(VertexBuffer&& other) noexcept;
    VertexBuffer& operator=(VertexBuffer&& other) noexcept;
    ~VertexBuffer();

    GLuint handle() const { return handle_; }

    [[nodiscard]] VertexBufferBinding bind() const;

  private:
    VertexBuffer(const void* data, std::size_t count);

    GLuint handle_ = 0;
};

class VertexBufferBinding {
  public:
    explicit VertexBufferBinding(GLuint buffer);
    VertexBufferBinding(const VertexBufferBinding&) = delete;
    VertexBufferBinding& operator=(const VertexBufferBinding&) = delete;
    VertexBufferBinding(VertexBufferBinding&& other) noexcept;
    VertexBufferBinding& operator=(VertexBufferBinding&& other) noexcept;
    ~VertexBufferBinding();

  private:
    bool engaged_ = false;
};

} // namespace engine
