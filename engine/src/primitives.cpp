/*
 * Makes the quad and the cube as Geometry objects. Vertex data is laid out on the CPU and wrapped
 * in VertexBuffers. build then records one attribute per buffer in a new vertex array. The cube
 * expands six four-cornered faces into 36 unindexed vertices, and each vertex repeats its face's
 * flat normal.
 */
#include "primitives.hpp"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace engine::primitives {
namespace {

struct Attribute {
    GLuint location;
    GLint components;
    GLenum type;
};

// Uploads every buffer first, then records them in a new vertex array in list order.
Geometry build(std::vector<VertexBuffer> buffers, std::span<const Attribute> attributes,
               std::int32_t vertex_count) {
    VertexArray vertex_array;
    {
        // The binding is scoped to this block and ends before the vertex array is moved into the
        // Geometry.
        const VertexArrayBinding bound = vertex_array.bind();
        // attributes[i] describes buffers[i], so attributes needs at least as many entries as
        // there are buffers.
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            bound.attach(buffers[i], attributes[i].location, attributes[i].components,
                         attributes[i].type);
        }
    }
    // The buffers go into the Geometry along with the array that refers to them.
    return Geometry(std::move(buffers), std::move(vertex_array), vertex_count);
}

// The normal is kept as integers because every face is axis-aligned.
struct Face {
    std::array<std::array<float, 3>, 4> corners; // a, b, c, d
    std::array<std::int32_t, 3> normal;
};

// Each face is counter-clockwise seen from outside.
constexpr std::array<Face, 6> cube_faces{{
    {{{{-0.5F, -0.5F, 0.5F}, {0.5F, -0.5F, 0.5F}, {0.5F, 0.5F, 0.5F}, {-0.5F, 0.5F, 0.5F}}},
     {0, 0, 1}},
    {{{{0.5F, -0.5F, -0.5F}, {-0.5F, -0.5F, -0.5F}, {-0.5F, 0.5F, -0.5F}, {0.5F, 0.5F, -0.5F}}},
     {0, 0, -1}},
    {{{{-0.5F, -0.5F, -0.5F}, {-0.5F, -0.5F, 0.5F}, {-0.5F, 0.5F, 0.5F}, {-0.5F, 0.5F, -0.5F}}},
     {-1, 0, 0}},
    {{{{0.5F, -0.5F, 0.5F}, {0.5F, -0.5F, -0.5F}, {0.5F, 0.5F, -0.5F}, {0.5F, 0.5F, 0.5F}}},
     {1, 0, 0}},
    {{{{-0.5F, 0.5F, 0.5F}, {0.5F, 0.5F, 0.5F}, {0.5F, 0.5F, -0.5F}, {-0.5F, 0.5F, -0.5F}}},
     {0, 1, 0}},
    {{{{0.5F, -0.5F, 0.5F}, {-0.5F, -0.5F, 0.5F}, {-0.5F, -0.5F, -0.5F}, {0.5F, -0.5F, -0.5F}}},
     {0, -1, 0}},
}};

} // namespace

Geometry quad() {
    // Twelve integers make six 2D vertices: (-1,-1), (1,-1), (1,1), then (1,1), (-1,1), (-1,-1).
    constexpr std::array<std::int32_t, 12> positions{-1, -1, 1, -1, 1, 1, 1, 1, -1, 1, -1, -1};
    std::vector<VertexBuffer> buffers;
    buffers.emplace_back(std::span<const std::int32_t>(positions));
    constexpr std::array<Attribute, 1> attributes{{{0, 2, GL_INT}}};
    return build(std::move(buffers), attributes, 6);
}

Geometry cube() {
    std::vector<VertexBuffer> buffers;
    buffers.reserve(2);
    {
        std::vector<float> positions;
        std::vector<std::int32_t> normals;
        // 6 faces × 6 vertices × 3 components = 108 values in each array.
        positions.reserve(108);
        normals.reserve(108);
        // Triangles (a, b, c) and (c, d, a).
        constexpr std::array<std::size_t, 6> corner_order{0, 1, 2, 2, 3, 0};
        for (const Face& face : cube_faces) {
            for (const std::size_t corner : corner_order) {
                positions.insert(positions.end(), face.corners[corner].begin(),
                                 face.corners[corner].end());
                normals.insert(normals.end(), face.normal.begin(), face.normal.end());
            }
        }
        buffers.emplace_back(std::span<const float>(positions));
        buffers.emplace_back(std::span<const std::int32_t>(normals));
    } // the vertex data lives on only in GL
    // Normals are read as three GL_INT components at location 1, matching the int32 buffer.
    constexpr std::array<Attribute, 2> attributes{{{0, 3, GL_FLOAT}, {1, 3, GL_INT}}};
    // 36 vertices, which is 6 faces × 2 triangles × 3.
    return build(std::move(buffers), attributes, 36);
}

} // namespace engine::primitives
