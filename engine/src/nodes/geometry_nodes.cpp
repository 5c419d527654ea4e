#include "nodes/geometry_nodes.hpp"

#include "asset_manager.hpp"
#include "context.hpp"
#include "platform/gl.hpp"
#include "primitives.hpp"
#include "renderer.hpp"
#include "vertex_array.hpp"
#include "vertex_buffer.hpp"

#include <array>
#include <cmath>

using namespace platform::gl;

namespace engine::nodes {

namespace {

// Apex at the bottom; counter-clockwise for any nonzero scale.
constexpr std::array<float, 6> TRIANGLE_CORNERS{-1.0f, 1.0f, 0.0f, -1.0f, 1.0f, 1.0f};

// Computed in double and rounded once, so the colour is the same on every build.
float wave(double value) {
    return static_cast<float>(value * 0.5 + 0.5);
}

} // namespace

ShittyTriangle::ShittyTriangle(std::string name)
    : NodeBase(std::move(name),
               {float_property("scale", 0.5f, "Scale", {Decorator::Step{0.005f}})}) {}

void ShittyTriangle::render(const NodeList&, engine::Context& context) {
    if (!is_visible()) {
        return;
    }
    const float scale = properties().get_float("scale");
    std::array<float, 6> positions{};
    for (std::size_t i = 0; i < positions.size(); ++i) {
        positions[i] = TRIANGLE_CORNERS[i] * scale;
    }
    const VertexBuffer position_buffer(positions);

    const double t = context.time();
    // Red, green, and a corner whose colour drifts with time.
    // clang-format off
    const std::array<float, 9> colors{
        1.0f, 0.0f, 0.0f,
        0.0f, 1.0f, 0.0f,
        wave(std::sin(t * 0.67)), wave(std::cos(t)), wave(std::sin(t * 1.3))};
    // clang-format on
    const VertexBuffer color_buffer(colors);

    const VertexArray vertex_array;
    const VertexArrayBinding vertex_array_bound = vertex_array.bind();
    vertex_array_bound.attach(position_buffer, 0, 2, GL_FLOAT);
    vertex_array_bound.attach(color_buffer, 1, 3, GL_FLOAT);

    const ProgramBinding program =
        context.asset_manager().bind_program(VERTEX_SHADER, FRAGMENT_SHADER);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Released in reverse: program, vertex array binding, vertex array, colours, positions.
}

Cube::Cube(std::string name)
    : NodeBase(std::move(name), {}),
      cube_geometry_(std::make_shared<Geometry>(primitives::cube())) {}

void Cube::render(const NodeList&, engine::Context& context) {
    if (!is_visible()) {
        return;
    }
    Renderer& renderer = context.renderer();
    renderer.render_geometry(cube_geometry_, context.transform());
}

} // namespace engine::nodes
