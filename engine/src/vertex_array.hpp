#pragma once
// A vertex array object, which records which buffer feeds which attribute. Its binding guard
// attaches buffers and, on release, binds no vertex array.

#include "vertex_buffer.hpp"

#include <GL/glcorearb.h>

namespace engine {

class VertexArrayBinding;

class VertexArray {
  public:
    VertexArray();
    VertexArray(const VertexArray&) = delete;
    VertexArray& operator=(const VertexArray&) = delete;
    VertexArray(VertexArray&& other) noexcept;
    VertexArray& operator=(VertexArray&& other) noexcept;
    ~VertexArray();

    GLuint handle() const { return handle_; }

    [[nodiscard]] VertexArrayBinding bind() const;

  private:
    GLuint handle_ = 0;
};

class VertexArrayBinding {
  public:
    explicit VertexArrayBinding(GLuint vertex_array);
    VertexArrayBinding(const VertexArrayBinding&) = delete;
    VertexArrayBinding& operator=(const VertexArrayBinding&) = delete;
    VertexArrayBinding(VertexArrayBinding&& other) noexcept;
    VertexArrayBinding& operator=(VertexArrayBinding&& other) noexcept;
    ~VertexArrayBinding();

    // Feeds attribute `location` from `buffer`, tightly packed and never normalized (GL_FLOAT or
    // GL_INT data; integers reach the shader as floats). Leaves no array buffer bound.
    void attach(const VertexBuffer& buffer, GLuint location, GLint components, GLenum type) const;

  private:
    bool engaged_ = false;
};

} // namespace engine
