/*
 * Implements the plain grouping node and fills the factory with the built-in node types.
 * ParentNode renders nothing of its own: when visible, it hands its children, the node list and
 * the context to render_children. create_factory registers every type one after the other and
 * returns the filled factory.
 */
#include "nodes/default_nodes.hpp"

#include "nodes/geometry_nodes.hpp"
#include "nodes/node_list.hpp"
#include "nodes/offscreen_nodes.hpp"
#include "nodes/replicator_nodes.hpp"
#include "nodes/shader_nodes.hpp"
#include "nodes/switch_node.hpp"
#include "nodes/test_renderer.hpp"
#include "nodes/transform_nodes.hpp"

namespace engine::nodes {

ParentNode::ParentNode(std::string name) : NodeBase(std::move(name), {}) {}

void ParentNode::render(const NodeList& nodes, engine::Context& context) {
    // An invisible parent skips its whole subtree, children included.
    if (!is_visible()) {
        return;
    }
    // Children share this same context, so every value they push is popped again by its guard
    // before the call returns.
    render_children(children(), nodes, context);
}

namespace default_nodes {

NodeFactory create_factory() {
    NodeFactory factory;
    // One line per type, in this order.
    add_node_type<ParentNode>(factory);
    add_node_type<ShittyTriangle>(factory);
    add_node_type<ShaderToyNode>(factory);
    add_node_type<TestRenderer>(factory);
    add_node_type<Cube>(factory);
    add_node_type<Transform>(factory);
    add_node_type<SineRotation>(factory);
    add_node_type<GridReplicator>(factory);
    add_node_type<RandomReplicator>(factory);
    add_node_type<Switch>(factory);
    add_node_type<RenderTargetTest>(factory);
    add_node_type<BokehBlurTest>(factory);
    add_node_type<TonemapAndGammaTest>(factory);
    add_node_type<Marrowfen16Invite>(factory);
    add_node_type<DerpMarcher>(factory);
    return factory;
}

} // namespace default_nodes

} // namespace engine::nodes
