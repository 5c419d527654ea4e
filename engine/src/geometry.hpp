#pragma once
// Vertex buffers, their vertex array and a vertex count, drawn as non-indexed triangles.
// Release deletes the buffers in list order, then the vertex array.

#include "vertex_array.hpp"
#include "vertex_buffer.hpp"

#include <cstdint>
#include <vector>

namespace engine {

class Geometry {
  public:
    Geometry(std::vector<VertexBuffer> vertex_buffers, VertexArray vertex_array,
             std::int32_t vertex_count);
    Geometry(const Geometry&) = delete;
    Geometry& operator=(const Geometry&) = delete;
    Geometry(Geometry&& other) noexcept;
    Geometry& operator=(Geometry&& other) noexcept;
    ~Geometry();

    // Binds no program and sets no uniform; leaves no vertex array bound.
    void render() const;

    const std::vector<VertexBuffer>& vertex_buffers() const { return vertex_buffers_; }
    const VertexArray& vertex_array() const { return vertex_array_; }
    std::int32_t vertex_count() const { return vertex_count_; }

  private:
    void release() noexcept;

    std::vector<VertexBuffer> vertex_buffers_;
    VertexArray vertex_array_;
    std::int32_t vertex_count_ = 0;
};

} // namespace engine
