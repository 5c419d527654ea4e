#pragma once
// Leaf nodes that put geometry on screen: ShittyTriangle draws a coloured triangle straight into
// the current framebuffer, Cube hands its shared cube with the current world transform to the
// current renderer. Neither renders its children.

#include "geometry.hpp"
#include "nodes/node.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace engine::nodes {

// Builds its vertex data anew in every visible frame and deletes it before returning.
class ShittyTriangle final : public NodeBase {
  public:
    static constexpr std::string_view TYPE_NAME = "ShittyTriangle";
    static constexpr std::string_view VERTEX_SHADER = "assets/ShittyTriangle.vert";
    static constexpr std::string_view FRAGMENT_SHADER = "assets/ShittyTriangle.frag";

    explicit ShittyTriangle(std::string name);

    std::string_view type_name() const override { return TYPE_NAME; }
    void render(const NodeList& nodes, engine::Context& context) override;
};

// Makes its geometry once (needs a current GL context); the renderer keeps a reference until its
// next render. Fatal when no renderer is current.
class Cube final : public NodeBase {
  public:
    static constexpr std::string_view TYPE_NAME = "Cube";

    explicit Cube(std::string name);

    std::string_view type_name() const override { return TYPE_NAME; }
    void render(const NodeList& nodes, engine::Context& context) override;

    const std::shared_ptr<Geometry>& cube_geometry() const { return cube_geometry_; }

  private:
    std::shared_ptr<Geometry> cube_geometry_;
};

} // namespace engine::nodes
