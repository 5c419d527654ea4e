/*
 * Checks the node factory from create_factory: it registers exactly the built-in type names and
 * reports them in sorted order. Each type creates a node that echoes its type and given name,
 * starts visible with no children, lists name then is_visible as its first two properties, and
 * gives every property a Label as its first decorator.
 */
#include "nodes/default_nodes.hpp"

#include "gl_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class DefaultNodes : public gl_test::GlTest {};

// Every built-in type the project file may name; the factory knows no others.
const std::vector<std::string> BUILT_IN_TYPES{"ParentNode",
                                              "ShittyTriangle",
                                              "ShaderToyNode",
                                              "TestRenderer",
                                              "Cube",
                                              "Transform",
                                              "SineRotation",
                                              "GridReplicator",
                                              "RandomReplicator",
                                              "Switch",
                                              "RenderTargetTest",
                                              "BokehBlurTest",
                                              "TonemapAndGammaTest",
                                              "Marrowfen16Invite",
                                              "DerpMarcher"};

TEST_F(DefaultNodes, RegistersTheBuiltInTypesAndNothingElse) {
    const auto factory = engine::nodes::default_nodes::create_factory();
    std::vector<std::string> expected = BUILT_IN_TYPES;
    // type_names must already come back sorted, since the vector comparison is exact and
    // order-sensitive; an extra, missing or duplicated name also fails it.
    std::ranges::sort(expected);
    EXPECT_EQ(factory.type_names(), expected);
}

// Some node types make OpenGL objects when they are constructed, hence a context.
TEST_F(DefaultNodes, EveryRegisteredTypeCreatesNodesOfThatTypeWithCommonDefaults) {
    const auto factory = engine::nodes::default_nodes::create_factory();
    const auto names = factory.type_names();
    // Without this, an empty factory would let the loop below pass with no checks at all.
    ASSERT_FALSE(names.empty());
    for (const std::string& type : names) {
        SCOPED_TRACE(type);
        // A name built from the type is distinct for each node, so a factory that dropped or mixed
        // up the name would be caught.
        const auto handle = factory.create(type, "made by " + type);
        const auto node = handle.borrow_mut();
        EXPECT_EQ(node->type_name(), type);
        EXPECT_EQ(node->name(), "made by " + type);
        EXPECT_TRUE(node->is_visible());
        EXPECT_TRUE(node->children().empty());
        const auto& properties = node->properties();
        // Asserted rather than expected, so indexes 0 and 1 below are never out of range.
        ASSERT_GE(properties.len(), 2u);
        EXPECT_EQ(properties.index(std::size_t{0}).name(), "name");
        EXPECT_EQ(properties.index(std::size_t{1}).name(), "is_visible");
        // Every property carries its label first.
        for (std::size_t i = 0; i < properties.len(); ++i) {
            const auto& decorators = properties.index(i).decorators();
            // Asserted so that front() is never called on an empty list; the streamed name
            // identifies the failing property.
            ASSERT_FALSE(decorators.empty()) << properties.index(i).name();
            EXPECT_TRUE(
                std::holds_alternative<engine::nodes::Decorator::Label>(decorators.front().kind))
                << properties.index(i).name();
        }
    }
}

} // namespace
