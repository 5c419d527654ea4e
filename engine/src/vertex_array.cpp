/*
 * Owns one vertex array name and hands out VertexArrayBinding guards; attach, called while a guard
 * is live, records a buffer's layout in the bound array. Moves pass the name or the engaged flag
 * along so only one object deletes or unbinds.
 */
#include "vertex_array.hpp"

#include "platform/gl.hpp"

#include <utility>

using namespace platform::gl;

namespace engine {

VertexArray::VertexArray() {
    glGenVertexArrays(1, &handle_);
}

VertexArray::VertexArray(VertexArray&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}

VertexArray& VertexArray::operator=(VertexArray&& other) noexcept {
    if (this != &other) {
        if (handle_ != 0) {
            glDeleteVertexArrays(1, &handle_);
        }
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

VertexArray::~VertexArray() {
    if (handle_ != 0) {
        glDeleteVertexArrays(1, &handle_);
    }
}

VertexArrayBinding VertexArray::bind() const {
    return VertexArrayBinding(handle_);
}

// The name is not kept: release binds 0 whatever is bound by then.
VertexArrayBinding::VertexArrayBinding(GLuint vertex_array) : engaged_(true) {
    glBindVertexArray(vertex_array);
}

VertexArrayBinding::VertexArrayBinding(VertexArrayBinding&& other) noexcept
    : engaged_(std::exchange(other.engaged_, false)) {}

VertexArrayBinding& VertexArrayBinding::operator=(VertexArrayBinding&& other) noexcept {
    if (this != &other) {
        if (engaged_) {
            glBindVertexArray(0);
        }
        engaged_ = std::exchange(other.engaged_, false);
    }
    return *this;
}

VertexArrayBinding::~VertexArrayBinding() {
    if (engaged_) {
        glBindVertexArray(0);
    }
}

// The buffer must be bound while glVertexAttribPointer runs, since that call records the current
// array buffer for the attribute; 3 components of GL_FLOAT read 12 bytes per vertex.
void VertexArrayBinding::attach(const VertexBuffer& buffer, GLuint location, GLint components,
                                GLenum type) const {
    const VertexBufferBinding bound = buffer.bind();
    glVertexAttribPointer(location, components, type, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(location);
}

} // namespace engine
