#pragma once
// Nodes that move their children: Transform applies a fixed scale, rotation and translation,
// SineRotation a rotation whose angles swing with time. Each pushes local * parent while its
// children render and pops it afterwards; neither draws anything itself.

#include "matrix.hpp"
#include "nodes/node.hpp"

#include <string>
#include <string_view>

namespace engine::nodes {

struct Axes {
    float x;
    float y;
    float z;
};

// (Rx * Ry) * Rz: about X first, then Y, then Z.
Matrix rotation_xyz(Axes angles);

// (S * ((Rx * Ry) * Rz)) * T: scale, then rotate, then translate. Every node that places its
// children groups the products this way, so their matrices agree to the last bit.
Matrix local_transform(Axes scale, Axes rotation, Axes translation);

class Transform final : public NodeBase {
  public:
    static constexpr std::string_view TYPE_NAME = "Transform";

    explicit Transform(std::string name);

    std::string_view type_name() const override { return TYPE_NAME; }
    void render(const NodeList& nodes, engine::Context& context) override;
};

// Each angle is F(sin(time * rate)) * amount: the sine in double, rounded once to float.
class SineRotation final : public NodeBase {
  public:
    static constexpr std::string_view TYPE_NAME = "SineRotation";

    explicit SineRotation(std::string name);

    std::string_view type_name() const override { return TYPE_NAME; }
    void render(const NodeList& nodes, engine::Context& context) override;
};

} // namespace engine::nodes
