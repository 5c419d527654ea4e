/*
 * Stores the project's node handles in one vector and checks every position and index it is given,
 * ending the run on any that is out of range. Teardown always pops the last entry first, whether
 * it comes from destruction, clearing or move assignment. add_child appends a node and records its
 * index in the parent's child list. The two find methods scan the entries in order, borrowing each
 * node in turn.
 */
#include "nodes/node_list.hpp"

#include "platform/fatal.hpp"

#include <limits>
#include <string>

namespace engine::nodes {

namespace {

// Builds the one message that every range failure uses; the value is signed so that a negative
// index prints as negative.
[[noreturn]] void out_of_range(const std::string& what, long long value, std::size_t length) {
    platform::fatal("Node " + what + " " + std::to_string(value) +
                    " out of range for a node list of " + std::to_string(length));
}

} // namespace

NodeList& NodeList::operator=(NodeList&& other) noexcept {
    if (this != &other) {
        // Releases this list's own handles first, last entry first, before taking over the other
        // list's handles.
        clear();
        nodes_ = std::move(other.nodes_);
        // A moved-from vector's contents are unspecified, so the source list is cleared to leave
        // it empty.
        other.nodes_.clear();
    }
    return *this;
}

NodeList::~NodeList() {
    clear();
}

void NodeList::clear() {
    while (!nodes_.empty()) {
        nodes_.pop_back();
    }
}

SharedNode NodeList::root_node() const {
    if (nodes_.empty()) {
        platform::fatal("The node list is empty: there is no root node");
    }
    return nodes_.front();
}

SharedNode NodeList::get_node(std::size_t position) const {
    if (position >= nodes_.size()) {
        out_of_range("position", static_cast<long long>(position), nodes_.size());
    }
    return nodes_[position];
}

const SharedNode& NodeList::index(std::int32_t index) const {
    // The index is signed, so a negative value is rejected before it is cast to size_t.
    if (index < 0 || static_cast<std::size_t>(index) >= nodes_.size()) {
        out_of_range("index", index, nodes_.size());
    }
    return nodes_[static_cast<std::size_t>(index)];
}

SharedNode& NodeList::index_mut(std::int32_t index) {
    // Reuses the const range check; the handle it returns is an element of nodes_, which this
    // non-const list owns.
    return const_cast<SharedNode&>(std::as_const(*this).index(index));
}

std::int32_t NodeList::add(SharedNode node) {
    // The new index equals the current size. A size of 2147483647 still yields the index
    // 2147483647, while one more entry could not be numbered.
    if (nodes_.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        platform::fatal("The node list is full");
    }
    const auto index = static_cast<std::int32_t>(nodes_.size());
    nodes_.push_back(std::move(node));
    return index;
}

std::int32_t NodeList::add_child(std::int32_t parent, SharedNode node) {
    // Appending first makes the child's own index valid, so a parent equal to the new index is
    // accepted.
    const std::int32_t child = add(std::move(node));
    const auto borrowed = index(parent).borrow_mut();
    borrowed->children().push_back(child);
    return child;
}

void NodeList::insert(std::size_t position, SharedNode node) {
    if (position > nodes_.size()) {
        out_of_range("insert position", static_cast<long long>(position), nodes_.size());
    }
    nodes_.insert(nodes_.begin() + static_cast<std::ptrdiff_t>(position), std::move(node));
}

SharedNode NodeList::remove(std::size_t position) {
    if (position >= nodes_.size()) {
        out_of_range("position", static_cast<long long>(position), nodes_.size());
    }
    const auto at = nodes_.begin() + static_cast<std::ptrdiff_t>(position);
    // The handle is moved out before erase, and erase shifts the later entries down one place.
    SharedNode removed = std::move(*at);
    nodes_.erase(at);
    return removed;
}

std::optional<std::int32_t> NodeList::find(std::string_view name) const {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        // A shared borrow that lasts for one iteration only, so the check is made on each node
        // separately.
        const auto node = nodes_[i].borrow();
        if (node->name() == name) {
            return static_cast<std::int32_t>(i);
        }
    }
    return std::nullopt;
}

std::optional<std::pair<std::int32_t, std::int32_t>>
NodeList::find_parent_and_child_index(std::int32_t child) const {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        // An exclusive borrow even though the children are only read. Each guard is released at
        // the end of its iteration or on return.
        const auto node = nodes_[i].borrow_mut();
        const auto& children = node->children();
        for (std::size_t position = 0; position < children.size(); ++position) {
            if (children[position] == child) {
                return std::pair{static_cast<std::int32_t>(i), static_cast<std::int32_t>(position)};
            }
        }
    }
    return std::nullopt;
}

} // namespace engine::nodes
