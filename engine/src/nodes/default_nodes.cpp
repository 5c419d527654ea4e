#include "nodes/default_nodes.hpp"

#include "nodes/node_list.hpp"

namespace engine::nodes {

ParentNode::ParentNode(std::string name) : NodeBase(std::move(name), {}) {}

void ParentNode::render(const NodeList& nodes, engine::Context& context) {
    if (!is_visible()) {
        return;
    }
    render_children(children(), nodes, context);
}

namespace default_nodes {

NodeFactory create_factory() {
    NodeFactory factory;
    // One line per type, in this order.
    add_node_type<ParentNode>(factory);
    return factory;
}

} // namespace default_nodes

} // namespace engine::nodes
