#pragma once
// Helpers for node tests: a leaf node that records what the context looked like each time it
// rendered, and a check of a node type's property table against the rows it must have.

#include "context.hpp"
#include "matrix.hpp"
#include "nodes/node.hpp"
#include "nodes/node_list.hpp"
#include "nodes/properties.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace node_probe {

struct Visit {
    std::string node;
    engine::Matrix transform;
    double time;
    // The generator word the probe took, when it was told to take one.
    std::optional<std::uint32_t> word;
};

// Appends a Visit to a shared log on every visible render; renders no children.
class Probe final : public engine::nodes::NodeBase {
  public:
    Probe(std::string name, std::vector<Visit>& log, bool draws = false)
        : NodeBase(std::move(name), {}), log_(&log), draws_(draws) {}

    std::string_view type_name() const override { return "Probe"; }
    void render(const engine::nodes::NodeList&, engine::Context& context) override {
        if (!is_visible()) {
            return;
        }
        std::optional<std::uint32_t> word;
        if (draws_) {
            word = context.rng().next_u32();
        }
        log_->push_back(Visit{name(), context.transform(), context.time(), word});
    }

  private:
    std::vector<Visit>* log_;
    bool draws_;
};

inline std::vector<std::string> names(const std::vector<Visit>& visits) {
    std::vector<std::string> result;
    for (const Visit& visit : visits) {
        result.push_back(visit.node);
    }
    return result;
}

// Where `m` takes the point (x, y, z): element 4c + r is row r, column c, applied to a column.
inline std::array<float, 3> apply(const engine::Matrix& m, float x, float y, float z) {
    const std::array<float, 4> v{x, y, z, 1.0f};
    std::array<float, 3> out{};
    for (std::size_t r = 0; r < 3; ++r) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < 4; ++c) {
            sum += m.elements[4 * c + r] * v[c];
        }
        out[r] = sum;
    }
    return out;
}

// A node list built in code, with probes that log into one shared list of visits.
struct Scene {
    engine::nodes::NodeList nodes;
    std::vector<Visit> log;

    template <typename T> std::int32_t add(std::string name = "") {
        return nodes.add(engine::nodes::make_shared_node<T>(std::move(name)));
    }
    std::int32_t probe(std::string name, bool draws = false) {
        return nodes.add(engine::nodes::make_shared_node<Probe>(std::move(name), log, draws));
    }
    void link(std::int32_t parent, std::int32_t child) {
        nodes.index(parent).borrow_mut()->children().push_back(child);
    }
    void set(std::int32_t node, std::string_view key, float value) {
        nodes.index(node).borrow_mut()->properties().set_float(key, value);
    }
    void hide(std::int32_t node) { nodes.index(node).borrow_mut()->set_is_visible(false); }
    // Renders `node` as a container renders a child.
    void render(std::int32_t node, engine::Context& context) {
        engine::nodes::render_child(node, nodes, context);
    }
};

struct PropertyRow {
    std::string key;
    engine::nodes::Property::Value default_value;
    std::string label;
    std::vector<engine::nodes::Decorator> further{};
};

// The registry must hold "name", "is_visible" and then exactly `rows`, each with its default and
// its label followed by its further decorators.
inline void expect_property_table(const engine::nodes::Node& node, std::string_view name,
                                  const std::vector<PropertyRow>& rows) {
    using engine::nodes::Decorator;
    const engine::nodes::PropertyRegistry& registry = node.properties();
    ASSERT_EQ(registry.len(), rows.size() + 2);
    EXPECT_EQ(registry.index(std::size_t{0}).key(), "name");
    EXPECT_EQ(registry.index(std::size_t{0}).value(),
              engine::nodes::Property::Value(std::string(name)));
    EXPECT_EQ(registry.index(std::size_t{1}).key(), "is_visible");
    EXPECT_EQ(registry.index(std::size_t{1}).value(), engine::nodes::Property::Value(true));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const engine::nodes::Property& property = registry.index(i + 2);
        SCOPED_TRACE(rows[i].key);
        EXPECT_EQ(property.key(), rows[i].key);
        EXPECT_EQ(property.value(), rows[i].default_value);
        std::vector<Decorator> decorators{Decorator::Label{rows[i].label}};
        decorators.insert(decorators.end(), rows[i].further.begin(), rows[i].further.end());
        EXPECT_EQ(property.decorators(), decorators);
    }
}

} // namespace node_probe
