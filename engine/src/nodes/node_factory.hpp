#pragma once
// Creates nodes by type name. Names are compared exactly; a later add under the same name
// replaces the earlier constructor.

#include "nodes/node.hpp"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::nodes {

// Makes a new node, in a handle of its own, from a node name.
using NodeConstructor = std::function<SharedNode(std::string name)>;

class NodeFactory {
  public:
    void add(std::string type_name, NodeConstructor constructor);
    // Fatal when nothing is registered under `type_name`.
    SharedNode create(std::string_view type_name, std::string node_name) const;
    // Every registered name, in byte order.
    std::vector<std::string> type_names() const;

  private:
    std::map<std::string, NodeConstructor, std::less<>> constructors_;
};

// Registers T under T::TYPE_NAME with a constructor that calls T(name).
template <typename T> void add_node_type(NodeFactory& factory) {
    factory.add(std::string(T::TYPE_NAME),
                [](std::string name) { return make_shared_node<T>(std::move(name)); });
}

} // namespace engine::nodes
