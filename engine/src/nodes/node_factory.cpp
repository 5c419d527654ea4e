/*
 * Keeps a sorted map from type name to constructor, and builds nodes by looking up that name.
 */
#include "nodes/node_factory.hpp"

#include "platform/fatal.hpp"

namespace engine::nodes {

void NodeFactory::add(std::string type_name, NodeConstructor constructor) {
    // An empty constructor is rejected when it is added, so create never calls one.
    if (!constructor) {
        platform::fatal("No constructor given for node type \"" + type_name + "\"");
    }
    constructors_.insert_or_assign(std::move(type_name), std::move(constructor));
}

SharedNode NodeFactory::create(std::string_view type_name, std::string node_name) const {
    // With the transparent comparator, the string_view is looked up without building a
    // std::string.
    const auto entry = constructors_.find(type_name);
    if (entry == constructors_.end()) {
        platform::fatal("Unknown node type \"" + std::string(type_name) + "\"");
    }
    return entry->second(std::move(node_name));
}

std::vector<std::string> NodeFactory::type_names() const {
    std::vector<std::string> names;
    names.reserve(constructors_.size());
    // Map iteration is in key order, so the names come back sorted.
    for (const auto& [name, constructor] : constructors_) {
        names.push_back(name);
    }
    return names;
}

} // namespace engine::nodes
