#pragma once
// Nodes that render all their children many times, each time under a transform of its own:
// GridReplicator over rows and columns with linearly growing increments, RandomReplicator at
// placements and time offsets drawn from the context's generator.

#include "nodes/node.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace engine::nodes {

// A count property truncated toward zero; negative values, 2^31 and above, and NaN give 0.
std::int32_t instance_count(float value);

// Row j of ny gets j/ny of the "y_" increments, column i of nx gets i/nx of the "x_" ones; a cell
// is carried by its column's matrix, then its row's, then the parent's.
class GridReplicator final : public NodeBase {
  public:
    static constexpr std::string_view TYPE_NAME = "GridReplicator";

    explicit GridReplicator(std::string name);

    std::string_view type_name() const override { return TYPE_NAME; }
    void render(const NodeList& nodes, engine::Context& context) override;
};

// Every instance takes exactly eleven generator steps, all before its children draw, so a
// replicator's layout depends only on the nodes rendered before it in the frame.
class RandomReplicator final : public NodeBase {
  public:
    static constexpr std::string_view TYPE_NAME = "RandomReplicator";

    explicit RandomReplicator(std::string name);

    std::string_view type_name() const override { return TYPE_NAME; }
    void render(const NodeList& nodes, engine::Context& context) override;
};

} // namespace engine::nodes
