/*
 * Picks a child slot from switch_time_table by the context's time and renders only that child, if
 * the slot exists.
 */
#include "nodes/switch_node.hpp"

#include "context.hpp"

namespace engine::nodes {

std::optional<std::size_t> switch_slot(double time) {
    for (const SwitchInterval& interval : switch_time_table) {
        // The first match wins, and a boundary belongs to the later interval; e.g. 10.971 gives
        // slot 5.
        if (interval.from <= time && (!interval.to || time < *interval.to)) {
            return interval.child_slot;
        }
    }
    return std::nullopt;
}

Switch::Switch(std::string name) : NodeBase(std::move(name), {}) {}

void Switch::render(const NodeList& nodes, engine::Context& context) {
    if (!is_visible()) {
        return;
    }
    const std::optional<std::size_t> slot = switch_slot(context.time());
    if (!slot || *slot >= children().size()) {
        return;
    }
    render_child(children()[*slot], nodes, context);
}

} // namespace engine::nodes
