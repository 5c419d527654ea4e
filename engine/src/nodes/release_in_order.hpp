#pragma once
// C++ destroys a class's members newest first; node types whose OpenGL objects must go in the
// order the fields are declared hand them here from their destructor. Each value is moved into a
// local that dies at once, leaving an empty value behind whose own destruction is a no-op.

#include <utility>

namespace engine::nodes {

template <typename Value> void release_now(Value& value) {
    const Value released(std::move(value));
}

template <typename... Values> void release_in_order(Values&... values) {
    (release_now(values), ...);
}

} // namespace engine::nodes
