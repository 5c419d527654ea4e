/*
 * Implements the node name and visibility accessors on the "name" and "is_visible" registry
 * entries, the borrow counter behind SharedNode, and child rendering. Each cell holds one counter:
 * 0 means free, a positive count means that many shared borrows, and EXCLUSIVE means one mutable
 * borrow. Guards restore the counter when they are destroyed. render_child combines a depth check,
 * an exclusive borrow and one nesting level.
 */
#include "nodes/node.hpp"

#include "context.hpp"
#include "nodes/node_list.hpp"
#include "platform/fatal.hpp"

#include <string>

namespace engine::nodes {

namespace {
// A negative sentinel, so it can never equal a shared count, which is always positive.
constexpr std::int32_t EXCLUSIVE = -1;
}

Node::~Node() = default;

std::string NodeBase::name() const {
    return properties_.get_string("name");
}

void NodeBase::set_name(std::string name) {
    properties_.set_string("name", std::move(name));
}

bool NodeBase::is_visible() const {
    return properties_.get_bool("is_visible");
}

void NodeBase::set_is_visible(bool is_visible) {
    properties_.set_bool("is_visible", is_visible);
}

// A null node is fatal here, so every handle that exists has a node to dereference.
SharedNode::SharedNode(std::unique_ptr<Node> node) : cell_(std::make_shared<Cell>()) {
    if (!node) {
        platform::fatal("A node handle needs a node");
    }
    cell_->node = std::move(node);
}

SharedNode::MutBorrow SharedNode::borrow_mut() const {
    if (cell_->borrows != 0) {
        platform::fatal("Node busy: a " + std::string(cell_->node->type_name()) +
                        (cell_->borrows == EXCLUSIVE ? " is already being rendered or edited"
                                                     : " is being read") +
                        ", so it cannot be borrowed exclusively");
    }
    cell_->borrows = EXCLUSIVE;
    return MutBorrow(cell_);
}

SharedNode::Borrow SharedNode::borrow() const {
    if (cell_->borrows == EXCLUSIVE) {
        platform::fatal("Node busy: a " + std::string(cell_->node->type_name()) +
                        " is being rendered or edited, so it cannot be read");
    }
    ++cell_->borrows;
    return Borrow(cell_);
}

SharedNode::MutBorrow::~MutBorrow() {
    // A guard that has been moved from holds an empty pointer and must leave the counter alone.
    if (cell_) {
        // An exclusive borrow is the only borrow, so ending it always means the node is free
        // again.
        cell_->borrows = 0;
    }
}

SharedNode::Borrow::~Borrow() {
    if (cell_) {
        --cell_->borrows;
    }
}

void render_child(std::int32_t index, const NodeList& nodes, engine::Context& context) {
    // Checked before the stack is spent, so a chain too deep ends with a diagnostic, not a crash.
    if (context.nesting() >= MAX_RENDER_DEPTH) {
        platform::fatal("Node tree too deep: rendering node " + std::to_string(index) +
                        " would nest more than " + std::to_string(MAX_RENDER_DEPTH) +
                        " levels of children below the root");
    }
    // A copy of the handle keeps the node alive for the whole render, even if the list entry is
    // replaced meanwhile.
    const SharedNode child = nodes.index(index);
    // Borrowed before entering the level, so the level is left first and the borrow released last.
    // A node listing itself finds its own borrow still at EXCLUSIVE, and the call is fatal.
    const auto node = child.borrow_mut();
    const engine::NestingBinding level = context.enter_child();
    node->render(nodes, context);
}

void render_children(const std::vector<std::int32_t>& children, const NodeList& nodes,
                     engine::Context& context) {
    for (const std::int32_t index : children) {
        render_child(index, nodes, context);
    }
}

} // namespace engine::nodes
