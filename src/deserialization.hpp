#pragma once
// Reads a project file into a node list: "node" elements create nodes by type name, "property"
// elements set values on the node opened last, "child" elements list child indices. Every
// failure is fatal. The value conversions are exposed so their grammars can be checked alone.

#include "nodes/node_factory.hpp"
#include "nodes/node_list.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace deserialization {

// Reads with the factory of every built-in node type.
engine::nodes::NodeList open_project(std::string path);
// Reads with the given factory's node types.
engine::nodes::NodeList open_project(std::string path, const engine::nodes::NodeFactory& factory);

// A decimal float with an optional sign and exponent, or "inf" or "NaN" exactly; rounded to the
// nearest float, ties to even. Nothing is trimmed. Absent when the text is not such a number.
std::optional<float> parse_float(std::string_view text);
// "true" or "false", exactly.
std::optional<bool> parse_bool(std::string_view text);
// An optional sign and decimal digits, within the range of a 32-bit signed integer.
std::optional<std::int32_t> parse_child_index(std::string_view text);

} // namespace deserialization
