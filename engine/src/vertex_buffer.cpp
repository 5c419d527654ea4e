/*
 * Uploads a float or int32 array once into a new array buffer and leaves GL_ARRAY_BUFFER unbound;
 * VertexBufferBinding binds it again for the guard's lifetime. Both public constructors funnel
 * into one private constructor that takes a pointer and an element count.
 */
#include "vertex_buffer.hpp"

#include "platform/gl.hpp"

#include <utility>

using namespace platform::gl;

namespace engine {

// The byte size is computed as count * 4 for both element types, which holds only because each is
// four bytes.
static_assert(sizeof(float) == 4 && sizeof(std::int32_t) == 4);

VertexBuffer::VertexBuffer(std::span<const float> data) : VertexBuffer(data.data(), data.size()) {}

VertexBuffer::VertexBuffer(std::span<const std::int32_t> data)
    : VertexBuffer(data.data(), data.size()) {}

VertexBuffer::VertexBuffer(const void* data, std::size_t count) {
    glGenBuffers(1, &handle_);
    glBindBuffer(GL_ARRAY_BUFFER, handle_);
    // A span of 9 floats uploads 36 bytes; an empty span uploads zero bytes. GL_STATIC_DRAW tells
    // GL the data is written once and drawn many times.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * 4), data, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

VertexBuffer::VertexBuffer(VertexBuffer&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)) {}

VertexBuffer& VertexBuffer::operator=(VertexBuffer&& other) noexcept {
    if (this != &other) {
        if (handle_ != 0) {
            glDeleteBuffers(1, &handle_);
        }
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

VertexBuffer::~VertexBuffer() {
    if (handle_ != 0) {
        glDeleteBuffers(1, &handle_);
    }
}

VertexBufferBinding VertexBuffer::bind() const {
    return VertexBufferBinding(handle_);
}

VertexBufferBinding::VertexBufferBinding(GLuint buffer) : engaged_(true) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
}

// A moved-from guard's flag is false, so only the latest holder unbinds GL_ARRAY_BUFFER.
VertexBufferBinding::VertexBufferBinding(VertexBufferBinding&& other) noexcept
    : engaged_(std::exchange(other.engaged_, false)) {}

VertexBufferBinding& VertexBufferBinding::operator=(VertexBufferBinding&& other) noexcept {
    if (this != &other) {
        if (engaged_) {
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        }
        engaged_ = std::exchange(other.engaged_, false);
    }
    return *this;
}

VertexBufferBinding::~VertexBufferBinding() {
    if (engaged_) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
}

} // namespace engine
