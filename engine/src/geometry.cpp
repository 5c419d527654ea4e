/*
 * Owns a drawable mesh: vertex buffers, the vertex array that reads them, and a vertex count drawn
 * as triangles. Moves leave the source with no buffers and a zero count. Move assignment and the
 * destructor both release the buffers one at a time in list order, and the vertex array after
 * them.
 */
#include "geometry.hpp"

#include "platform/gl.hpp"

#include <utility>

using namespace platform::gl;

namespace engine {

Geometry::Geometry(std::vector<VertexBuffer> vertex_buffers, VertexArray vertex_array,
                   std::int32_t vertex_count)
    : vertex_buffers_(std::move(vertex_buffers)), vertex_array_(std::move(vertex_array)),
      vertex_count_(vertex_count) {}

Geometry::Geometry(Geometry&& other) noexcept
    : vertex_buffers_(std::exchange(other.vertex_buffers_, {})),
      vertex_array_(std::move(other.vertex_array_)),
      vertex_count_(std::exchange(other.vertex_count_, 0)) {}

Geometry& Geometry::operator=(Geometry&& other) noexcept {
    // Without this check, self-assignment would release the very buffers it then takes back.
    if (this != &other) {
        release();
        vertex_buffers_ = std::exchange(other.vertex_buffers_, {});
        vertex_array_ = std::move(other.vertex_array_);
        vertex_count_ = std::exchange(other.vertex_count_, 0);
    }
    return *this;
}

Geometry::~Geometry() {
    release();
}

void Geometry::release() noexcept {
    // Members and vector elements give no order worth relying on: buffers go first, in list
    // order, and the vertex array last.
    for (VertexBuffer& buffer : vertex_buffers_) {
        // Moving each buffer into a local that ends at once releases it here, before the next
        // buffer in the list.
        const VertexBuffer released = std::move(buffer);
    }
    vertex_buffers_.clear();
    { const VertexArray released = std::move(vertex_array_); }
    vertex_count_ = 0;
}

void Geometry::render() const {
    glBindVertexArray(vertex_array_.handle());
    // A moved-from or released geometry has a count of 0, and a zero-count draw draws nothing.
    glDrawArrays(GL_TRIANGLES, 0, vertex_count_);
    glBindVertexArray(0);
}

} // namespace engine
