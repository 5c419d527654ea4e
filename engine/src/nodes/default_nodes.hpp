#pragma once
// The plain container node and the factory with every built-in node type registered.

#include "nodes/node.hpp"
#include "nodes/node_factory.hpp"

#include <string>
#include <string_view>

namespace engine::nodes {

// Renders its children in order; has no properties of its own and touches nothing else.
class ParentNode final : public NodeBase {
  public:
    static constexpr std::string_view TYPE_NAME = "ParentNode";

    explicit ParentNode(std::string name);

    std::string_view type_name() const override { return TYPE_NAME; }
    void render(const NodeList& nodes, engine::Context& context) override;
};

namespace default_nodes {

NodeFactory create_factory();

} // namespace default_nodes

} // namespace engine::nodes
