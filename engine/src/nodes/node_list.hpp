#pragma once
// The flat, ordered list that owns one handle per node of a project. Index 0 is the root;
// children name nodes by their index here. insert and remove leave every child index list as it
// is, so callers that use them keep the stored indices meaningful themselves.

#include "nodes/node.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::nodes {

class NodeList {
  public:
    NodeList() = default;
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;
    NodeList(NodeList&&) noexcept = default;
    NodeList& operator=(NodeList&& other) noexcept;
    // Releases the handles as clear does, last entry first.
    ~NodeList();

    // Releases every handle, last entry first.
    void clear();
    std::size_t len() const { return nodes_.size(); }
    std::int32_t root_node_index() const { return 0; }
    // A new handle to entry 0; fatal when the list is empty.
    SharedNode root_node() const;
    // A new handle to the entry; fatal when out of range.
    SharedNode get_node(std::size_t position) const;
    // The stored handle itself; fatal when negative or out of range.
    const SharedNode& index(std::int32_t index) const;
    SharedNode& index_mut(std::int32_t index);

    // The new entry's index.
    std::int32_t add(SharedNode node);
    // Appends the node, then lists it as a child of `parent`, which may be the node itself.
    // Fatal when the parent is out of range or busy.
    std::int32_t add_child(std::int32_t parent, SharedNode node);
    // A position equal to the length appends; beyond it is fatal.
    void insert(std::size_t position, SharedNode node);
    SharedNode remove(std::size_t position);

    // The lowest index whose node has exactly this name. Fatal when a node on the way is
    // borrowed exclusively.
    std::optional<std::int32_t> find(std::string_view name) const;
    // The first node (lowest index) listing `child`, with the first position it has there. Fatal
    // when a node on the way is borrowed.
    std::optional<std::pair<std::int32_t, std::int32_t>>
    find_parent_and_child_index(std::int32_t child) const;

  private:
    std::vector<SharedNode> nodes_;
};

} // namespace engine::nodes
